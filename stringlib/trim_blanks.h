// Removing the spaces at both ends of a text.
#ifndef STRINGLIB_TRIM_BLANKS_H_
#define STRINGLIB_TRIM_BLANKS_H_

#include "base/byte_string.h"

namespace vormakel::stringlib {

/// The text without the spaces (0x20 only) at its start and at its end; the
/// empty string when it holds nothing else. Tabs and every other byte stay.
base::String TrimBlanks(const base::String& text);

}  // namespace vormakel::stringlib

#endif  // STRINGLIB_TRIM_BLANKS_H_
