// The converter's input and output meeting every kind of file-system failure,
// through the fake file system: where the run fails, and what OutFile holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/places.h"
#include "converter/record_copy.h"
#include "converter/text_input.h"
#include "converter/text_output.h"
#include "platform/break_flag.h"
#include "testsupport/fake_file_system.h"
#include "testsupport/file_test.h"

namespace vormakel::converter {
namespace {

using platform::FileError;
using testsupport::FakeFileSystem;
using Op = FakeFileSystem::Op;
using Kind = FakeFileSystem::Kind;

constexpr std::size_t kBlock = 512;
constexpr int kRecords = 100;

// Records of three fields whose lines run on from one record to the next, so
// that a block written to a wrong place shows: "r000a,r000b,r000c" and on.
std::string Field(int record, char which) {
  std::string text = "r000" + std::string(1, which);
  text[1] = static_cast<char>('0' + record / 100);
  text[2] = static_cast<char>('0' + record / 10 % 10);
  text[3] = static_cast<char>('0' + record % 10);
  return text;
}

std::string Input() {
  std::string bytes;
  for (int r = 0; r < kRecords; ++r) {
    bytes += Field(r, 'a') + "," + Field(r, 'b') + "," + Field(r, 'c') + "\r\n";
  }
  return bytes;
}

// What the copy appends: every field as a line, 7 bytes each.
std::string Lines(int fields) {
  std::string bytes;
  for (int i = 0; i < fields; ++i) {
    bytes += Field(i / 3, static_cast<char>('a' + i % 3)) + "\r\n";
  }
  return bytes;
}

const std::string kOld = "old\r\n";

struct Case {
  const char* label;
  bool out_missing;  // OUT is missing before the run; else it holds kOld
  // Sets up the fake beyond IN holding Input() and OUT.
  std::function<void(FakeFileSystem&)> prepare;
  base::FailureNumber failure;  // kNoFailure: the copy succeeds
  base::Place place;         // where it fails
  std::optional<std::string> out;  // OUT afterwards; nothing: missing
};

const base::Place kNowhere{base::Module::kVormakel, 0};

std::vector<Case> Cases() {
  const std::string all = kOld + Lines(3 * kRecords);
  return {
      {"the copy", false, [](FakeFileSystem&) {}, testsupport::kNoFailure,
       kNowhere, all},
      {"no free handle for InFile", false,
       [](FakeFileSystem& fake) { fake.LimitHandles(0); },
       base::kFileNotFound, kOpenInput, kOld},
      {"no free handle for OutFile", false,
       [](FakeFileSystem& fake) { fake.LimitHandles(1); },
       base::kPathFileAccessError, kOpenOutput, kOld},
      {"no free handle to create OutFile", true,
       [](FakeFileSystem& fake) {
         fake.LimitHandles(1);
       },
       base::kPathFileAccessError, kCreateOutput, std::nullopt},
      {"no room in the directory for OutFile", true,
       [](FakeFileSystem& fake) {
         fake.FillDirectories();
       },
       base::kTooManyFiles, kCreateOutput, std::nullopt},
      {"creating OutFile refused", true,
       [](FakeFileSystem& fake) {
         fake.FillDirectories(FileError::kAccessDenied);
       },
       base::kPathFileAccessError, kCreateOutput, std::nullopt},
      {"OutFile refuses read-write, grants write-only", false,
       [](FakeFileSystem& fake) {
         fake.Find("OUT")->refuse_read_write = FileError::kAccessDenied;
       },
       base::kPathFileAccessError, kOpenOutput, kOld},
      {"OutFile read-write refused by a lock", false,
       [](FakeFileSystem& fake) {
         fake.Find("OUT")->refuse_read_write = FileError::kLockViolation;
       },
       base::kPermissionDenied, kOpenOutput, kOld},
      {"OutFile refused read-write, locked for write-only", false,
       [](FakeFileSystem& fake) {
         fake.Find("OUT")->refuse_read_write = FileError::kAccessDenied;
         fake.FailCall(Op::kOpen, 3, FileError::kLockViolation);
       },
       base::kPermissionDenied, kOpenOutput, kOld},
      {"OutFile read-only", false,
       [](FakeFileSystem& fake) { fake.Find("OUT")->read_only = true; },
       base::kPathFileAccessError, kOpenOutput, kOld},
      {"sharing violation on OutFile", false,
       [](FakeFileSystem& fake) {
         fake.Find("OUT")->refuse_open = FileError::kLockViolation;
       },
       base::kPermissionDenied, kOpenOutput, kOld},
      {"sharing violation on InFile", false,
       [](FakeFileSystem& fake) {
         fake.Find("IN")->refuse_open = FileError::kLockViolation;
       },
       base::kPermissionDenied, kOpenInput, kOld},
      {"disk full in the second block", false,
       [](FakeFileSystem& fake) { fake.FillDiskAfter(kBlock + 100); },
       base::kDiskFull, kWriteBlock, all.substr(0, kOld.size() + kBlock + 100)},
      {"disk full at the final write-back", false,
       [](FakeFileSystem& fake) { fake.FillDiskAfter(4 * kBlock + 10); },
       base::kDiskFull, kWriteBack,
       all.substr(0, kOld.size() + 4 * kBlock + 10)},
      {"refused look-back at OutFile's end", false,
       [](FakeFileSystem& fake) {
         fake.FailCall(Op::kRead, 1, FileError::kIoError);
       },
       base::kDeviceIoError, kLookBack, kOld},
      {"read error in InFile's third block", false,
       [](FakeFileSystem& fake) {
         fake.Find("IN")->read_error_at = 2 * kBlock;
       },
       base::kDeviceIoError, kReadBlock,
       // Records of 19 bytes: 53 lie whole in the first two blocks, and the
       // first two fields of the next; its third ends at the block's end,
       // and what follows it is not known yet.
       kOld + Lines(3 * 53 + 2)},
      {"read error in InFile's third block, told for a whole large read",
       false,
       [](FakeFileSystem& fake) {
         fake.Find("IN")->read_error_at = 2 * kBlock;
         fake.Find("IN")->read_error_whole = true;
       },
       // The failed large reads are made again in blocks of 512 bytes, so
       // the error is met where such blocks meet it, as above.
       base::kDeviceIoError, kReadBlock, kOld + Lines(3 * 53 + 2)},
      {"refused close of OutFile", false,
       [](FakeFileSystem& fake) {
         fake.FailCall(Op::kClose, 1, FileError::kIoError);
       },
       base::kDeviceIoError, kCloseOutput, all},
      {"refused close of InFile", false,
       [](FakeFileSystem& fake) {
         fake.FailCall(Op::kClose, 2, FileError::kIoError);
       },
       base::kDeviceIoError, kCloseInput, all},
  };
}

// Every case ends the same way whether OutFile's file system stores what
// fits of a large write or only its whole pages of 4 KB.
TEST(ConverterFileFailureTest, EachFailureStopsTheRunWhereItIsMet) {
  for (const Case& c : Cases()) {
   for (const std::size_t unit : {std::size_t{0}, std::size_t{4096}}) {
    SCOPED_TRACE(std::string(c.label) + ", large writes stored in units of " +
                 std::to_string(unit));
    FakeFileSystem fake;
    fake.Add("IN", Kind::kFile, Input());
    if (!c.out_missing) fake.Add("OUT", Kind::kFile, kOld);
    fake.StoreLargeWritesInUnits(unit);
    c.prepare(fake);
    const std::optional<base::Failure> failure =
        testsupport::FailureOf([&] { CopyRecords(fake, "IN", "OUT"); });
    testsupport::CloseAllQuietly();

    if (c.failure == testsupport::kNoFailure) {
      EXPECT_FALSE(failure.has_value());
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->number(), c.failure);
      EXPECT_EQ(failure->place().step, c.place.step);
    }
    const FakeFileSystem::Entry* out = fake.Find("OUT");
    EXPECT_EQ(out != nullptr, c.out.has_value());
    if (out && c.out) {
      EXPECT_TRUE(testsupport::SameBytes(out->bytes, *c.out));
    }
    EXPECT_TRUE(testsupport::SameBytes(fake.Find("IN")->bytes, Input()));
    EXPECT_EQ(fake.open_handles(), 0);
   }
  }
}

// A break asked for before a read or a write is acted on first: the read
// takes nothing, the write stores nothing, and the files stay as they are.
TEST(ConverterFileFailureTest, PendingBreakStopsTheNextReadOrWrite) {
  FakeFileSystem fake;
  fake.Add("IN", Kind::kFile, Input());
  fake.Add("OUT", Kind::kFile, kOld);
  TextInput& input = OpenForReading(fake, "IN", kInFileNumber);
  TextOutput& output = OpenForAppending(fake, "OUT", kOutFileNumber);

  // The first read reads a block; the break before the second finds the
  // field already in the buffer.
  const base::String first(ReadFieldView(input));
  EXPECT_EQ(first, Field(0, 'a'));
  platform::RequestBreak();
  EXPECT_THROW(ReadFieldView(input), base::BreakRequest);
  platform::ClearBreak();
  EXPECT_EQ(std::string_view(ReadFieldView(input)), Field(0, 'b'));
  platform::RequestBreak();
  EXPECT_THROW(WriteLine(output, first), base::BreakRequest);
  platform::ClearBreak();
  CloseFile(output);
  CloseFile(input);

  EXPECT_EQ(fake.Find("OUT")->bytes, kOld);
  EXPECT_EQ(fake.open_handles(), 0);
}

// How a run through the fake ended: the failures in the order the end of a
// run reports them (the one that stopped the copy, then those of closing),
// OutFile's bytes, its writes and where it was flushed.
struct Outcome {
  std::vector<std::pair<base::FailureNumber, std::uint16_t>> reports;
  std::string out;
  std::vector<std::size_t> writes;
  std::vector<std::size_t> flushes;
};

Outcome RunCopy(const std::string& input, std::size_t disk_room,
                std::int64_t read_error_at, std::size_t unit) {
  FakeFileSystem fake;
  fake.Add("IN", Kind::kFile, input).read_error_at = read_error_at;
  fake.Add("OUT", Kind::kFile, kOld);
  fake.FillDiskAfter(disk_room);
  fake.StoreLargeWritesInUnits(unit);
  Outcome outcome;
  auto note = [&](const std::optional<base::Failure>& failure) {
    if (failure) {
      outcome.reports.emplace_back(failure->number(), failure->place().step);
    }
    return failure.has_value();
  };
  note(testsupport::FailureOf([&] { CopyRecords(fake, "IN", "OUT"); }));
  while (note(testsupport::FailureOf([] { base::OpenFiles().CloseAll(); }))) {
  }
  const FakeFileSystem::Entry& out = *fake.Find("OUT");
  outcome.out = out.bytes;
  outcome.writes = out.writes;
  outcome.flushes = out.flushes;
  EXPECT_EQ(fake.open_handles(), 0);
  return outcome;
}

// How the same copy ends when every block of 512 bytes is written on its own
// as soon as another byte is to be stored, given how it ends with all the
// room it needs (`unlimited`: the lines it writes and the failure that
// stops it, if any) and the room the disk has. The blocks written while the
// copy ran are all but the last; the first of them that does not fit ends
// the run before anything else. Otherwise the copy's own end comes first,
// and the write-back of the last block may fail behind it.
Outcome EndInBlocks(const Outcome& unlimited, std::size_t room) {
  const std::string lines = unlimited.out.substr(kOld.size());
  const std::size_t written =
      lines.empty() ? 0 : (lines.size() - 1) / kBlock * kBlock;
  Outcome outcome;
  if (room < written) {
    outcome.reports = {{base::kDiskFull, kWriteBlock.step}};
  } else {
    outcome.reports = unlimited.reports;
    if (room < lines.size()) {
      outcome.reports.emplace_back(base::kDiskFull, kWriteBack.step);
    }
  }
  outcome.out = kOld + lines.substr(0, std::min(room, lines.size()));
  return outcome;
}

// Records of three fields of odd lengths, so that lines, blocks and batches
// end everywhere against each other: about 200 KB of lines in all.
std::string LargeInput() {
  std::string bytes;
  for (int r = 0; r < 3000; ++r) {
    for (int f = 0; f < 3; ++f) {
      const int length = 1 + (r * 7 + f * 13) % 41;
      bytes += std::string(static_cast<std::size_t>(length),
                           static_cast<char>('a' + (r + f) % 26));
      bytes += f < 2 ? "," : "\r\n";
    }
  }
  return bytes;
}

// A full disk is met at the same block, with the same reports in the same
// order and the same bytes kept, as writing every block on its own meets it,
// at every fill level of the disk, whether the file system stores what fits
// of a large write or only its whole pages, and whichever way the copy
// ends: at the input's end, at a record cut short ("Input past end of file"
// before the write-back's "Disk full", unless a block written before the
// cut did not fit), or at a read error.
TEST(ConverterFileFailureTest, FullDiskEndsAsBlocksDo) {
  const std::string whole = LargeInput();
  const struct {
    const char* label;
    std::string input;
    std::int64_t read_error_at;
  } endings[] = {
      {"the input's end", whole, -1},
      {"a record cut short", whole + "x,y", -1},
      {"a read error", whole, 70001},
  };
  std::vector<std::size_t> rooms;
  for (std::size_t room = 0; room < 220000; room += 1531) rooms.push_back(room);
  for (std::size_t batches = 1; batches <= 3; ++batches) {
    for (const std::size_t near : {0, 1, 2, 5, 512, 513}) {
      rooms.push_back(batches * TextOutput::kBatchSize + near);
      rooms.push_back(batches * TextOutput::kBatchSize - near);
    }
  }
  for (const auto& ending : endings) {
    const Outcome unlimited =
        RunCopy(ending.input, SIZE_MAX, ending.read_error_at, 0);
    for (const std::size_t unit : {std::size_t{0}, std::size_t{4096}}) {
      for (const std::size_t room : rooms) {
        SCOPED_TRACE(std::string(ending.label) + ", room for " +
                     std::to_string(room) + ", units of " +
                     std::to_string(unit));
        const Outcome run =
            RunCopy(ending.input, room, ending.read_error_at, unit);
        const Outcome expected = EndInBlocks(unlimited, room);
        EXPECT_EQ(run.reports, expected.reports);
        EXPECT_TRUE(testsupport::SameBytes(run.out, expected.out));
        // Blocks of 512 bytes from the first write that stored less on.
        ASSERT_LE(run.flushes.size(), 1U);
        if (!run.flushes.empty()) {
          for (std::size_t i = run.flushes[0]; i < run.writes.size(); ++i) {
            EXPECT_LE(run.writes[i], kBlock);
          }
        }
        // The first room that fails tells it; the others would repeat it.
        if (HasFailure()) return;
      }
    }
  }
}

// Another run that holds OutFile keeps this one off before it has looked at
// or written anything.
TEST(ConverterFileFailureTest, OutFileHeldByAnotherWriterIsRefused) {
  FakeFileSystem fake;
  fake.Add("IN", Kind::kFile, Input());
  fake.Add("OUT", Kind::kFile, kOld);
  platform::ResolvedName out;
  ASSERT_EQ(fake.ResolveHostName("OUT", platform::NewFileName::kAsPassed, &out),
            FileError::kNone);
  platform::FileHandle holder = platform::kNoHandle;
  ASSERT_EQ(fake.OpenExclusive(out, platform::Access::kReadWrite, &holder),
            FileError::kNone);

  const std::optional<base::Failure> failure =
      testsupport::FailureOf([&] { CopyRecords(fake, "IN", "OUT"); });
  testsupport::CloseAllQuietly();

  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number(), base::kPermissionDenied);
  EXPECT_EQ(failure->place().step, kOpenOutput.step);
  EXPECT_EQ(fake.Find("OUT")->bytes, kOld);
  EXPECT_EQ(fake.open_handles(), 1);
  fake.Close(holder);
  // Once the other run has closed it, the file is free again.
  EXPECT_FALSE(testsupport::FailureOf([&] { CopyRecords(fake, "IN", "OUT"); }));
  EXPECT_EQ(fake.open_handles(), 0);
}

// The conditions of a device, met while reading InFile and while writing to
// an OutFile that is a device, which takes its bytes one at a time.
TEST(ConverterFileFailureTest, DeviceConditionsFailTheTransfer) {
  for (const testsupport::DeviceCondition& c :
       testsupport::kDeviceConditions) {
    SCOPED_TRACE(static_cast<int>(c.error));
    {
      FakeFileSystem fake;
      fake.Add("IN", Kind::kFile, Input());
      fake.Add("PRN", Kind::kDevice);
      fake.FailCall(Op::kWrite, 10, c.error);
      const std::optional<base::Failure> failure =
          testsupport::FailureOf([&] { CopyRecords(fake, "IN", "PRN"); });
      testsupport::CloseAllQuietly();
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->number(), c.failure);
      EXPECT_EQ(failure->place().step, kWriteBlock.step);
      EXPECT_EQ(fake.Find("PRN")->taken, Lines(2).substr(0, 9));
      EXPECT_EQ(fake.open_handles(), 0);
    }
    {
      FakeFileSystem fake;
      fake.Add("IN", Kind::kFile, Input());
      fake.Add("OUT", Kind::kFile, kOld);
      fake.Find("IN")->read_error_at = 2 * kBlock;
      fake.Find("IN")->read_error = c.error;
      const std::optional<base::Failure> failure =
          testsupport::FailureOf([&] { CopyRecords(fake, "IN", "OUT"); });
      testsupport::CloseAllQuietly();
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->number(), c.failure);
      EXPECT_EQ(failure->place().step, kReadBlock.step);
      EXPECT_EQ(fake.open_handles(), 0);
    }
  }
}

}  // namespace
}  // namespace vormakel::converter
