// Tests of the blank trimming.
#include "stringlib/trim_blanks.h"

#include <gtest/gtest.h>

#include <string>

namespace vormakel::stringlib {
namespace {

using namespace std::string_literals;

// Checks TrimBlanks against a table of texts and the result expected of each. One loop walks the
// rows, and the row's name goes into the trace, so that a failure tells which text it came from.
struct TrimCase {
  const char* what;
  std::string text;
  std::string trimmed;
};

const TrimCase kTrimCases[] = {
    {"empty text", "", ""},
    {"one space", " ", ""},
    {"spaces only", "        ", ""},
    {"many spaces only", std::string(1000, ' '), ""},
    {"spaces around two words", "   ab cd  ", "ab cd"},
    {"inner spaces kept", "a    b", "a    b"},
    {"leading spaces", "  ab", "ab"},
    {"trailing spaces", "ab  ", "ab"},
    {"tabs at both ends kept", "\tab\t", "\tab\t"},
    {"tabs only kept", "\t\t", "\t\t"},
    {"tab between spaces", "  \t  ", "\t"},
    {"NUL, CR, LF and high bytes are text", " \0\r\n\xFF "s, "\0\r\n\xFF"s},
    {"no space at either end", "abc", "abc"},
    {"letter case kept", " Ab ", "Ab"},
};

TEST(TrimBlanksTest, RemovesSpacesAtBothEndsOnly) {
  for (const TrimCase& c : kTrimCases) {
    SCOPED_TRACE(c.what);
    // Kept apart from the row, so that the last check can see whether the call changed its
    // argument.
    const base::String text = c.text;

    EXPECT_EQ(TrimBlanks(text), c.trimmed);

    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace vormakel::stringlib
