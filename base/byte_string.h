// The program's string: up to 32,767 bytes of any value, NUL included.
#ifndef BASE_BYTE_STRING_H_
#define BASE_BYTE_STRING_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace base {

/// Bytes with their length stored beside them. Equal means the same length
/// and the same bytes; no letter case is folded.
using String = std::string;

/// The longest string there is.
inline constexpr std::size_t kMaxStringLength = 32767;

/// Appends the bytes; a string that would grow beyond kMaxStringLength fails
/// with "Illegal function call" at `place` and is left as it was.
inline void AppendChecked(String& text, std::string_view bytes, Place place) {
  if (bytes.size() > kMaxStringLength - text.size()) {
    Raise(kIllegalFunctionCall, place);
  }
  text.append(bytes);
}

}  // namespace base

#endif  // BASE_BYTE_STRING_H_
