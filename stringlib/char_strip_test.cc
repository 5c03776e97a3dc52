// Tests of char_strip.
#include "stringlib/char_strip.h"

#include <gtest/gtest.h>

#include <string>

namespace vormakel::stringlib {
namespace {

using std::string_literals::operator""s;

using StripFunction = base::String (*)(const base::String&,
                                       const base::String&);

struct StripCase {
  const char* function_name;
  StripFunction function;
  base::String text;
  base::String character;
  base::String expected;
};

constexpr StripFunction kLeading = StripLeadingChar;
constexpr StripFunction kTrailing = StripTrailingChar;
constexpr StripFunction kBoth = StripChar;

TEST(CharStripTest, StripsExactlyTheRunsAtTheChosenEnds) {
  const StripCase cases[] = {
      // A run at the start, and nothing after it.
      {"StripLeadingChar", kLeading, "**HELLO", "*", "HELLO"},
      {"StripLeadingChar", kLeading, "**HE*LLO**", "*", "HE*LLO**"},
      {"StripLeadingChar", kLeading, "HELLO**", "*", "HELLO**"},
      // A run at the end, and nothing before it.
      {"StripTrailingChar", kTrailing, "HELLO**", "*", "HELLO"},
      {"StripTrailingChar", kTrailing, "**HE*LLO**", "*", "**HE*LLO"},
      {"StripTrailingChar", kTrailing, "**HELLO", "*", "**HELLO"},
      // Both ends, either one alone, inner occurrences kept.
      {"StripChar", kBoth, "--a-b--c--", "-", "a-b--c"},
      {"StripChar", kBoth, "abc---", "-", "abc"},
      {"StripChar", kBoth, "---abc", "-", "abc"},
      {"StripChar", kBoth, "-", "-", ""},
      // A text made only of the strip byte.
      {"StripLeadingChar", kLeading, "xxxx", "x", ""},
      {"StripTrailingChar", kTrailing, "xxxx", "x", ""},
      {"StripChar", kBoth, "xxxx", "x", ""},
      // An empty text.
      {"StripLeadingChar", kLeading, "", "x", ""},
      {"StripTrailingChar", kTrailing, "", "x", ""},
      {"StripChar", kBoth, "", "x", ""},
      // An empty character argument matches no byte, not even a space.
      {"StripLeadingChar", kLeading, "  ab  ", "", "  ab  "},
      {"StripTrailingChar", kTrailing, "  ab  ", "", "  ab  "},
      {"StripChar", kBoth, "  ab  ", "", "  ab  "},
      {"StripChar", kBoth, "", "", ""},
      // Only the first byte of a longer argument counts.
      {"StripLeadingChar", kLeading, "xyxyA", "xy", "yxyA"},
      {"StripTrailingChar", kTrailing, "Ayxyx", "xy", "Ayxy"},
      {"StripChar", kBoth, "yyAyy", "xy", "yyAyy"},
      // Letter case is kept: a lower-case strip byte leaves its capital.
      {"StripChar", kBoth, "aaAbcAaa", "a", "AbcA"},
      {"StripLeadingChar", kLeading, "Aab", "a", "Aab"},
      // Every byte value is a character: NUL, CR, bytes from 0x80 up.
      {"StripChar", kBoth, "\0\0a\0b\0"s, "\0"s, "a\0b"s},
      {"StripChar", kBoth, "\xff\xff\xfe\xff", "\xff", "\xfe"},
      {"StripTrailingChar", kTrailing, "line\r\r", "\r", "line"},
      // A space is stripped only when it is the strip byte.
      {"StripChar", kBoth, "  a b  ", " ", "a b"},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(std::string(c.function_name) + "(\"" + c.text + "\", \"" +
                 c.character + "\")");
    EXPECT_EQ(c.function(c.text, c.character), c.expected);
  }
}

struct ReplaceCase {
  base::String text;
  base::String find;
  base::String replacement;
  base::String expected;
};

TEST(CharStripTest, ReplaceCharReplacesOrDeletesEveryOccurrence) {
  const ReplaceCase cases[] = {
      {"a,b,,c,", ",", ";", "a;b;;c;"},
      // An empty replacement deletes.
      {",a,b,,c,", ",", "", "abc"},
      {",,,", ",", "", ""},
      // An empty find argument, or an empty text, changes nothing.
      {"a,b", "", ";", "a,b"},
      {"a,b", "", "", "a,b"},
      {"", ",", ";", ""},
      // Only the first bytes count: one byte in for one byte out, and the
      // replacement's first byte is not itself replaced again.
      {"a,b;c", ",;", ";,", "a;b;c"},
      {"aaa", "a", "bcd", "bbb"},
      // The same byte for both gives the text back.
      {"a,b", ",", ",", "a,b"},
      // Case is exact.
      {"aAa", "a", "x", "xAx"},
      // Any byte value.
      {"a\0b\0"s, "\0"s, " ", "a b "},
      {"\x80\x81\x80", "\x80", "\x7f", "\x7f\x81\x7f"},
      {"ab", "b", "\0"s, "a\0"s},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE("ReplaceChar(\"" + c.text + "\", \"" + c.find + "\", \"" +
                 c.replacement + "\")");
    EXPECT_EQ(ReplaceChar(c.text, c.find, c.replacement), c.expected);
  }
}

}  // namespace
}  // namespace vormakel::stringlib
