// Splitting a text into words separated by spaces.
#ifndef STRINGLIB_SPLIT_WORDS_H_
#define STRINGLIB_SPLIT_WORDS_H_

#include <cstdint>

#include "base/byte_string.h"
#include "stringlib/word_list.h"

namespace vormakel::stringlib {

/// Empties every entry of `list`, then stores the words of `text` in order,
/// word k in entry k. A word is a run of bytes other than the space (0x20);
/// tabs and every other byte belong to words. Words beyond the last entry
/// are ignored. Returns the number of words stored, 0 to UpperBound() + 1.
/// `text` is not changed.
std::int16_t SplitWords(const base::String& text, WordList& list);

}  // namespace vormakel::stringlib

#endif  // STRINGLIB_SPLIT_WORDS_H_
