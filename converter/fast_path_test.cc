// The record copy's fast path against the field parser alone: every form
// that the fast path leaves to the parser, at every place of a chunk, over
// the end of a block and behind fields near the longest string, and inputs
// drawn at random from the same forms, for every kernel that this build
// has, into a file, a pipe and a device.
#include "converter/fast_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/byte_string.h"
#include "converter/fast_path_testing.h"
#include "converter/text_input.h"
#include "platform/break_flag.h"

namespace vormakel::converter {
namespace {

using namespace std::string_literals;
using fast_path_testing::AlignedBlock;
using fast_path_testing::CountDisagreement;
using fast_path_testing::Counted;
using fast_path_testing::CountWith;
using fast_path_testing::FastPathDisagreement;
using Kind = testsupport::FakeFileSystem::Kind;

// Records in the forms that the fast path takes.
const std::vector<std::string> kCommon = {
    "plain,\"quoted, with a comma\",third\r\n",
    "  spaced,  lead,\"\"\r\n",
    "A123,,\r\n",
    "\"Name, First\",\"two\r\nlines\",\"\"\r\n",
    "x,  \"q\",\"tab\tinside, \"\"\r\n",
    "\"caf\xC3\xA9\",\"a\",b\r\n",
};

// Each form that the fast path leaves to the field parser, as a record or a
// record's start; one case for each kind of form, some in more than one
// field.
const std::vector<std::string> kOther = {
    // NUL and the end mark
    "a\0b,c,d\r\n"s, "a,b\0,c\r\n"s, "\"a\0b\",c,d\r\n"s, "a,b,\0\r\n"s,
    "a,b\x1A,c\r\n", "a,\"" + std::string(200, 'x') + "\x1A" + std::string(200, 'x') + "\",c\r\n",
    // a lone CR or LF, and line ends in other orders
    "a\rb,c,d\r\n", "a,b\r\r\n", "a\nb,c,d\r\n", "a,b,c\n", "a,b,c\r",
    "a,b,c\n\r", "a,b,c\r\r\nd", "a,b,\n\rc\r\n", "a,b\n\n\r\r\n",
    // a quote anywhere but at a value's start, text behind a closing quote
    "a\"b,c,d\r\n", "a,b\",c\r\n", "a,\"b\"c,d\r\n", "\"a\"\"b\",c,d\r\n",
    "a,\"b\" ,c\r\n", "a,b,\"c\"  \r\n", "a,b,\"c\"\n", "a,b,\"c\"\rd,e,f\r\n",
    "a,\"b\" c,d\r\n", "a\"b,c\",d\r\n", "a,b\"c\r\nd\",e\r\n",
    // tabs where blanks are trimmed, and elsewhere outside quotes
    "\tb,c,d\r\n", "a,\tb,c\r\n", "a,b\t,c\r\n", "a,b\tc,d\r\n", "a,\t\"b\",c\r\n",
    // trailing spaces
    "a ,b,c\r\n", "a,b  ,c\r\n", "a,b,c \r\n", "a,  ,c\r\n",
    // a first field that is blank or may be
    ",b,c\r\n", "\r\n", "  ,b,c\r\n", "\"\",b,c\r\n", "\" \",b,c\r\n",
    "\"\t\",b,c\r\n", "\" a\",b,c\r\n", "   \r\n", "\t\r\n", "\"  \"\r\n",
    // records of other lengths
    "a,b\r\n", "a\r\n", "a,b,c,d\r\n", "a,,,\r\n",
};

// What may end an input.
const std::vector<std::string> kEnds = {
    "", "a", "a,b", "a,b,c", "a,b,c\r", "\"open, never closed", "a,\"b",
    "a,b,\"c\r\n", "  ", "a,b,c\r\n  ",
};

// Common records, then `form` `offset` bytes from the start (its chunk's
// byte `offset` % 64), then more common records and `end`. The first
// record is padded to put the form in place.
std::string Around(const std::string& form, std::size_t offset,
                   const std::string& end = "z,y,x\r\n") {
  std::string bytes;
  std::size_t i = 0;
  while (bytes.size() + 40 + kCommon[i % kCommon.size()].size() < offset) {
    bytes += kCommon[i++ % kCommon.size()];
  }
  if (bytes.size() < offset) {
    const std::size_t pad = offset - bytes.size();
    // "pp...p,q,r" CR LF, at least 8 bytes
    if (pad >= 8) {
      bytes += std::string(pad - 7, 'p') + ",q,r\r\n";
    } else {
      bytes = std::string(pad, ' ') + bytes;  // leading spaces of a field
    }
  }
  bytes += form;
  for (std::size_t j = 0; j < 4; ++j) bytes += kCommon[(i + j) % kCommon.size()];
  return bytes + end;
}

// (The output kinds: a file takes batches, a pipe blocks of 512 bytes, so
// that the fast path often finds too little room; a device takes a byte at
// a time and never gives the fast path room.)
const Kind kOutKinds[] = {Kind::kFile, Kind::kStream, Kind::kDevice};

TEST(FastPathTest, EachFormAtEveryPlaceOfAChunk) {
  std::vector<std::string> forms = kOther;
  forms.insert(forms.end(), kCommon.begin(), kCommon.end());
  for (const std::string& form : forms) {
    for (std::size_t offset = 0; offset < 2 * kChunkSize + 3; ++offset) {
      const std::string input = Around(form, offset);
      ASSERT_EQ(FastPathDisagreement(input), "")
          << "form \"" << form << "\" at " << offset;
    }
    for (const Kind out : kOutKinds) {
      ASSERT_EQ(FastPathDisagreement(Around(form, 100), Kind::kFile, out), "")
          << "form \"" << form << "\", output kind " << static_cast<int>(out);
      // A pipe's input comes in blocks of up to 512 bytes; a device's too,
      // and its end marks are ordinary bytes.
      ASSERT_EQ(FastPathDisagreement(Around(form, 509), Kind::kStream, out), "")
          << "form \"" << form << "\" from a pipe";
      ASSERT_EQ(FastPathDisagreement(Around(form, 509), Kind::kDevice, out), "")
          << "form \"" << form << "\" from a device";
    }
  }
}

TEST(FastPathTest, EachEndAtEveryPlaceOfAChunk) {
  for (const std::string& end : kEnds) {
    for (std::size_t offset = 0; offset < kChunkSize + 3; ++offset) {
      ASSERT_EQ(FastPathDisagreement(Around("", offset, end)), "")
          << "end \"" << end << "\" at " << offset;
    }
  }
}

// The forms over the end of the first block of 128 KB: long quoted values
// (passed over by both paths) bring it near at little cost.
TEST(FastPathTest, EachFormOverTheEndOfABlock) {
  constexpr std::size_t kBlock = TextInput::kFileBlockSize;
  const std::string long_record =
      "v,\"" + std::string(30000, 'w') + "\",\"\"\r\n";
  std::string before;
  while (before.size() + long_record.size() < kBlock - 2000) {
    before += long_record;
  }
  std::vector<std::string> forms = kOther;
  forms.insert(forms.end(), kCommon.begin(), kCommon.end());
  for (const std::string& form : forms) {
    for (std::size_t at = kBlock - 80; at < kBlock + 20; ++at) {
      ASSERT_EQ(FastPathDisagreement(before + Around(form, at - before.size())),
                "")
          << "form \"" << form << "\" at " << at;
    }
  }
}

// Values of every length about the longest that the fast path takes, in
// each field of a record, plain and quoted, up to those the field parser
// fails.
TEST(FastPathTest, ValuesNearTheLongestString) {
  for (std::size_t size = base::kMaxStringLength - 70;
       size <= base::kMaxStringLength + 1; ++size) {
    const std::string plain(size, 'l');
    const std::string quoted = "\"" + std::string(size, 'q') + "\"";
    for (const std::string& field : {plain, quoted}) {
      for (const std::string& record :
           {field + ",b,c\r\n", "a," + field + ",c\r\n", "a,b," + field + "\r\n"}) {
        for (const std::size_t offset : {0, 1, 31, 63}) {
          ASSERT_EQ(FastPathDisagreement(Around(record, offset)), "")
              << "a value of " << size << " bytes at " << offset;
        }
      }
    }
  }
}

// Inputs drawn from the forms: mostly common fields, some of every other
// form, records of mostly three fields.
class RandomForms {
 public:
  explicit RandomForms(unsigned seed) : random_(seed) {}

  std::string Next() {
    std::string input;
    const int records = std::uniform_int_distribution<int>(1, 60)(random_);
    for (int r = 0; r < records; ++r) {
      const int count = random_() % 16 == 0 ? 1 + random_() % 4 : 3;
      for (int f = 0; f < count; ++f) {
        input += fields_[pick_field_(random_)];
        input += f + 1 < count ? ends_[pick_end_(random_)] : "\r\n";
      }
    }
    return input;
  }

 private:
  const std::vector<std::string> fields_ = {
      "a", "bc", "plain text", "  lead", "\"q\"", "\"q, r\"", "\"\"",
      "\"a\r\nb\"", "\"long " + std::string(100, 'L') + "\"", "",
      std::string(70, 'm'), "x\0y"s, "\x1A", "t\t", "\tt", "s ", "a\"b",
      "\"c\"d", "\"e\" ", "\"e\" f", "c\"", "\" \"", "\r", "\n", "\"unclosed", " ", "\"\t\"",
  };
  const std::vector<std::string> ends_ = {",", "\r\n", "\r", "\n", ",\r\n"};
  std::mt19937 random_;
  std::discrete_distribution<std::size_t> pick_field_{
      12, 12, 8, 4, 8, 8, 3, 3, 2, 4, 2, 1, 0.2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
      0.5, 0.5, 0.1, 0.5, 0.5};
  std::discrete_distribution<std::size_t> pick_end_{30, 30, 0.5, 0.5, 0.5};
};

TEST(FastPathTest, RandomInputsOfTheForms) {
  RandomForms forms(28);
  for (int round = 0; round < 1500; ++round) {
    const std::string input = forms.Next();
    const Kind in = round % 3 == 0 ? Kind::kStream : Kind::kFile;
    const Kind out = round % 5 == 0 ? Kind::kStream : Kind::kFile;
    ASSERT_EQ(FastPathDisagreement(input, in, out), "")
        << "round " << round << ", input \"" << input << "\"";
  }
}

// Records of other than three fields to a line end, and CR or LF alone
// inside quotes, which the counted run leaves to vormakel-check's scan; and
// line ends inside quotes, which it takes.
const std::vector<std::string> kOtherLines = {
    "a,b,c,d\r\n", "a,b\r\nc,d,e\r\n", "a\r\n", "a,b,c,\r\n", "\"a\nb\",c,d\r\n",
    "a,\"b\rc\",d\r\n", "a,\"b\r\",d\r\n", "a,\"b\n\r\",d\r\n", "\"x\",\"y\",\"z\",\"w\"\r\n",
    "a,b,\"c\r\nd\"\r\n", "a,\"\r\n\r\n\",c\r\n",
    "a,\"" + std::string(60, 'q') + "\r\n" + std::string(61, 'q') + "\r\n" + std::string(200, 'q') + "\",c\r\n",
    "a,\"" + std::string(200, 'q') + "\n" + std::string(200, 'q') + "\",c\r\n",
    "a,\"" + std::string(200, 'q') + "\r" + std::string(200, 'q') + "\",c\r\n",
};

// The counted run over every form at every place of a chunk and over the end
// of a block's worth of records, and over random inputs of the forms.
TEST(FastPathTest, CountedRunsTakeWholeLinesOfThreeFields) {
  std::vector<std::string> forms = kOther;
  forms.insert(forms.end(), kCommon.begin(), kCommon.end());
  forms.insert(forms.end(), kOtherLines.begin(), kOtherLines.end());
  for (const std::string& form : forms) {
    for (std::size_t offset = 0; offset < 2 * kChunkSize + 3; ++offset) {
      ASSERT_EQ(CountDisagreement(Around(form, offset)), "")
          << "form \"" << form << "\" at " << offset;
    }
  }
  RandomForms random(29);
  for (int round = 0; round < 1500; ++round) {
    const std::string input = random.Next();
    ASSERT_EQ(CountDisagreement(input), "") << "round " << round << ", input \""
                                            << input << "\"";
  }
  // Clean lines: all are taken but the last (a byte is always left).
  std::string lines;
  for (int i = 0; lines.size() < 100000; ++i) lines += std::string(i % 50 + 1, 'c') + ", d,\"e,f\"\r\n";
  for (const stop_scan::Kernel* kernel : fast_path_testing::KernelsHere()) {
    if (kernel->count_run == nullptr) continue;
    AlignedBlock block(lines);
    const Counted counted = CountWith(*kernel, block);
    EXPECT_EQ(counted.pos, lines.rfind("\r\n", lines.size() - 3) + 2);
  }
}

// A break request stops a run before its next chunk, and the field parser's
// next step acts on it; the run takes nothing then.
TEST(FastPathTest, BreakRequestStopsTheRun) {
  struct alignas(kChunkSize) Block {
    unsigned char bytes[8 * kChunkSize];
  } block{};
  std::string records;
  while (records.size() < 7 * kChunkSize) records += "a,b,c\r\n";
  std::memcpy(block.bytes, records.data(), records.size());
  std::vector<char> out(4096);
  for (const stop_scan::Kernel* kernel : fast_path_testing::KernelsHere()) {
    if (kernel->copy_run == nullptr) continue;
    for (const bool pending : {true, false}) {
      if (pending) platform::RequestBreak();
      FastRun run{block.bytes, 0, records.size(), out.data(), 0, out.size(), 0, 0, 0};
      kernel->copy_run(run);
      platform::ClearBreak();
      EXPECT_EQ(run.pos == 0, pending);
      EXPECT_EQ(run.fill == 0, pending);
    }
  }
}

}  // namespace
}  // namespace vormakel::converter
