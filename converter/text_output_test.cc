// Tests of opening for appending, the end-mark look-back and line writing.
#include "converter/text_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/failure.h"
#include "base/file_table.h"
#include "base/places.h"
#include "converter/text_input.h"
#include "platform/file_name.h"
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
  TextOutput& output = OpenForAppending(platform::HostFileSystem(), name, 2);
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
  EXPECT_TRUE(testsupport::SameBytes(bytes, c.expected));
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
// rest waits for the close. A regular file's buffer is a batch; a pipe's and
// the null device's a block.
class OutputWritesTest : public testsupport::FakeFileTest {
 protected:
  // Writes `lines` to OUT and returns the sizes of the writes it took
  // before the close.
  Sizes WritesBeforeTheClose(const std::vector<std::string>& lines,
                             FakeFileSystem& fake) {
    TextOutput& output = OpenForAppending(fake, "OUT", 2);
    for (const std::string& line : lines) WriteLine(output, line);
    const FakeFileSystem::Entry& out = *fake.Find("OUT");
    Sizes writes = out.writes;
    CloseFile(output);
    EXPECT_TRUE(testsupport::SameBytes(out.taken + out.bytes, Joined(lines)));
    return writes;
  }
};

TEST_F(OutputWritesTest, PipeAndNullDeviceInBlocks) {
  for (const FakeFileSystem::Kind kind :
       {FakeFileSystem::Kind::kStream, FakeFileSystem::Kind::kNullDevice}) {
    SCOPED_TRACE(static_cast<int>(kind));
    FakeFileSystem fake;
    fake.Add("OUT", kind);
    const std::vector<std::string> lines = LinesTotalling(2 * kBlock + 1, 30);
    EXPECT_EQ(WritesBeforeTheClose(lines, fake), Sizes(2, kBlock));
    EXPECT_EQ(fake.Find("OUT")->writes, Sizes(2, kBlock) + Sizes{1});
  }
}

// How writing in blocks of 512 bytes, from the writing position, ends when
// `lines` are written and the disk takes `room` more bytes: the failure
// and its step (0 for none) and the bytes stored of the lines.
struct BlocksEnd {
  base::FailureNumber failure = testsupport::kNoFailure;
  std::uint16_t step = 0;
  std::size_t stored = 0;
};

BlocksEnd EndInBlocks(std::size_t lines, std::size_t room) {
  if (room >= lines) return {testsupport::kNoFailure, 0, lines};
  // The block that does not fit is written while lines still come, or at
  // the close when it is the last.
  const bool last = room / kBlock == (lines - 1) / kBlock;
  return {base::kDiskFull, last ? kWriteBack.step : kWriteBlock.step, room};
}

// A batch that the disk does not take whole goes on in blocks of 512 bytes,
// from the writing position at opening, after a flush of what it stored:
// the block that does not fit fails as writing in blocks would fail it, and
// the same bytes stay. At every fill level, with writes that store what
// fits and with writes that store only whole pages of 4 KB, and behind old
// content whose end mark puts the writing position off a block's start.
TEST_F(OutputWritesTest, FullDiskMetInBlocks) {
  const std::string old = "old" + kMark + std::string(100, 'r');
  const std::size_t behind = 101;  // old bytes overwritten without room
  const std::vector<std::string> lines = LinesTotalling(3 * kBatch + 700, 30);
  const std::string joined = Joined(lines);
  std::vector<std::size_t> rooms;
  for (std::size_t room = 0; room < joined.size() + 600; room += 997) {
    rooms.push_back(room);
  }
  for (std::size_t batch = 1; batch <= 3; ++batch) {
    for (const std::size_t near : {0, 1, 101, 102, 511, 512, 513, 4096}) {
      rooms.push_back(batch * kBatch + near);
      rooms.push_back(batch * kBatch - near);
    }
  }
  for (const std::size_t unit : {std::size_t{0}, std::size_t{4096}}) {
    for (const std::size_t room : rooms) {
      SCOPED_TRACE("unit " + std::to_string(unit) + ", room " +
                   std::to_string(room));
      FakeFileSystem fake;
      fake.Add("OUT", FakeFileSystem::Kind::kFile, old);
      fake.FillDiskAfter(room);
      fake.StoreLargeWritesInUnits(unit);
      const std::optional<base::Failure> failure = testsupport::FailureOf([&] {
        TextOutput& output = OpenForAppending(fake, "OUT", 2);
        for (const std::string& line : lines) WriteLine(output, line);
        CloseFile(output);
      });
      testsupport::CloseAllQuietly();

      const BlocksEnd expected = EndInBlocks(joined.size(), room + behind);
      EXPECT_EQ(failure ? failure->number() : testsupport::kNoFailure,
                expected.failure);
      EXPECT_EQ(failure ? failure->place().step : 0, expected.step);
      const FakeFileSystem::Entry& out = *fake.Find("OUT");
      EXPECT_TRUE(testsupport::SameBytes(
          out.bytes, "old" + joined.substr(0, expected.stored)));
      EXPECT_EQ(fake.open_handles(), 0);
      // Every write before the blocks is larger than a block (the last
      // batch holds 700 bytes), so the first that stores less is flushed
      // after, once; blocks from then on.
      ASSERT_EQ(out.flushes.size(),
                expected.failure == testsupport::kNoFailure ? 0U : 1U);
      for (std::size_t i = out.flushes.empty() ? out.writes.size()
                                               : out.flushes[0];
           i < out.writes.size(); ++i) {
        EXPECT_LE(out.writes[i], kBlock);
        if (i + 1 < out.writes.size()) {
          EXPECT_EQ(out.writes[i], kBlock);
        }
      }
      // The first room that fails tells it; the others would repeat it.
      if (HasFailure()) return;
    }
  }
}

// A batch that the disk stores only in part, or refuses for want of room,
// is flushed to the disk before anything else is done with the file: the
// seek back to the block it did not store whole and the writes in blocks
// come after the flush, so that a file system that allocates late meets the
// full disk with the blocks, not behind them.
TEST_F(OutputWritesTest, ShortBatchFlushedBeforeTheBlocks) {
  using Op = FakeFileSystem::Op;
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "batch refused" : "batch stored in part");
    FakeFileSystem fake;
    fake.Add("OUT");
    if (refused) {
      fake.FailCall(Op::kWrite, 1, platform::FileError::kNoSpace);
    } else {
      fake.FillDiskAfter(kBatch / 2 + 100);
    }
    (void)testsupport::FailureOf([&] {
      TextOutput& output = OpenForAppending(fake, "OUT", 2);
      for (const std::string& line : LinesTotalling(kBatch + 1, 30)) {
        WriteLine(output, line);
      }
      CloseFile(output);
    });
    testsupport::CloseAllQuietly();
    const std::vector<Op>& calls = fake.Find("OUT")->calls;
    const auto batch = std::find(calls.begin(), calls.end(), Op::kWrite);
    ASSERT_GE(calls.end() - batch, 4);
    EXPECT_EQ(std::vector<Op>(batch, batch + 4),
              (std::vector<Op>{Op::kWrite, Op::kFlush, Op::kSeek, Op::kWrite}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Op::kFlush), 1);
  }
}

// A batch refused for want of room goes on in blocks too, and when they are
// taken the file stays in blocks; a refused flush is not told.
TEST_F(OutputWritesTest, BatchRefusedForRoomGoesOnInBlocks) {
  for (const bool flush_refused : {false, true}) {
    SCOPED_TRACE(flush_refused ? "flush refused" : "flushed");
    FakeFileSystem fake;
    fake.Add("OUT");
    fake.FailCall(FakeFileSystem::Op::kWrite, 2, platform::FileError::kNoSpace);
    if (flush_refused) {
      fake.FailCall(FakeFileSystem::Op::kFlush, 1,
                    platform::FileError::kIoError);
    }
    const std::vector<std::string> lines = LinesTotalling(3 * kBatch + 1, 30);
    // (The refused write is not among the writes taken.)
    const Sizes expected = Sizes{kBatch} + Sizes(2 * kBatch / kBlock, kBlock);
    EXPECT_EQ(WritesBeforeTheClose(lines, fake), expected);
    const FakeFileSystem::Entry& out = *fake.Find("OUT");
    EXPECT_EQ(out.writes.back(), 1U);
    EXPECT_EQ(out.flushes, flush_refused ? Sizes{} : Sizes{1});
    EXPECT_EQ(fake.calls(FakeFileSystem::Op::kFlush), 1);
  }
}

// A batch refused for any other reason fails as the write of its first
// block, where writing in blocks would have met the refusal, even when the
// device would take the blocks after it: nothing of the batch is stored,
// and the blocks are not tried. The last batch, written at the close, fails
// there as a block written before the write-back; one of a single block
// fails at the write-back.
TEST_F(OutputWritesTest, BatchRefusedOtherwiseFailsAtItsFirstBlock) {
  const struct {
    std::size_t total;
    int refused_write;
    std::size_t stored;
    base::Place place;
  } cases[] = {
      {3 * kBatch + 1, 1, 0, kWriteBlock},
      {3 * kBatch + 1, 2, kBatch, kWriteBlock},
      {kBatch + 700, 2, kBatch, kWriteBlock},
      {kBatch + 300, 2, kBatch, kWriteBack},
  };
  for (const testsupport::DeviceCondition& condition :
       testsupport::kDeviceConditions) {
    const platform::FileError error = condition.error;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(error)) + ": " +
                   std::to_string(c.total) + " bytes, write " +
                   std::to_string(c.refused_write));
      FakeFileSystem fake;
      fake.Add("OUT", FakeFileSystem::Kind::kFile, "old");
      fake.FailCall(FakeFileSystem::Op::kWrite, c.refused_write, error);
      const std::vector<std::string> lines = LinesTotalling(c.total, 30);
      const std::optional<base::Failure> failure =
          testsupport::FailureOf([&] {
            TextOutput& output = OpenForAppending(fake, "OUT", 2);
            for (const std::string& line : lines) WriteLine(output, line);
            CloseFile(output);
          });
      testsupport::CloseAllQuietly();
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->number(), condition.failure);
      EXPECT_EQ(failure->place().step, c.place.step);
      const FakeFileSystem::Entry& out = *fake.Find("OUT");
      EXPECT_TRUE(testsupport::SameBytes(
          out.bytes, "old" + Joined(lines).substr(0, c.stored)));
      EXPECT_TRUE(out.flushes.empty());
      EXPECT_EQ(fake.open_handles(), 0);
    }
  }
}

// Writing the filled blocks leaves the block still being filled, as writing
// in blocks would have, and the close writes it; what the batches wrote
// already stays as it is.
TEST_F(OutputWritesTest, FilledBlocksWrittenUpToTheLast) {
  const struct {
    std::size_t total;
    Sizes filled;
  } cases[] = {
      {0, {}},
      {2, {}},
      {kBlock, {}},
      {kBlock + 1, {kBlock}},
      {2 * kBlock, {kBlock}},
      {2 * kBlock + 1, {2 * kBlock}},
      {kBatch + 5, {kBatch}},
      {kBatch + 2 * kBlock + 1, {kBatch, 2 * kBlock}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " bytes");
    fake_.Add("OUT");
    const std::vector<std::string> lines =
        c.total == 0 ? std::vector<std::string>{} : LinesTotalling(c.total, 30);
    TextOutput& output = OpenForAppending(fake_, "OUT", 2);
    for (const std::string& line : lines) WriteLine(output, line);
    output.WriteFilledBlocks();
    const FakeFileSystem::Entry& out = *fake_.Find("OUT");
    EXPECT_EQ(out.writes, c.filled);
    CloseFile(output);
    EXPECT_TRUE(testsupport::SameBytes(out.bytes, Joined(lines)));
  }
}

// OutFile locked by another writer (another run) is refused before it is
// read or written, and the opening leaves no descriptor open (checked after
// every case).
TEST_F(TextOutputTest, LockedOutFileRefusedWithNothingLeftOpen) {
  WriteBytes(kOutput, "old");
  platform::FileSystem& host = platform::HostFileSystem();
  platform::ResolvedName name;
  ASSERT_EQ(platform::ResolveName(host, kOutput, &name),
            platform::FileError::kNone);
  platform::FileHandle other = platform::kNoHandle;
  ASSERT_EQ(host.OpenExclusive(name, platform::Access::kReadWrite, &other),
            platform::FileError::kNone);
  EXPECT_EQ(FailureNumberOf([] {
              OpenForAppending(platform::HostFileSystem(), kOutput, 2);
            }),
            base::kPermissionDenied);
  EXPECT_EQ(host.Close(other), platform::FileError::kNone);
  EXPECT_EQ(ReadBytes(kOutput), "old");
}

TEST_F(TextOutputTest, ClosingFreesTheNumber) {
  TextOutput& output = OpenForAppending(platform::HostFileSystem(), kOutput, 2);
  EXPECT_TRUE(base::OpenFiles().IsOpen(2));
  CloseFile(output);
  EXPECT_FALSE(base::OpenFiles().IsOpen(2));
}

TEST_F(TextOutputTest, CloseAllWritesThePendingBytes) {
  TextOutput& output = OpenForAppending(platform::HostFileSystem(), kOutput, 2);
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
    TextInput& input = OpenForReading(platform::HostFileSystem(), "X", 1);

    EXPECT_EQ(FailureNumberOf([&] {
                OpenForAppending(platform::HostFileSystem(), name, 2);
              }),
              base::kFileAlreadyOpen);

    EXPECT_FALSE(base::OpenFiles().IsOpen(2));
    EXPECT_EQ(std::string_view(ReadFieldView(input)), "keep");
    CloseFile(input);
    EXPECT_EQ(ReadBytes("X"), kContent);
  }
}

TEST_F(SameFileTest, SameFileIsFreeOnceTheInputIsClosed) {
  TextInput& input = OpenForReading(platform::HostFileSystem(), "X", 1);
  CloseFile(input);

  AppendLines("./x", {"new"});

  EXPECT_EQ(ReadBytes("X"), "keep,this\r\nnew\r\n");
}

using OpenForAppendingTest = testsupport::FileTest;

TEST_F(OpenForAppendingTest, MissingDirectoryFailsAndCreatesNothing) {
  EXPECT_EQ(FailureNumberOf([] {
              OpenForAppending(platform::HostFileSystem(), "NODIR/OUT.TXT", 2);
            }),
            base::kPathNotFound);
  EXPECT_EQ(FailureNumberOf([] {
              OpenForAppending(platform::HostFileSystem(), "NODIR\\OUT.TXT", 2);
            }),
            base::kPathNotFound);
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(OpenForAppendingTest, DirectoryAsNameFails) {
  fs::create_directory("DIR");
  EXPECT_EQ(FailureNumberOf(
                [] { OpenForAppending(platform::HostFileSystem(), "DIR", 2); }),
            base::kPathFileAccessError);
  EXPECT_TRUE(fs::is_directory("DIR"));
}

// A file that nobody may write counts as read-only, for root as well.
TEST_F(OpenForAppendingTest, ReadOnlyFileFailsAndStaysUnchanged) {
  WriteBytes(kOutput, "old\x1A");
  ASSERT_EQ(::chmod(kOutput, 0444), 0);

  EXPECT_EQ(FailureNumberOf([] {
              OpenForAppending(platform::HostFileSystem(), kOutput, 2);
            }),
            base::kPathFileAccessError);

  EXPECT_EQ(ReadBytes(kOutput), "old\x1A");
}

TEST_F(OpenForAppendingTest, NamesThatTakeNoOutputFail) {
  struct {
    std::string name;
    base::FailureNumber failure;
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

    EXPECT_EQ(FailureNumberOf([&] {
                OpenForAppending(platform::HostFileSystem(), c.name, 2);
              }),
              c.failure);

    EXPECT_FALSE(base::OpenFiles().IsOpen(2));
    if (on_disk) {
      EXPECT_EQ(ReadBytes(c.name), "keep");
      fs::remove(c.name);
    }
    EXPECT_TRUE(fs::is_empty("."));
  }
}

// Only a field's view reaches the copy that reads kViewReadAhead bytes
// whatever the line's size: a plain view, a string or a pointer goes to
// WriteLine(), which reads a text's own bytes only.
template <class View>
concept WritableAsFieldLine = requires(TextOutput& output, View view) {
  WriteFieldLine(output, view);
};
static_assert(WritableAsFieldLine<PaddedView>);
static_assert(!WritableAsFieldLine<std::string_view>);
static_assert(!WritableAsFieldLine<std::string>);
static_assert(!WritableAsFieldLine<const char*>);
static_assert(!std::is_constructible_v<PaddedView, std::string_view>);
static_assert(!std::is_convertible_v<std::string_view, PaddedView>);

using FieldLineTest = testsupport::FakeFileTest;

// Fields of every size up to beyond the read-ahead, from a pipe read in
// blocks of 512 bytes (so that some end a block and lie in the scratch
// string) and from a file: each written through the padded copy gives the
// line that the same bytes give through WriteLine() from a heap block of
// their own size, which is read no further than its end.
TEST_F(FieldLineTest, PaddedCopyWritesTheLinesOfThePlainOne) {
  LineMaker maker;
  std::vector<std::string> values;
  std::string input;
  for (int round = 0; round < 12; ++round) {
    for (std::size_t size = 0; size <= 2 * kViewReadAhead + 3; ++size) {
      values.push_back(maker.Make(size));
      // Every third one quoted; a record's three fields to a line.
      input += values.size() % 3 == 0 ? "\"" + values.back() + "\""
                                      : values.back();
      input += values.size() % 3 == 0 ? "\r\n" : ",";
    }
  }
  std::string expected;
  for (const std::string& value : values) {
    expected += value + "\r\n" + value + "\r\n";
  }
  for (const FakeFileSystem::Kind kind :
       {FakeFileSystem::Kind::kStream, FakeFileSystem::Kind::kFile}) {
    SCOPED_TRACE(kind == FakeFileSystem::Kind::kStream ? "pipe" : "file");
    fake_.Add("IN", kind, input);
    fake_.Add("OUT");
    TextInput& in = OpenForReading(fake_, "IN", 1);
    TextOutput& out = OpenForAppending(fake_, "OUT", 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const PaddedView field = ReadFieldView(in);
      WriteFieldLine(out, field);
      const auto own = std::make_unique<char[]>(field.size());
      std::copy(field.data(), field.data() + field.size(), own.get());
      WriteLine(out, std::string_view(own.get(), field.size()));
    }
    CloseFile(out);
    CloseFile(in);
    EXPECT_EQ(fake_.Find("OUT")->bytes, expected);
  }
}

}  // namespace
}  // namespace vormakel::converter
