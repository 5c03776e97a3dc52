// The program's string: up to 32,767 bytes of any value, NUL included.
#ifndef BASE_BYTE_STRING_H_
#define BASE_BYTE_STRING_H_

#include <cstddef>
#include <string>

namespace vormakel::base {

/// Bytes with their length stored beside them. Equal means the same length
/// and the same bytes; no letter case is folded.
using String = std::string;

/// The longest string there is.
inline constexpr std::size_t kMaxStringLength = 32767;

}  // namespace vormakel::base

#endif  // BASE_BYTE_STRING_H_
