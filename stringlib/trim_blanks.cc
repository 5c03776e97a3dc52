// Removing the spaces at both ends of a text.
#include "stringlib/trim_blanks.h"

#include "base/failure.h"

namespace vormakel::stringlib {

base::String TrimBlanks(const base::String& text) {
  base::CheckBreak();
  const std::size_t last = text.find_last_not_of(' ');
  if (last == base::String::npos) return {};
  const std::size_t first = text.find_first_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace vormakel::stringlib
