// Every function of the string library acts on a pending break request: it
// throws base::BreakRequest and returns nothing. (The word splitter looks
// for it at every byte it visits, so it needs a text with a byte.)
#include <gtest/gtest.h>

#include <functional>

#include "base/failure.h"
#include "platform/break_flag.h"
#include "stringlib/char_strip.h"
#include "stringlib/split_words.h"
#include "stringlib/trim_blanks.h"
#include "stringlib/word_list.h"

namespace vormakel::stringlib {
namespace {

TEST(BreakCheckTest, EveryFunctionActsOnAPendingBreak) {
  WordList list(3);
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"SplitWords", [&] { SplitWords("a b", list); }},
      {"TrimBlanks", [] { TrimBlanks(" a "); }},
      {"TrimBlanks on an empty text", [] { TrimBlanks(""); }},
      {"StripLeadingChar", [] { StripLeadingChar("xa", "x"); }},
      {"StripTrailingChar", [] { StripTrailingChar("ax", "x"); }},
      {"StripChar", [] { StripChar("xax", "x"); }},
      {"ReplaceChar", [] { ReplaceChar("axa", "x", "y"); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    platform::RequestBreak();
    EXPECT_THROW(c.call(), base::BreakRequest);
    platform::ClearBreak();
  }
}

}  // namespace
}  // namespace vormakel::stringlib
