// Tests of opening for appending, the end-mark look-back and line writing.
#include "converter/text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/file_table.h"
#include "converter/places.h"
#include "converter/text_input.h"
#include "testsupport/file_test.h"
#include "testsupport/temp_dir.h"

namespace vormakel::converter {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::FailureNumberOf;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

constexpr char kOutput[] = "OUT.TXT";
constexpr std::size_t kBlock = TextOutput::kBlockSize;
const std::string kMark = "\x1A";  // the end-of-file mark

void AppendLines(const std::string& name,
                 const std::vector<std::string>& lines) {
  TextOutput& output = OpenForAppending(name, 2);
  for (const std::string& line : lines) WriteLine(output, line);
  CloseFile(output);
}

// Makes lines whose bytes run on through '0' to 'z' from one line to the
// next, so that a byte or a block written to the wrong place shows.
class LineMaker {
 public:
  std::string Make(std::size_t size) {
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
      line += next_;
      next_ = next_ == 'z' ? '0' : static_cast<char>(next_ + 1);
    }
    return line;
  }

 private:
  char next_ = '0';
};

// Lines of `length` bytes, each followed by CR LF, and a last shorter one,
// that make `total` bytes in all.
std::vector<std::string> LinesTotalling(std::size_t total, std::size_t length) {
  std::vector<std::string> lines;
  LineMaker maker;
  while (total >= length + 4) {
    lines.push_back(maker.Make(length));
    total -= length + 2;
  }
  lines.push_back(maker.Make(total - 2));
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

struct AppendCase {
  std::string name;
  std::optional<std::string> old;  // no value: the file is missing
  std::vector<std::string> lines;
  std::string expected;
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

std::vector<AppendCase> AppendCases() {
  const std::string h10(10, 'h');
  const std::string t127(127, 't');
  std::vector<AppendCase> cases = {
      {"MissingFileCreatedEmpty", std::nullopt, {}, ""},
      {"MissingFileGetsTheLines", std::nullopt, {"a", "b"}, "a\r\nb\r\n"},
      {"EmptyFileStaysEmpty", "", {}, ""},
      {"EmptyFileGetsTheLines", "", {"a"}, "a\r\n"},
      {"OldContentStaysWithoutLines", "old\r\n", {}, "old\r\n"},
      {"NewLinesFollowTheOldContent",
       "old\r\n",
       {"new", "more"},
       "old\r\nnew\r\nmore\r\n"},
      {"OldContentWithoutLineEnd", "old", {"x"}, "oldx\r\n"},
      {"EmptyTextGivesALineEnd", std::nullopt, {"", ""}, "\r\n\r\n"},
      {"TextBytesWrittenUnchanged",
       std::nullopt,
       {"a" + kMark + "b\r\nc\n\0"s},
       "a" + kMark + "b\r\nc\n\0\r\n"s},
      // The end mark.
      {"EndMarkLastByteOverwritten", "old\r\n\x1A", {"x"}, "old\r\nx\r\n"},
      {"EndMarkStaysWithoutLines", "old\x1A", {}, "old\x1A"},
      {"EndMarkAsOnlyByte", "\x1A", {"x"}, "x\r\n"},
      {"BytesBehindTheMarkBeyondTheNewText",
       "ab" + kMark + "0123456789",
       {"x"},
       "abx\r\n23456789"},
      {"BytesBehindTheMarkAllOverwritten",
       "ab" + kMark + "cd",
       {"xyz"},
       "abxyz\r\n"},
      {"FirstMarkCounts", "a" + kMark + "b" + kMark + "cd", {"x"}, "ax\r\ncd"},
      {"MarkExactly128BeforeTheEnd",
       h10 + kMark + t127,
       {"x"},
       h10 + "x\r\n" + t127.substr(2)},
      {"Mark129BeforeTheEndNotSeen",
       h10 + kMark + t127 + "t",
       {"x"},
       h10 + kMark + t127 + "tx\r\n"},
      {"MarkFirstOfA128ByteFile",
       kMark + t127,
       {"x"},
       "x\r\n" + t127.substr(2)},
      {"MarkFirstOfA129ByteFileNotSeen",
       kMark + t127 + "t",
       {"x"},
       kMark + t127 + "tx\r\n"},
      {"MarkNearTheEndOfALongFile",
       std::string(1000, 'o') + kMark + std::string(50, 't'),
       {"x"},
       std::string(1000, 'o') + "x\r\n" + std::string(48, 't')},
      {"MarkFarBackAndNearTheEnd",
       "a" + kMark + std::string(200, 'o') + kMark + "b",
       {"x"},
       "a" + kMark + std::string(200, 'o') + "x\r\n"},
  };
  // Lines of every length from none to beyond the short copies, each byte
  // its own, so that a byte copied from or to a wrong place shows.
  {
    std::vector<std::string> lines;
    LineMaker maker;
    for (std::size_t length = 0; length <= 70; ++length) {
      lines.push_back(maker.Make(length));
    }
    cases.push_back({"LinesOfEveryLength", std::nullopt, lines, Joined(lines)});
  }
  // Lines that fill the 512-byte buffer more than once give the same bytes
  // as if they were written at once, behind old content or over an end mark.
  for (const std::size_t total : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock,
                                  2 * kBlock + 1, 3 * kBlock + 7}) {
    for (const std::size_t length : {std::size_t{5}, std::size_t{200}, total}) {
      const std::vector<std::string> lines = LinesTotalling(total, length);
      const std::string suffix =
          std::to_string(total) + "BytesInLinesOf" + std::to_string(length);
      cases.push_back({"New" + suffix, std::nullopt, lines, Joined(lines)});
      cases.push_back({"Old" + suffix, std::string(100, 'o'), lines,
                       std::string(100, 'o') + Joined(lines)});
      cases.push_back({"Mark" + suffix, "old" + kMark + std::string(100, 'r'),
                       lines, "old" + Joined(lines)});
    }
  }
  return cases;
}

class AppendTest : public testsupport::FileTest,
                   public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendTest, FileHoldsOldContentAndNewLines) {
  const AppendCase& c = GetParam();
  if (c.old) WriteBytes(kOutput, *c.old);

  AppendLines(kOutput, c.lines);

  ASSERT_TRUE(testsupport::Exists(kOutput));
  const std::string bytes = ReadBytes(kOutput);
  EXPECT_EQ(bytes.size(), c.expected.size());
  EXPECT_EQ(bytes, c.expected);
  // The file never becomes shorter.
  if (c.old) {
    EXPECT_GE(bytes.size(), c.old->size());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AppendTest, ::testing::ValuesIn(AppendCases()),
                         [](const auto& info) { return info.param.name; });

using TextOutputTest = testsupport::FileTest;

constexpr std::size_t kBatch = TextOutput::kBatchSize;
using testsupport::FakeFileSystem;
using Sizes = std::vector<std::size_t>;

Sizes operator+(Sizes a, const Sizes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A full buffer reaches the file only when another byte is to be stored; the
// rest waits for the close. A regular file's buffer is a batch, whose room
// is reserved; where the file system keeps no reservations, or has no room
// for one, a block.
class OutputWritesTest : public testsupport::FakeFileTest {
 protected:
  // Writes `total` bytes in lines of 30 to OUT and returns the sizes of the
  // writes it took before the close.
  std::vector<std::size_t> WritesBeforeTheClose(std::size_t total) {
    const std::vector<std::string> lines = LinesTotalling(total, 30);
    TextOutput& output = OpenForAppending("OUT", 2);
    for (const std::string& line : lines) WriteLine(output, line);
    const FakeFileSystem::Entry& out = *fake_.Find("OUT");
    std::vector<std::size_t> writes = out.writes;
    CloseFile(output);
    EXPECT_EQ(out.taken + out.bytes, Joined(lines));
    return writes;
  }
};


TEST_F(OutputWritesTest, FileInBatches) {
  const struct {
    std::size_t total;
    Sizes before_close;
  } cases[] = {
      {kBatch - 1, {}},
      {kBatch, {}},
      {kBatch + 1, {kBatch}},
      {2 * kBatch + 1, {kBatch, kBatch}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " bytes");
    fake_.Add("OUT");
    EXPECT_EQ(WritesBeforeTheClose(c.total), c.before_close);
    EXPECT_EQ(fake_.Find("OUT")->on_disk(), c.total);
  }
}

TEST_F(OutputWritesTest, BlocksWhereNoRoomIsReserved) {
  const struct {
    const char* label;
    FakeFileSystem::Kind kind;
    bool reservations;
  } cases[] = {
      {"a file system without reservations", FakeFileSystem::Kind::kFile,
       false},
      {"a pipe", FakeFileSystem::Kind::kStream, true},
      {"the null device", FakeFileSystem::Kind::kNullDevice, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeFileSystem fake;
    testsupport::UseFileSystem use(fake);
    fake.Add("OUT", c.kind);
    if (!c.reservations) fake.KeepNoReservations();
    const std::vector<std::string> lines = LinesTotalling(2 * kBatch + 1, 30);
    TextOutput& output = OpenForAppending("OUT", 2);
    for (const std::string& line : lines) WriteLine(output, line);
    CloseFile(output);
    const FakeFileSystem::Entry& out = *fake.Find("OUT");
    EXPECT_EQ(out.taken + out.bytes, Joined(lines));
    EXPECT_EQ(out.writes, Sizes(2 * kBatch / kBlock, kBlock) + Sizes{1});
    // A file system that refused once is not asked again.
    EXPECT_LE(fake.calls(FakeFileSystem::Op::kReserve), 1);
  }
}

// Where the disk has no room for the next batch, that batch goes out block
// by block, and the block that does not fit fails as it is written. The
// batch after it asks again.
TEST_F(OutputWritesTest, BatchWithoutRoomGoesOutInBlocks) {
  fake_.Add("OUT");
  fake_.FillDiskAfter(kBatch + 100);
  LineMaker maker;
  std::string written;
  TextOutput& output = OpenForAppending("OUT", 2);
  auto write = [&](std::size_t total) {
    while (total > 0) {
      const std::string line = maker.Make(std::min<std::size_t>(total, 30) - 2);
      written += line + "\r\n";
      total -= line.size() + 2;
      WriteLine(output, line);
    }
  };
  write(kBatch + 2);
  EXPECT_EQ(fake_.Find("OUT")->writes, Sizes{kBatch});
  EXPECT_EQ(fake_.calls(FakeFileSystem::Op::kReserve), 2);
  // Room comes free: the batch without room still goes out in blocks, the
  // next one is reserved again.
  fake_.FillDiskAfter(SIZE_MAX);
  write(kBatch);
  EXPECT_EQ(fake_.Find("OUT")->writes, Sizes{kBatch} + Sizes(128, kBlock));
  EXPECT_EQ(fake_.calls(FakeFileSystem::Op::kReserve), 3);
  CloseFile(output);
  EXPECT_EQ(fake_.Find("OUT")->bytes, written);

  fake_.Add("OUT");
  fake_.FillDiskAfter(kBatch + 100);
  TextOutput& full = OpenForAppending("OUT", 2);
  const std::optional<base::Failure> failure = testsupport::FailureOf([&] {
    for (const std::string& line : LinesTotalling(kBatch + 600, 30)) {
      WriteLine(full, line);
    }
  });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number(), base::kDiskFull);
  EXPECT_EQ(failure->place().step, kWriteBlock.step);
  EXPECT_EQ(fake_.Find("OUT")->writes, (Sizes{kBatch, kBlock}));
  EXPECT_EQ(fake_.Find("OUT")->bytes,
            Joined(LinesTotalling(kBatch + 600, 30)).substr(0, kBatch + 100));
  EXPECT_EQ(fake_.Find("OUT")->on_disk(), kBatch + 100);
}

// Whatever lets the file go gives back the room reserved beyond its end.
TEST_F(OutputWritesTest, ReservedRoomGivenBack) {
  const struct {
    const char* label;
    std::function<void(TextOutput&)> end;
  } cases[] = {
      {"the close", [](TextOutput& output) { CloseFile(output); }},
      {"a failed write",
       [this](TextOutput& output) {
         fake_.FailCall(FakeFileSystem::Op::kWrite, 1,
                        platform::FileError::kIoError);
         EXPECT_EQ(FailureNumberOf([&] { CloseFile(output); }),
                   base::kDeviceIoError);
       }},
      {"a refused close",
       [this](TextOutput& output) {
         fake_.FailCall(FakeFileSystem::Op::kClose, 1,
                        platform::FileError::kIoError);
         EXPECT_EQ(FailureNumberOf([&] { CloseFile(output); }),
                   base::kDeviceIoError);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_.Add("OUT", FakeFileSystem::Kind::kFile, "old");
    TextOutput& output = OpenForAppending("OUT", 2);
    WriteLine(output, "new");
    EXPECT_EQ(fake_.Find("OUT")->on_disk(), 3 + kBatch);
    c.end(output);
    testsupport::CloseAllQuietly();
    EXPECT_EQ(fake_.Find("OUT")->on_disk(), fake_.Find("OUT")->bytes.size());
  }
}

TEST_F(TextOutputTest, ClosingFreesTheNumber) {
  TextOutput& output = OpenForAppending(kOutput, 2);
  EXPECT_TRUE(base::OpenFiles().IsOpen(2));
  CloseFile(output);
  EXPECT_FALSE(base::OpenFiles().IsOpen(2));
}

TEST_F(TextOutputTest, CloseAllWritesThePendingBytes) {
  TextOutput& output = OpenForAppending(kOutput, 2);
  WriteLine(output, "pending");
  base::OpenFiles().CloseAll();
  EXPECT_EQ(ReadBytes(kOutput), "pending\r\n");
}

// The input file, "X", is open as file number 1 while OutFile names it
// another way.
class SameFileTest : public testsupport::FileTest {
 protected:
  static constexpr char kContent[] = "keep,this\r\n\x1A";

  void SetUp() override {
    WriteBytes("X", kContent);
    fs::create_hard_link("X", "HARD");
    // Not every host's library makes symbolic links (a Windows build's does
    // not); the cases through a link are then left to that host.
    std::error_code error;
    fs::create_symlink("X", "LINK", error);
    has_link_ = !error;
    if (!has_link_) {
      std::printf("left to the host itself: names through a symbolic link "
                  "(%s)\n", error.message().c_str());
    }
  }

  bool has_link_ = false;
};

TEST_F(SameFileTest, OtherSpellingOfAnOpenFileFailsAndChangesNothing) {
  const std::string full = fs::current_path().string() + "/X";
  for (const std::string& name :
       {"./x"s, ".\\x"s, "x"s, "./X"s, full,
        "../" + fs::current_path().filename().string() + "/x", "LINK"s, "link"s,
        "HARD"s, "./hard"s}) {
    if (!has_link_ && (name == "LINK" || name == "link")) continue;
    SCOPED_TRACE(name);
    TextInput& input = OpenForReading("X", 1);

    EXPECT_EQ(FailureNumberOf([&] { OpenForAppending(name, 2); }),
              base::kFileAlreadyOpen);

    EXPECT_FALSE(base::OpenFiles().IsOpen(2));
    EXPECT_EQ(ReadFieldView(input), "keep");
    CloseFile(input);
    EXPECT_EQ(ReadBytes("X"), kContent);
  }
}

TEST_F(SameFileTest, SameFileIsFreeOnceTheInputIsClosed) {
  TextInput& input = OpenForReading("X", 1);
  CloseFile(input);

  AppendLines("./x", {"new"});

  EXPECT_EQ(ReadBytes("X"), "keep,this\r\nnew\r\n");
}

using OpenForAppendingTest = testsupport::FileTest;

TEST_F(OpenForAppendingTest, MissingDirectoryFailsAndCreatesNothing) {
  EXPECT_EQ(FailureNumberOf([] { OpenForAppending("NODIR/OUT.TXT", 2); }),
            base::kPathNotFound);
  EXPECT_EQ(FailureNumberOf([] { OpenForAppending("NODIR\\OUT.TXT", 2); }),
            base::kPathNotFound);
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(OpenForAppendingTest, DirectoryAsNameFails) {
  fs::create_directory("DIR");
  EXPECT_EQ(FailureNumberOf([] { OpenForAppending("DIR", 2); }),
            base::kPathFileAccessError);
  EXPECT_TRUE(fs::is_directory("DIR"));
}

// A file that nobody may write counts as read-only, for root as well.
TEST_F(OpenForAppendingTest, ReadOnlyFileFailsAndStaysUnchanged) {
  WriteBytes(kOutput, "old\x1A");
  ASSERT_EQ(::chmod(kOutput, 0444), 0);

  EXPECT_EQ(FailureNumberOf([] { OpenForAppending(kOutput, 2); }),
            base::kPathFileAccessError);

  EXPECT_EQ(ReadBytes(kOutput), "old\x1A");
}

TEST_F(OpenForAppendingTest, NamesThatTakeNoOutputFail) {
  struct {
    std::string name;
    int failure;
  } const cases[] = {
      {"A*B", base::kBadFileName},       {"A?B", base::kBadFileName},
      {"A\"B", base::kBadFileName},      {"A+B", base::kBadFileName},
      {"A,B", base::kBadFileName},       {"A;B", base::kBadFileName},
      {"A<B", base::kBadFileName},       {"A=B", base::kBadFileName},
      {"A>B", base::kBadFileName},       {"A[B", base::kBadFileName},
      {"A]B", base::kBadFileName},       {"A|B", base::kBadFileName},
      {"A\x01", base::kBadFileName},     {"\x1F.TXT", base::kBadFileName},
      {"A\0B"s, base::kBadFileName},     {"AB:C", base::kBadFileName},
      {":AB", base::kBadFileName},       {"", base::kBadFileNameOrNumber},
      {"Q:X", base::kDeviceUnavailable}, {"q:x", base::kDeviceUnavailable},
      {"KYBD:", base::kBadFileMode},     {"kybd:", base::kBadFileMode},
      {"SCRN:", base::kBadFileMode},     {"CONS:", base::kBadFileMode},
      {"LPT1:", base::kBadFileMode},     {"LPT2:", base::kBadFileMode},
      {"LPT3:", base::kBadFileMode},     {"PIPE:", base::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    // A file of that very name, where the host allows one, is not touched.
    bool on_disk = c.name.find('\0') == std::string::npos && !c.name.empty();
    if (on_disk) {
      WriteBytes(c.name, "keep");
      on_disk = ReadBytes(c.name) == "keep";
    }

    EXPECT_EQ(FailureNumberOf([&] { OpenForAppending(c.name, 2); }), c.failure);

    EXPECT_FALSE(base::OpenFiles().IsOpen(2));
    if (on_disk) {
      EXPECT_EQ(ReadBytes(c.name), "keep");
      fs::remove(c.name);
    }
    EXPECT_TRUE(fs::is_empty("."));
  }
}

}  // namespace
}  // namespace vormakel::converter
