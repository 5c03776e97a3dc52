// The bytes that the text rules use, each named once. Every table, bitmask
// and fast comparison of the parser, the byte classification and the line
// writer is derived from these names; a fast test that relies on how they
// order or how many there are has a static_assert beside it. Changing one
// of them changes its rule everywhere (docs/design.md lists which).
#ifndef CONVERTER_TEXT_BYTES_H_
#define CONVERTER_TEXT_BYTES_H_

#include <cstddef>

#include "converter/end_mark.h"

namespace vormakel::converter {

/// Ends a plain field; a quoted value may hold it.
inline constexpr char kSeparator = ',';
/// Opens and closes a quoted value (no escape: a value ends at the next one).
inline constexpr char kQuote = '"';
/// Ends a field at the end of a line, with or without an LF behind it.
inline constexpr char kCarriageReturn = '\r';
/// Taken after a CR; alone it is an ordinary byte of the field.
inline constexpr char kLineFeed = '\n';
/// Trimmed at both ends of a plain value.
inline constexpr char kSpace = ' ';
/// Trimmed before a plain value, with spaces, but not after it.
inline constexpr char kTab = '\t';
/// Stored at the end of data, so that a look at the byte there stops as at
/// a stop; a NUL in the input is a stop too.
inline constexpr char kSentinel = '\0';

/// What ends every line written: CR LF.
inline constexpr char kLineEnd[] = {kCarriageReturn, kLineFeed};
inline constexpr unsigned kLineEndSize = sizeof kLineEnd;

namespace text_bytes {

constexpr bool AllDiffer(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (bytes[i] == bytes[j]) return false;
    }
  }
  return true;
}

inline constexpr char kRuleBytes[] = {kSeparator, kQuote,  kCarriageReturn,
                                      kLineFeed,  kSpace,  kTab,
                                      kSentinel,  kEndMark};

}  // namespace text_bytes

// Each byte has one rule: the parser tests a byte against them one after
// another, and a byte named twice would be taken by the first test only
// (the sentinel taken for a separator, say, runs a parse past the end of
// data). A device's output leaves out every end mark, so a line end that
// held one would be lost.
static_assert(text_bytes::AllDiffer(text_bytes::kRuleBytes,
                                    sizeof text_bytes::kRuleBytes),
              "the separator, quote, CR, LF, space, tab, sentinel and end "
              "mark must be different bytes");

}  // namespace vormakel::converter

#endif  // CONVERTER_TEXT_BYTES_H_
