// Tests of the command text made from a command tail, and of the two names
// that the split of it gives.
#include "converter/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "base/byte_string.h"
#include "stringlib/split_words.h"
#include "stringlib/word_list.h"

namespace vormakel::converter {
namespace {

using namespace std::string_literals;

struct TailCase {
  const char* label;
  std::string tail;
  std::string text;  // the command text, in capitals
  std::string in_file;
  std::string out_file;
};

void PrintTo(const TailCase& c, std::ostream* out) { *out << c.label; }

// Only spaces are skipped in front; a tab stays and begins the first word.
// The text ends at the first CR or NUL; spaces behind the words stay. Only
// a to z become capitals.
const TailCase kTailCases[] = {
    {"empty", "", "", "", ""},
    {"spaces only", "    \r", "", "", ""},
    {"two names", "in.txt out.txt\r", "IN.TXT OUT.TXT", "IN.TXT", "OUT.TXT"},
    {"spaces around and between", "   in.txt    out.txt   \r",
     "IN.TXT    OUT.TXT   ", "IN.TXT", "OUT.TXT"},
    {"leading tab", "\tin.txt out.txt\r", "\tIN.TXT OUT.TXT", "\tIN.TXT",
     "OUT.TXT"},
    {"space then tab", "  \tin.txt out.txt\r", "\tIN.TXT OUT.TXT", "\tIN.TXT",
     "OUT.TXT"},
    {"tab between: one word", "in.txt\tout.txt\r", "IN.TXT\tOUT.TXT",
     "IN.TXT\tOUT.TXT", ""},
    {"one name", "in.txt\r", "IN.TXT", "IN.TXT", ""},
    {"the same name in two cases", "in.txt IN.TXT\r", "IN.TXT IN.TXT",
     "IN.TXT", "IN.TXT"},
    {"words after the second", "one.txt two.txt three.txt four.txt five.txt\r",
     "ONE.TXT TWO.TXT THREE.TXT FOUR.TXT FIVE.TXT", "ONE.TXT", "TWO.TXT"},
    {"another spelling of one name", "in.txt .\\in.txt\r",
     "IN.TXT .\\IN.TXT", "IN.TXT", ".\\IN.TXT"},
    {"ends at a CR", "in.txt\rout.txt\r", "IN.TXT", "IN.TXT", ""},
    {"ends at a NUL", "in.txt \0out.txt\r"s, "IN.TXT ", "IN.TXT", ""},
    {"no CR at the end", "a b", "A B", "A", "B"},
    {"only a to z in capitals", "\xe4{z}.txt ~0@_.`\r", "\xe4{Z}.TXT ~0@_.`",
     "\xe4{Z}.TXT", "~0@_.`"},
};

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, TextAndNames) {
  const TailCase& c = GetParam();
  const base::String text = PrepareCommandText(c.tail);
  EXPECT_EQ(text, c.text);
  stringlib::WordList words(3);
  stringlib::SplitWords(text, words);
  EXPECT_EQ(words[0], c.in_file);
  EXPECT_EQ(words[1], c.out_file);
}

INSTANTIATE_TEST_SUITE_P(Tails, CommandTailTest, ::testing::ValuesIn(kTailCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param.label)) {
                             name += std::isalnum(static_cast<unsigned char>(c))
                                         ? c
                                         : '_';
                           }
                           return name;
                         });

// The text as typed keeps the case of every letter; a text longer than a
// string is cut where a string ends.
TEST(CommandTextTest, AsTypedAndCutAtTheStringLength) {
  EXPECT_EQ(CommandTextAsTyped("  In.txt Out.TXT \r"), "In.txt Out.TXT ");
  const std::string long_tail = "a " + std::string(40000, 'b') + "\r";
  const base::String text = CommandTextAsTyped(long_tail);
  EXPECT_EQ(text.size(), base::kMaxStringLength);
  EXPECT_EQ(text, long_tail.substr(0, base::kMaxStringLength));
}

}  // namespace
}  // namespace vormakel::converter
