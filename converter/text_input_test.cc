// Tests of the field reader, the input end test and opening for reading.
#include "converter/text_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "testsupport/fifo_feed.h"
#endif

#include "base/failure.h"
#include "base/file_table.h"
#include "converter/fast_path_testing.h"
#include "filelib/file_probe.h"
#include "testsupport/fake_file_system.h"
#include "testsupport/file_test.h"
#include "testsupport/temp_dir.h"

namespace vormakel::converter {
namespace {

using namespace std::string_literals;
using testsupport::FailureNumberOf;
using testsupport::kNoFailure;

constexpr char kInput[] = "IN.TXT";
constexpr std::size_t kLongest = base::kMaxStringLength;
// The cases over the end of a block are laid out for blocks of this size.
constexpr std::size_t kSmall = TextInput::kStreamBlockSize;
const std::string kMark = "\x1A";  // the end-of-file mark

// How the bytes of a case reach the input: as a regular file, read in large
// blocks, or through a FIFO whose writer hands them over in chunks.
struct Source {
  const char* name;
  std::size_t block;                // the cases over a block end meet this one
  std::vector<std::size_t> chunks;  // empty for the regular file
};

std::vector<Source> Sources() {
  return {
      {"File", TextInput::kFileBlockSize, {}},
#if !defined(_WIN32)
      {"Fifo", kSmall, {kSmall}},
      {"FifoOddChunks", kSmall, {1, 7, 600, 3, 511, 2, 64}},
      {"FifoByteByByte", kSmall, {1}},
#endif
  };
}

// The bytes opened for reading as file 1 from their source. The input is
// closed when the object goes, before the FIFO's writer is stopped.
class OpenedInput {
 public:
  OpenedInput(const Source& source, const std::string& bytes) {
    if (source.chunks.empty()) {
      testsupport::WriteBytes(kInput, bytes);
      input_ = &OpenForReading(platform::HostFileSystem(), kInput, 1);
      return;
    }
#if !defined(_WIN32)
    feed_ = std::make_unique<testsupport::FifoFeed>("IN.FIFO", bytes,
                                                    source.chunks);
    input_ = &OpenForReading(platform::HostFileSystem(), "IN.FIFO", 1);
#endif
  }
  ~OpenedInput() { base::OpenFiles().Close(1); }
  OpenedInput(const OpenedInput&) = delete;
  OpenedInput& operator=(const OpenedInput&) = delete;

  TextInput& input() { return *input_; }

 private:
#if !defined(_WIN32)
  std::unique_ptr<testsupport::FifoFeed> feed_;
#endif
  TextInput* input_ = nullptr;
};

// The next field, or a test failure that names the failure raised instead.
std::string NextField(TextInput& input) {
  try {
    return std::string(ReadFieldView(input));
  } catch (const base::Failure& failure) {
    ADD_FAILURE() << "ReadField failed with " << failure.number();
    return "<failed " + std::to_string(static_cast<int>(failure.number())) +
           ">";
  }
}

struct Field {
  std::string value;
  bool at_end_after;  // what AtEnd answers right after this field is read
};

// The bytes of an input and every field that it holds, in order. After the
// last one ReadField fails with "Input past end of file".
struct ReadCase {
  std::string name;
  std::string bytes;
  bool at_end_first;  // what AtEnd answers before the first read
  std::vector<Field> fields;
};

// The cases; those over the end of a block meet the end of the first block
// of `block` bytes, moved there by spaces in front, which are passed over.
std::vector<ReadCase> ReadCases(std::size_t block) {
  const std::string a511(kSmall - 1, 'a');
  const std::string a510(kSmall - 2, 'a');
  const std::string x100(100, 'x');
  std::vector<ReadCase> cases = {
      // Empty and blank input.
      {"EmptyFile", "", true, {}},
      {"EndMarkFirst", kMark + "abc,def\r\n", true, {}},
      {"SpacesOnly", "     ", false, {}},
      {"CommaThenSpaces", "a,   ", false, {{"a", false}}},
      // Commas and line ends.
      {"ThreeFieldsCrLf",
       "a,b,c\r\n",
       false,
       {{"a", false}, {"b", false}, {"c", true}}},
      {"LastLineWithoutLineEnd",
       "a,b\r\nc,d",
       false,
       {{"a", false}, {"b", false}, {"c", false}, {"d", true}}},
      {"TrailingComma", "a,", false, {{"a", true}}},
      {"CrAlone", "a\rb\r", false, {{"a", false}, {"b", true}}},
      {"CrLf", "a\r\nb\r\n", false, {{"a", false}, {"b", true}}},
      {"CrCr", "a\r\rb", false, {{"a", false}, {"", false}, {"b", true}}},
      {"LoneLfRunsLinesTogether",
       "a\nb\nc,d\n",
       false,
       {{"abc", false}, {"d", true}}},
      {"LfCrLeavesTheCrOut", "a\n\rb,c", false, {{"ab", false}, {"c", true}}},
      {"LfLfCrLeavesTheCrOut", "a\n\n\rb\r", false, {{"ab", true}}},
      {"LfCrCrEndsAtTheSecondCr",
       "a\n\r\rb",
       false,
       {{"a", false}, {"b", true}}},
      {"LfNulCrEndsAtTheCr", "a\n\0\rb"s, false, {{"a", false}, {"b", true}}},
      {"LfFirstInField", "\n\rab,c", false, {{"ab", false}, {"c", true}}},
      // Fields that begin at a chunk's start and end in the chunk behind it
      // (the bitmasks are searched over two chunks at a time).
      {"PlainFieldEndsInTheNextChunk",
       x100 + "," + x100 + "\r\nc",
       false,
       {{x100, false}, {x100, false}, {"c", true}}},
      {"QuotedFieldEndsInTheNextChunk",
       "\"" + x100.substr(1) + "\",d",
       false,
       {{x100.substr(1), false}, {"d", true}}},
      // NUL bytes.
      {"NulDropped", "a\0b,\0\0c\0\r\n"s, false, {{"ab", false}, {"c", true}}},
      {"NulFirstByteOfField",
       "\0ab,\0 c,\0\"d\""s,
       false,
       {{"ab", false}, {"c", false}, {"d", true}}},
      {"NulLineIsEmptyField", "\0\r\nx"s, false, {{"", false}, {"x", true}}},
      {"NulInQuotedField", "\"a\0b\""s, false, {{"ab", true}}},
      // Quoted fields.
      {"QuotedFields", "\"a\",\"b\"\r\n", false, {{"a", false}, {"b", true}}},
      {"QuotedHoldsCommasAndCrLf",
       "\"a,b\r\nc\",d",
       false,
       {{"a,b\r\nc", false}, {"d", true}}},
      {"QuotedKeepsSpacesAndTabs",
       "\"  \",\" \t \",\"\"\r\n",
       false,
       {{"  ", false}, {" \t ", false}, {"", true}}},
      {"QuotedAfterSpaces",
       "   \"a b\" ,c",
       false,
       {{"a b", false}, {"c", true}}},
      {"UnclosedQuoteRunsToTheEnd",
       "\"ab,c\r\nd ",
       false,
       {{"ab,c\r\nd ", true}}},
      {"QuoteFollowedByText",
       "\"ab\"cd,e",
       false,
       {{"ab", false}, {"cd", false}, {"e", true}}},
      {"QuoteSpacesComma", "\"ab\"   ,c", false, {{"ab", false}, {"c", true}}},
      {"QuoteSpacesCrLf", "\"ab\"  \r\nc", false, {{"ab", false}, {"c", true}}},
      {"QuoteCrThenText", "\"ab\"\rc", false, {{"ab", false}, {"c", true}}},
      {"QuoteAtTheEnd", "\"ab\"   ", false, {{"ab", true}}},
      {"QuoteLfStartsNextField",
       "\"ab\"\n\rc",
       false,
       {{"ab", false}, {"c", true}}},
      // Plain fields: quotes, blanks, tabs.
      {"PlainFieldKeepsInnerQuotes",
       "ab\"c\"d,e",
       false,
       {{"ab\"c\"d", false}, {"e", true}}},
      {"TabThenQuoteCutAtComma",
       "\t\"a,b\"\r\n",
       false,
       {{"a", false}, {"b\"", true}}},
      {"TabThenQuoteCutAtQuote",
       "\t\"a b\"  x,y",
       false,
       {{"a b", false}, {"y", true}}},
      {"LeadingSpacesAndTabsRemoved",
       " \t \tab,\t c",
       false,
       {{"ab", false}, {"c", true}}},
      {"TrailingTabsKept",
       "ab\t\t,c\t",
       false,
       {{"ab\t\t", false}, {"c\t", true}}},
      {"TrailingSpacesRemoved",
       "ab  ,c   \r\n",
       false,
       {{"ab", false}, {"c", true}}},
      {"TrailingTabThenSpaces",
       "ab\t  ,c",
       false,
       {{"ab\t", false}, {"c", true}}},
      {"InnerSpacesKept", "a  b,c", false, {{"a  b", false}, {"c", true}}},
      {"OtherBytesKept", "a\x01\x7F\xFFz", false, {{"a\x01\x7F\xFFz", true}}},
      {"EmptyLine", "\r\na", false, {{"", false}, {"a", true}}},
      {"LineOfTabs", "\t\t\t\r\na", false, {{"", false}, {"a", true}}},
      {"LineStartingWithComma", ",a\r\n", false, {{"", false}, {"a", true}}},
      // The end mark.
      {"EndMarkMidField", "ab" + kMark + "cd,ef\r\n", false, {{"ab", true}}},
      {"EndMarkAfterComma", "a," + kMark + "b", false, {{"a", true}}},
      {"EndMarkAfterCr", "a\r\x1A\n,b", false, {{"a", true}}},
      {"EndMarkInQuotedField",
       "\"ab" + kMark + "cd\",e",
       false,
       {{"ab", true}}},
      {"EndMarkAfterSpaces", "a,   " + kMark + "b", false, {{"a", false}}},
      // Handed over in odd chunks, the mark begins a read of several bytes
      // behind a block of one: the read puts bytes that are no data where
      // the block ended.
      {"EndMarkFirstOfALongerRead", "a" + kMark + "bcdefg", false,
       {{"a", true}}},
  };
  std::vector<ReadCase> over_block_ends = {
      {"FieldAcrossBlocks",
       std::string(500, 'x') + "," + std::string(30, 'y') + "\r\n",
       false,
       {{std::string(500, 'x'), false}, {std::string(30, 'y'), true}}},
      {"FieldOverThreeBlocks",
       std::string(1500, 'z') + ",w",
       false,
       {{std::string(1500, 'z'), false}, {"w", true}}},
      {"CrLastOfBlockLfFirstOfNext",
       a511 + "\r\n\r\nb",
       false,
       {{a511, false}, {"", false}, {"b", true}}},
      {"LfLastOfBlockCrFirstOfNext",
       a511 + "\n\rb,c",
       false,
       {{a511 + "b", false}, {"c", true}}},
      {"NulLastOfBlock", a511 + "\0b"s, false, {{a511 + "b", true}}},
      {"EndMarkFirstOfSecondBlock",
       a510 + ",b" + kMark + "c,d",
       false,
       {{a510, false}, {"b", true}}},
      {"EndMarkFirstOfSecondBlockInField",
       std::string(kSmall, 'a') + kMark + "c",
       false,
       {{std::string(kSmall, 'a'), true}}},
      {"InputOfExactlyOneBlock", a510 + "\r\n", false, {{a510, true}}},
      {"QuotedAcrossBlocks",
       "\"" + std::string(600, 'q') + "\r\n,q\",e",
       false,
       {{std::string(600, 'q') + "\r\n,q", false}, {"e", true}}},
      {"ClosingQuoteLastOfBlock",
       "\"" + a510 + "\"xy",
       false,
       {{a510, false}, {"xy", true}}},
      {"QuoteCrLastOfBlock",
       "\"" + std::string(kSmall - 3, 'a') + "\"\r\nb",
       false,
       {{std::string(kSmall - 3, 'a'), false}, {"b", true}}},
      // The short last block leaves bytes of the one before behind its
      // end, an LF here: the byte after its last CR is no such LF.
      {"QuoteCrLastOfAShortBlock",
       "aaaa\n" + std::string(kSmall - 7, 'b') + ",\r\"x\"\r",
       false,
       {{"aaaa" + std::string(kSmall - 7, 'b'), false},
        {"", false},
        {"x", true}}},
      {"CrLastOfAShortBlock",
       "aa\n" + std::string(kSmall - 5, 'b') + ",\rx\r",
       false,
       {{"aa" + std::string(kSmall - 5, 'b'), false},
        {"", false},
        {"x", true}}},
      {"SpacesAcrossBlocks", std::string(700, ' ') + "a", false, {{"a", true}}},
      {"SpacesOnlyOverBlocks", std::string(1100, ' '), false, {}},
      {"NulsInQuotedOverTheBlockEnd",
       "\"" + std::string(kSmall - 3, 'q') + "\0\0qq\"x"s,
       false,
       {{std::string(kSmall - 1, 'q'), false}, {"x", true}}},
      {"SpacesBehindAQuoteOverTheBlockEnd",
       "\"" + std::string(kSmall - 8, 'q') + "\"          ,b",
       false,
       {{std::string(kSmall - 8, 'q'), false}, {"b", true}}},
  };
  const std::string pad(block - kSmall, ' ');
  for (ReadCase& c : over_block_ends) {
    c.bytes = pad + c.bytes;
    cases.push_back(std::move(c));
  }
  return cases;
}

struct ReadParam {
  Source source;
  ReadCase c;
};

void PrintTo(const ReadParam& p, std::ostream* out) {
  *out << p.source.name << "_" << p.c.name;
}

std::vector<ReadParam> ReadParams() {
  std::vector<ReadParam> params;
  for (const Source& source : Sources()) {
    for (ReadCase& c : ReadCases(source.block)) {
      params.push_back({source, std::move(c)});
    }
  }
  return params;
}

class FieldReaderTest : public testsupport::FileTest,
                        public ::testing::WithParamInterface<ReadParam> {};

// Every field comes out, then "Input past end of file" for good. The end
// test answers as the case says and changes nothing: without it, the same
// fields come out.
TEST_P(FieldReaderTest, ReadsEveryFieldAndThenFails) {
  const ReadParam& p = GetParam();
  for (const bool end_test : {true, false}) {
    SCOPED_TRACE(end_test ? "with the end test" : "without the end test");
    OpenedInput opened(p.source, p.c.bytes);
    TextInput& input = opened.input();

    if (end_test) {
      EXPECT_EQ(AtEnd(input), p.c.at_end_first);
    }
    for (std::size_t i = 0; i < p.c.fields.size(); ++i) {
      SCOPED_TRACE("field " + std::to_string(i));
      EXPECT_EQ(NextField(input), p.c.fields[i].value);
      if (end_test) {
        EXPECT_EQ(AtEnd(input), p.c.fields[i].at_end_after);
      }
    }
    EXPECT_EQ(FailureNumberOf([&] { ReadFieldView(input); }),
              base::kInputPastEndOfFile);
    EXPECT_TRUE(AtEnd(input));
    EXPECT_EQ(FailureNumberOf([&] { ReadFieldView(input); }),
              base::kInputPastEndOfFile);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FieldReaderTest,
                         ::testing::ValuesIn(ReadParams()),
                         [](const auto& info) {
                           return std::string(info.param.source.name) + "_" +
                                  info.param.c.name;
                         });

using FieldReaderOffsetTest = testsupport::FileTest;

// Short fields of every kind, shifted byte by byte over the end of the first
// block, so that each of their bytes is in turn the block's last one: the
// same fields come out wherever the block ends, and each view of a field
// stays as it was when the end test behind it reads the next block.
TEST_F(FieldReaderOffsetTest, ShortFieldsOverTheEndOfABlock) {
  const std::string tail =
      "  \"q,r\"  , b \r\n\ry,\tc,  d  \r\n\"e\"\r\n\rz,\"\" \rf\n\rg," +
      std::string(kSmall, 'h');
  const std::vector<std::string> tail_fields = {
      "q,r", "b", "", "y", "c", "d", "e", "", "z", "", "fg", std::string(kSmall, 'h')};
  for (const Source& source : Sources()) {
    for (std::size_t shift = 0; shift <= tail.size() - kSmall + 2; ++shift) {
      SCOPED_TRACE(std::string(source.name) + ": tail begins " +
                   std::to_string(shift) +
                   " bytes before the end of the block");
      const std::string head = std::string(source.block - shift - 2, ' ') + "x";
      OpenedInput opened(source, head + "," + tail);
      TextInput& input = opened.input();
      EXPECT_EQ(NextField(input), "x");
      for (std::size_t i = 0; i < tail_fields.size(); ++i) {
        const std::string_view value = ReadFieldView(input);
        EXPECT_EQ(AtEnd(input), i + 1 == tail_fields.size());
        EXPECT_EQ(value, tail_fields[i]) << "field " << i;
      }
    }
  }
}

using FieldReaderBlockStartTest = testsupport::FileTest;

// Fields that begin with each byte that has a rule, at the very start of a
// block: the input's first and, behind a field that ends the first block
// exactly, the second's. No parse may look at a byte before its field's
// start there (a sanitizer build has a poisoned chunk before the block):
// an empty field lies at its stop, and the byte before it belongs to no
// field of that block.
TEST_F(FieldReaderBlockStartTest, FieldsAtTheStartOfABlock) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> fields;
  } cases[] = {
      {"separator", ",b", {"", "b"}},
      {"two separators", ",,b", {"", "", "b"}},
      {"CR LF", "\r\nb", {"", "b"}},
      {"CR", "\rb", {"", "b"}},
      {"LF then separator", "\n,b", {"", "b"}},
      {"LF CR then separator", "\n\r,b", {"", "b"}},
      {"NUL then separator", "\0,b"s, {"", "b"}},
      {"space then separator", " ,b", {"", "b"}},
      {"spaces then a value", "   a ,b", {"a", "b"}},
      {"tab then separator", "\t,b", {"", "b"}},
      {"tab then a value", "\t a\t ,b", {"a\t", "b"}},
      {"quoted", "\"q\",b", {"q", "b"}},
      {"quoted empty", "\"\",b", {"", "b"}},
      {"quote unclosed", "\"q", {"q"}},
      {"ordinary byte", "a,b", {"a", "b"}},
      {"alone at the end", "a", {"a"}},
      {"space alone at the end", " ,", {""}},
  };
  for (const Source& source : Sources()) {
    for (const auto& c : cases) {
      for (const bool second_block : {false, true}) {
        SCOPED_TRACE(std::string(source.name) + ": " + c.name +
                     (second_block ? ", second block" : ", first block"));
        // A field that ends the block exactly: "x" and its separator.
        const std::string head =
            second_block ? std::string(source.block - 2, ' ') + "x," : "";
        OpenedInput opened(source, head + c.bytes);
        TextInput& input = opened.input();
        if (second_block) {
          EXPECT_EQ(NextField(input), "x");
        }
        for (const std::string& expected : c.fields) {
          const std::string_view field = ReadFieldView(input);
          // (A view that ran away is not printed.)
          ASSERT_LE(field.size(), c.bytes.size());
          EXPECT_EQ(field, expected);
        }
        EXPECT_EQ(FailureNumberOf([&] { ReadFieldView(input); }),
                  base::kInputPastEndOfFile);
      }
    }
  }
}

using FieldLengthTest = testsupport::FileTest;

// The raw text of a field, the bytes that the reader collects before it cuts
// the value out, may be as long as the longest string, and no longer: in one
// block and over many alike, as the input's first field and behind another
// one in the same block.
TEST_F(FieldLengthTest, RawTextUpToTheLongestString) {
  const std::string p(kLongest, 'p');
  struct {
    const char* what;
    std::string bytes;
    base::FailureNumber failure;  // kNoFailure when the field is read
    std::string value;            // when it is read
  } const cases[] = {
      {"plain field of the longest string", p, kNoFailure, p},
      {"plain field of the longest string, a field behind it", p + ",b\r\n",
       kNoFailure, p},
      {"plain field one byte longer", p + "p", base::kIllegalFunctionCall, ""},
      {"plain field one byte longer, a comma behind it", p + "p,b",
       base::kIllegalFunctionCall, ""},
      {"leading tab counts", "\t" + p.substr(1), kNoFailure, p.substr(1)},
      {"leading tab counts, one byte longer", "\t" + p,
       base::kIllegalFunctionCall, ""},
      {"trailing spaces count", p.substr(8) + "        ", kNoFailure,
       p.substr(8)},
      {"trailing spaces count, one byte longer", p.substr(7) + "        ",
       base::kIllegalFunctionCall, ""},
      {"leading spaces do not count", "      " + p, kNoFailure, p},
      {"NUL bytes do not count",
       "\0"s + p.substr(0, 100) + "\0\0"s + p.substr(100) + "\0"s, kNoFailure,
       p},
      {"LF bytes do not count", p.substr(0, 100) + "\n" + p.substr(100) + "\n",
       kNoFailure, p},
      {"quoted field, opening quote and the longest value",
       "\"" + p.substr(1) + "\"", kNoFailure, p.substr(1)},
      {"quoted field, longest value unclosed", "\"" + p.substr(1), kNoFailure,
       p.substr(1)},
      {"quoted field, one byte longer", "\"" + p + "\"",
       base::kIllegalFunctionCall, ""},
  };
  for (const Source& source : Sources()) {
    // Fields this long, handed over byte by byte, take seconds and add
    // nothing that the odd chunks do not show.
    if (source.chunks == std::vector<std::size_t>{1}) continue;
    for (const auto& c : cases) {
      for (const bool behind_another : {false, true}) {
        SCOPED_TRACE(std::string(source.name) + ": " + c.what +
                     (behind_another ? ", behind another field" : ""));
        OpenedInput opened(source, (behind_another ? "a," : "") + c.bytes);
        TextInput& input = opened.input();
        if (behind_another) {
          EXPECT_EQ(NextField(input), "a");
        }
        if (c.failure == kNoFailure) {
          const std::string value = NextField(input);
          EXPECT_EQ(value.size(), c.value.size());
          EXPECT_TRUE(value == c.value);
        } else {
          EXPECT_EQ(FailureNumberOf([&] { ReadFieldView(input); }), c.failure);
        }
      }
    }
  }
}

#if !defined(_WIN32)
using DeviceInputTest = testsupport::FileTest;

// A terminal, switched to raw mode so that it passes every byte on as it
// is, is a character device: it is read as it delivers, up to 512 bytes at
// a time, 0x1A is an ordinary byte there, and the input ends when it
// delivers nothing (here: nothing comes within half a second).
TEST_F(DeviceInputTest, EndMarkIsAnOrdinaryByte) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string name = ::ptsname(master);
  const int slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 5;
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  const std::string x(700, 'x');
  const std::string bytes = "a" + kMark + "b,\"q" + kMark + "\"," + kMark +
                            "\r\n" + x + "\0y"s;
  // Typed once the terminal is switched for reading, as the terminal then
  // takes its line ends.
  TextInput& input = OpenForReading(platform::HostFileSystem(), name, 1);
  ASSERT_EQ(::write(master, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  for (const std::string& field : {"a" + kMark + "b", "q" + kMark, kMark,
                                   x + "y"}) {
    EXPECT_EQ(NextField(input), field);
  }
  EXPECT_TRUE(AtEnd(input));
  CloseFile(input);
  ::close(slave);
  ::close(master);
}
#endif

using ReadBlockTest = testsupport::FakeFileTest;

// A large read that fails is made again as a 512-byte read at the same
// place; a read that a break interrupted is not, since the retry could wait
// as long: the break ends the read at once. (The file is larger than a
// block: a read is no larger than what is left of the file.)
TEST_F(ReadBlockTest, FailedReadIsRetriedInterruptedReadIsNot) {
  using Op = testsupport::FakeFileSystem::Op;
  fake_.Add(kInput, testsupport::FakeFileSystem::Kind::kFile,
            "a,b\r\n" + std::string(1000, ' '));
  {
    TextInput& input = OpenForReading(fake_, kInput, 1);
    fake_.FailCall(Op::kRead, 1, platform::FileError::kIoError);
    EXPECT_EQ(NextField(input), "a");
    EXPECT_EQ(fake_.calls(Op::kRead), 2);
    CloseFile(input);
  }
  TextInput& input = OpenForReading(fake_, kInput, 1);
  fake_.FailCall(Op::kRead, 1, platform::FileError::kInterrupted);
  EXPECT_THROW(ReadFieldView(input), base::BreakRequest);
  EXPECT_EQ(fake_.calls(Op::kRead), 3);
  CloseFile(input);
}

// A file is read as far as it reached when it was opened: bytes added to it
// later (by another program, or by this run's own output under another name
// of the file) are not read, also across a block's end, and a file that
// shrinks ends sooner. One of no size at opening is read to its end, as a
// pseudo file is.
TEST_F(ReadBlockTest, FileReadUpToItsSizeAtOpening) {
  const std::string block(TextInput::kFileBlockSize - 4, ' ');
  const struct {
    std::string at_opening;
    std::string added;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b\r\n", "c,d\r\n", {"a", "b"}},
      {"a,b", "c,d\r\n", {"a", "b"}},
      {block + "a,b\r\n", "c,d\r\n", {"a", "b"}},
      {"", "c,d\r\n", {"c", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at_opening.size());
    fake_.Add(kInput, testsupport::FakeFileSystem::Kind::kFile, c.at_opening);
    TextInput& input = OpenForReading(fake_, kInput, 1);
    fake_.Find(kInput)->bytes += c.added;
    std::vector<std::string> fields;
    while (!AtEnd(input)) fields.emplace_back(NextField(input));
    EXPECT_EQ(fields, c.fields);
    CloseFile(input);
  }
}

using OpenForReadingTest = testsupport::FileTest;

TEST_F(OpenForReadingTest, RefusalsFailWithTheirNumbers) {
  std::filesystem::create_directory("DIR");
  struct {
    const char* name;
    base::FailureNumber failure;
  } const cases[] = {
      {"MISSING.TXT", base::kFileNotFound},
      {"NODIR/IN.TXT", base::kPathNotFound},
      {"DIR", base::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureNumberOf([&] {
                OpenForReading(platform::HostFileSystem(), c.name, 1);
              }),
              c.failure);
    EXPECT_FALSE(base::OpenFiles().IsOpen(1));
    EXPECT_FALSE(testsupport::Exists("MISSING.TXT"));
  }
}

TEST_F(OpenForReadingTest, NamesAreFoundIgnoringLetterCase) {
  testsupport::WriteBytes(kInput, "a");
  TextInput& input = OpenForReading(platform::HostFileSystem(), "in.txt", 1);
  EXPECT_EQ(NextField(input), "a");
  CloseFile(input);
}

TEST_F(OpenForReadingTest, ClosingFreesTheNumber) {
  testsupport::WriteBytes(kInput, "a");
  TextInput& input = OpenForReading(platform::HostFileSystem(), kInput, 1);
  EXPECT_TRUE(base::OpenFiles().IsOpen(1));
  CloseFile(input);
  EXPECT_FALSE(base::OpenFiles().IsOpen(1));
}

// The converter probes InFile, then opens it as file number 1.
TEST_F(OpenForReadingTest, OpensAsFileOneRightAfterTheProbe) {
  testsupport::WriteBytes(kInput, "a,b");
  ASSERT_EQ(filelib::FileExists(kInput), -1);

  TextInput& input = OpenForReading(platform::HostFileSystem(), kInput, 1);

  EXPECT_EQ(NextField(input), "a");
  CloseFile(input);
}

TEST_F(OpenForReadingTest, FailureAfterAProbeThatSaidNoIsRaised) {
  ASSERT_EQ(filelib::FileExists("MISSING.TXT"), 0);

  EXPECT_EQ(FailureNumberOf([] {
              OpenForReading(platform::HostFileSystem(), "MISSING.TXT", 1);
            }),
            base::kFileNotFound);
}

// Between the probe and the opening for the copy, InFile may change: the
// opening then fails as the changed file calls for, and leaves nothing open.
TEST_F(OpenForReadingTest, InputChangedAfterTheProbeSaidYes) {
  namespace fs = std::filesystem;
  struct {
    const char* what;
    const char* name;
    void (*change)();
    base::FailureNumber failure;
  } const cases[] = {
      {"removed", kInput, [] { fs::remove(kInput); }, base::kFileNotFound},
      {"replaced by a directory", kInput,
       [] {
         fs::remove(kInput);
         fs::create_directory(kInput);
       },
       base::kPathFileAccessError},
      {"its directory removed", "SUB/IN.TXT",
       [] { fs::remove_all("SUB"); }, base::kPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory("SUB");
    testsupport::WriteBytes(c.name, "a,b,c\r\n");
    ASSERT_EQ(filelib::FileExists(c.name), -1);
    c.change();

    EXPECT_EQ(FailureNumberOf([&] {
                OpenForReading(platform::HostFileSystem(), c.name, 1);
              }),
              c.failure);

    EXPECT_FALSE(base::OpenFiles().IsOpen(1));
    fs::remove_all(kInput);
    fs::remove_all("SUB");
  }
}

#if !defined(_WIN32)
// While it lives, the process has no free file descriptor: the soft limit on
// descriptors is lowered to the lowest one not in use. The limit is put back
// when it goes.
class NoFreeDescriptor {
 public:
  NoFreeDescriptor() {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
    const int lowest = ::open("/", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(lowest, 0);
    ::close(lowest);
    rlimit none = saved_;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  }
  ~NoFreeDescriptor() { EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved_), 0); }
  NoFreeDescriptor(const NoFreeDescriptor&) = delete;
  NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;

 private:
  rlimit saved_{};
};

// The probe found InFile, and then no descriptor is left for the opening of
// the copy: that is "File not found", not a refusal of access.
TEST_F(OpenForReadingTest, NoFreeDescriptorAfterTheProbeSaidYes) {
  testsupport::WriteBytes(kInput, "a,b,c\r\n");
  ASSERT_EQ(filelib::FileExists(kInput), -1);
  base::FailureNumber failure = kNoFailure;
  {
    NoFreeDescriptor none;
    ASSERT_LT(::open("/", O_RDONLY | O_CLOEXEC), 0) << "a descriptor is free";
    failure = FailureNumberOf(
        [] { OpenForReading(platform::HostFileSystem(), kInput, 1); });
  }
  EXPECT_EQ(failure, base::kFileNotFound);
  EXPECT_FALSE(base::OpenFiles().IsOpen(1));
  EXPECT_EQ(testsupport::ReadBytes(kInput), "a,b,c\r\n");

  // With the limit back, the same file opens as before.
  TextInput& input = OpenForReading(platform::HostFileSystem(), kInput, 1);
  EXPECT_EQ(NextField(input), "a");
  CloseFile(input);
}
#endif

}  // namespace
}  // namespace vormakel::converter

namespace vormakel::converter {
namespace {

// Every case of the field reader's table, copied as records from a file
// and from a pipe, ends the same with every kernel's fast path as with the
// field parser alone: as it is (the fast path starts at the second record)
// and behind a record that the parser takes, so that the fast path meets
// the case's first field.
TEST(FieldReaderCasesAsRecordsTest, FastPathAndFieldParserAgree) {
  using Kind = testsupport::FakeFileSystem::Kind;
  for (const auto& [kind, block] :
       {std::pair{Kind::kFile, TextInput::kFileBlockSize},
        std::pair{Kind::kStream, kSmall}}) {
    for (const ReadCase& c : ReadCases(block)) {
      for (const std::string& before : {""s, "r,s,t\r\n"s}) {
        EXPECT_EQ(fast_path_testing::FastPathDisagreement(before + c.bytes, kind),
                  "")
            << c.name << (before.empty() ? "" : ", behind a record");
      }
    }
  }
}

}  // namespace
}  // namespace vormakel::converter
