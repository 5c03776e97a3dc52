// A list of words with a fixed number of entries.
#ifndef STRINGLIB_WORD_LIST_H_
#define STRINGLIB_WORD_LIST_H_

#include <cstdint>
#include <vector>

#include "base/byte_string.h"

namespace vormakel::stringlib {

/// Entries 0 to UpperBound(), each a string, every one empty at first.
class WordList {
 public:
  /// A list with entries 0 to `upper_bound`; `upper_bound` is at least 0.
  explicit WordList(std::int16_t upper_bound)
      : entries_(static_cast<std::size_t>(upper_bound) + 1) {}

  std::int16_t UpperBound() const {
    return static_cast<std::int16_t>(entries_.size() - 1);
  }

  /// The entry at `index`, from 0 to UpperBound().
  base::String& operator[](int index) {
    return entries_.at(static_cast<std::size_t>(index));
  }
  const base::String& operator[](int index) const {
    return entries_.at(static_cast<std::size_t>(index));
  }

 private:
  std::vector<base::String> entries_;
};

}  // namespace vormakel::stringlib

#endif  // STRINGLIB_WORD_LIST_H_
