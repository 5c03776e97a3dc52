// Splitting a text into words separated by spaces.
#include "stringlib/split_words.h"

#include "base/failure.h"

namespace vormakel::stringlib {

std::int16_t SplitWords(const base::String& text, WordList& list) {
  const std::int16_t upper = list.UpperBound();
  for (int i = 0; i <= upper; ++i) list[i].clear();
  if (text.empty()) return 0;

  bool between_words = true;
  int word = -1;
  for (const char byte : text) {
    base::CheckBreak();
    if (byte == ' ') {
      between_words = true;
      continue;
    }
    if (between_words) {
      // The byte begins a word. With every entry taken the scan ends here,
      // and the rest of the text is ignored.
      if (word == upper) break;
      ++word;
      between_words = false;
    }
    list[word] += byte;
  }
  return static_cast<std::int16_t>(word + 1);
}

}  // namespace vormakel::stringlib
