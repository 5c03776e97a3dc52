// Tests of the word splitter.
#include "stringlib/split_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stringlib/word_list.h"

namespace vormakel::stringlib {
namespace {

using namespace std::string_literals;

// Runs SplitWords over a table of texts, then checks on their own the reuse of a filled list and
// the size of a new one. A row gives the text, the list's highest index and the words expected.
// The loop puts old words into the entries before the call, so an entry that is not emptied shows
// up as a failure.
struct SplitCase {
  const char* what;
  std::string text;
  std::int16_t upper_bound;
  std::vector<std::string> words;  // entries 0 on; every later entry is empty
};

// upper_bound is an index, not a count: 3 means four entries, so "a b c d e" stores four words and
// drops the "e", and 0 still leaves room for one word.
const SplitCase kSplitCases[] = {
    {"empty text", "", 3, {}},
    {"empty text, one entry", "", 0, {}},
    {"one space", " ", 3, {}},
    {"spaces only", "       ", 3, {}},
    {"one word", "a", 3, {"a"}},
    {"spaces around and between", "   ab    cd   ", 3, {"ab", "cd"}},
    {"tab inside a word", "a\tb", 3, {"a\tb"}},
    {"tabs are word bytes", "\t \t\t", 3, {"\t", "\t\t"}},
    {"control and high bytes are word bytes",
     "a\0b\r\n \x1A\xFF"s,
     3,
     {"a\0b\r\n"s, "\x1A\xFF"}},
    {"exactly as many words as entries", "a b c d", 3, {"a", "b", "c", "d"}},
    {"four words and trailing spaces", " a b c d   ", 3, {"a", "b", "c", "d"}},
    {"more words than entries", "a b c d e", 3, {"a", "b", "c", "d"}},
    {"long words beyond the entries",
     "in out x y zzz www",
     3,
     {"in", "out", "x", "y"}},
    {"two words, one entry", "ab cd", 0, {"ab"}},
    {"one word after spaces, one entry", "   ab", 0, {"ab"}},
    {"letter case kept", "In.Csv out.TXT", 3, {"In.Csv", "out.TXT"}},
};

TEST(SplitWordsTest, StoresTheWordsAndCountsThem) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.what);
    WordList list(c.upper_bound);
    // Every entry holds a word of an earlier split, which must not survive.
    for (int i = 0; i <= c.upper_bound; ++i)
      list[i] = "old" + std::to_string(i);
    // A copy, so that the check after the call can tell whether SplitWords changed its argument.
    const base::String text = c.text;

    EXPECT_EQ(SplitWords(text, list), static_cast<int>(c.words.size()));

    EXPECT_EQ(text, c.text);
    for (int i = 0; i <= c.upper_bound; ++i) {
      SCOPED_TRACE("entry " + std::to_string(i));
      // With one expected word and upper_bound 3, entries 1 to 3 lie past the end of `words`; the
      // test on i keeps the index inside the vector.
      const std::string expected =
          i < static_cast<int>(c.words.size()) ? c.words[i] : "";
      EXPECT_EQ(list[i], expected);
    }
  }
}

TEST(SplitWordsTest, RefillingAUsedListEmptiesItsOldEntries) {
  WordList list(3);
  // Fills all four entries; if this failed, there would be no old words for the second split to
  // clear.
  ASSERT_EQ(SplitWords("one two three four", list), 4);

  EXPECT_EQ(SplitWords("five", list), 1);

  EXPECT_EQ(list[0], "five");
  EXPECT_EQ(list[1], "");
  EXPECT_EQ(list[2], "");
  EXPECT_EQ(list[3], "");
}

TEST(SplitWordsTest, ListWithUpperBoundThreeHasFourEntries) {
  WordList list(3);
  EXPECT_EQ(list.UpperBound(), 3);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(list[i], "");
}

}  // namespace
}  // namespace vormakel::stringlib
