// The probe and the block copy meeting every kind of file-system failure,
// through the fake file system.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/file_table.h"
#include "filelib/block_copy.h"
#include "filelib/file_probe.h"
#include "platform/break_flag.h"
#include "testsupport/fake_file_system.h"
#include "testsupport/file_test.h"

namespace vormakel::filelib {
namespace {

using platform::FileError;
using testsupport::FakeFileSystem;
using testsupport::kNoFailure;
using Op = FakeFileSystem::Op;
using Kind = FakeFileSystem::Kind;

// Runs the probe and the block copy against an in-memory file system that a test can tell to
// refuse a given call. The tests build a new fake for each case, make it the default, add the
// entries, and only then arm the failure, because arming often looks an entry up by name. After
// the call they compare the answer or the raised failure with the case, then the entry's bytes.
// The table of open files is shared and outlasts each fake, so the tests also check that no number
// or handle stays taken.
constexpr std::size_t kBlock = 4096;

// Bytes that show a block copied to the wrong place.
std::string Pattern(std::size_t size) {
  // The first term repeats every 256 bytes, and 4096 is a multiple of 256, so alone it would make
  // all full blocks alike. The second term tells them apart: byte 0 is 0, byte 4096 is 16 and byte
  // 8192 is 32.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(i * 7 + i / 251);
  }
  return bytes;
}

// 12388 bytes: three full blocks and a short one of 100, so the copy has to handle a last read
// that does not fill a block.
const std::string kSource = Pattern(3 * kBlock + 100);
// At 21 bytes this is far shorter than one block, so a destination that was written to cannot be
// mistaken for one left alone.
const std::string kOld = "old destination bytes";

TEST(ProbeFileFailureTest, EveryFailureOfTheOpenOrTheCloseIsANo) {
  const struct {
    const char* label;
    std::function<void(FakeFileSystem&)> prepare;
    // The expected answer, -1 for found and 0 for not; FileFound must give the same value after
    // the call.
    std::int16_t found;
  } cases[] = {
      {"a file", [](FakeFileSystem&) {}, -1},
      {"no free handle", [](FakeFileSystem& fake) { fake.LimitHandles(0); }, 0},
      {"sharing violation",
       [](FakeFileSystem& fake) {
         fake.Find("F")->refuse_open = FileError::kLockViolation;
       },
       0},
      {"drive not ready",
       [](FakeFileSystem& fake) {
         // The probe makes a single open, so call 1 is the one that fails. FileExists catches the
         // Failure, sets its flag to 0 and skips the close.
         fake.FailCall(Op::kOpen, 1, FileError::kNotReady);
       },
       0},
      {"unknown condition",
       [](FakeFileSystem& fake) {
         fake.FailCall(Op::kOpen, 1, FileError::kUnknown);
       },
       0},
      {"refused close",
       [](FakeFileSystem& fake) {
         // Here the open succeeds and the flag is still -1 when the close fails; the second catch
         // in FileExists turns it to 0. The number must be free again even so.
         fake.FailCall(Op::kClose, 1, FileError::kIoError);
       },
       0},
      {"a read-only file",
       [](FakeFileSystem& fake) { fake.Find("F")->read_only = true; }, -1},
      {"a file that refuses read-write",
       [](FakeFileSystem& fake) {
         // The probe asks for reading only, so a refusal of read-write access does not change its
         // answer.
         fake.Find("F")->refuse_read_write = FileError::kAccessDenied;
       },
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeFileSystem fake;
    testsupport::UseDefaultFileSystem use(fake);
    fake.Add("F", Kind::kFile, "bytes");
    // Must follow the Add, since several cases dereference what Find("F") returns.
    c.prepare(fake);

    EXPECT_EQ(FileExists("F"), c.found);

    EXPECT_EQ(FileFound(), c.found);
    EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
    EXPECT_EQ(fake.open_handles(), 0);
    EXPECT_EQ(fake.Find("F")->bytes, "bytes");
    EXPECT_EQ(fake.calls(Op::kRead), 0);
  }
}

// A named pipe is only checked: nothing is opened, so nothing its writer
// gives is taken.
TEST(ProbeFileFailureTest, NamedPipeIsCheckedNotOpened) {
  FakeFileSystem fake;
  testsupport::UseDefaultFileSystem use(fake);
  fake.Add("FIFO", Kind::kStream, "bytes");
  // No handle comes back for a pipe, so nothing is entered in the table, yet FileExists still goes
  // on to Close the number. The -1 shows that this close raises no failure.
  EXPECT_EQ(FileExists("FIFO"), -1);
  fake.Find("FIFO")->refuse_open = FileError::kAccessDenied;
  EXPECT_EQ(FileExists("FIFO"), 0);
  EXPECT_EQ(fake.Find("FIFO")->given, 0u);
  EXPECT_EQ(fake.open_handles(), 0);
  EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
}

// A break that interrupts the probe's open is no failure: it passes.
TEST(ProbeFileFailureTest, BreakPassesThrough) {
  FakeFileSystem fake;
  testsupport::UseDefaultFileSystem use(fake);
  fake.Add("F");
  fake.FailCall(Op::kOpen, 1, FileError::kInterrupted);
  // FileExists catches only base::Failure, so the BreakRequest made from the interrupted open
  // leaves it uncaught.
  EXPECT_THROW(FileExists("F"), base::BreakRequest);
  EXPECT_EQ(fake.open_handles(), 0);
}

// A break asked for before a call is acted on before the call does
// anything: nothing is opened, created or written.
TEST(ProbeFileFailureTest, PendingBreakStopsEitherCall) {
  FakeFileSystem fake;
  testsupport::UseDefaultFileSystem use(fake);
  fake.Add("F", Kind::kFile, "bytes");
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"FileExists", [] { FileExists("F"); }},
      {"CopyFileBinary", [] { CopyFileBinary("F", "G"); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    platform::RequestBreak();
    EXPECT_THROW(c.call(), base::BreakRequest);
    // EXPECT_THROW goes on after a mismatch, so this line is reached either way and no request is
    // left pending for the next call or a later test.
    platform::ClearBreak();
    EXPECT_EQ(fake.Find("G"), nullptr);
    EXPECT_EQ(fake.open_handles(), 0);
    EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
  }
}

// The places of the copy's steps, as block_copy.cc numbers them.
constexpr std::uint16_t kOpenSource = 0x0120;
// Which of the two steps fails depends on whether the destination exists: with one handle allowed,
// the source takes it, and an existing DST fails here while a missing one fails at
// kCreateDestination.
constexpr std::uint16_t kOpenDestination = 0x0140;
constexpr std::uint16_t kCreateDestination = 0x0150;
constexpr std::uint16_t kReadBlock = 0x0160;
constexpr std::uint16_t kWriteBlock = 0x0170;
constexpr std::uint16_t kCutBack = 0x0180;
constexpr std::uint16_t kCloseDestination = 0x0190;
constexpr std::uint16_t kCloseSource = 0x01A0;

// One row of the copy's table: how the fake is set up, which failure is expected at which step,
// and what is left behind. In rows that expect success, step is 0 and is not compared.
struct CopyCase {
  const char* label;
  bool destination_missing;  // else it holds kOld
  std::function<void(FakeFileSystem&)> prepare;
  base::FailureNumber failure;  // kNoFailure: the copy returns 0
  std::uint16_t step;    // where it fails
  std::optional<std::string> destination;  // afterwards; nothing: missing
  // Both flags describe the table right after the call, before the test closes what is left.
  bool source_open;      // left open after the failure
  bool destination_open;
};

std::vector<CopyCase> CopyCases() {
  // The probe opens and closes the source first: the source's open is the
  // second open, and the destination's close the second close.
  return {
      {"the copy", false, [](FakeFileSystem&) {}, kNoFailure, 0, kSource,
       false, false},
      {"no free handle for the source", false,
       [](FakeFileSystem& fake) {
         // LimitHandles(0) would not do here, as it would already refuse the probe's open; failing
         // the second open lets the probe pass and stops the copy itself.
         fake.FailCall(Op::kOpen, 2, FileError::kTooManyOpenFiles);
       },
       base::kPathFileAccessError, kOpenSource, kOld, false, false},
      {"no free handle for the destination", false,
       [](FakeFileSystem& fake) { fake.LimitHandles(1); },
       base::kPathFileAccessError, kOpenDestination, kOld, true, false},
      {"no free handle to create the destination", true,
       [](FakeFileSystem& fake) { fake.LimitHandles(1); },
       base::kPathFileAccessError, kCreateDestination, std::nullopt, true,
       false},
      {"no room in the directory for the destination", true,
       [](FakeFileSystem& fake) { fake.FillDirectories(); },
       base::kTooManyFiles, kCreateDestination, std::nullopt, true, false},
      {"creating the destination refused", true,
       [](FakeFileSystem& fake) {
         fake.FillDirectories(FileError::kAccessDenied);
       },
       base::kPathFileAccessError, kCreateDestination, std::nullopt, true,
       false},
      {"destination refuses read-write, grants write-only", false,
       [](FakeFileSystem& fake) {
         // Only read-write access is refused, so the copy still succeeds through a write-only
         // open, and the destination ends up holding the whole source.
         fake.Find("DST")->refuse_read_write = FileError::kAccessDenied;
       },
       kNoFailure, 0, kSource, false, false},
      {"destination refuses read-write by a lock, grants write-only", false,
       [](FakeFileSystem& fake) {
         fake.Find("DST")->refuse_read_write = FileError::kLockViolation;
       },
       kNoFailure, 0, kSource, false, false},
      {"read-only destination, opened for reading only", false,
       [](FakeFileSystem& fake) { fake.Find("DST")->read_only = true; },
       base::kPathFileAccessError, kWriteBlock, kOld, true, false},
      {"sharing violation on the destination", false,
       [](FakeFileSystem& fake) {
         // The same lock error as in the case above, but set on refuse_open, so no kind of access
         // is left to fall back on and the open fails.
         fake.Find("DST")->refuse_open = FileError::kLockViolation;
       },
       base::kPermissionDenied, kOpenDestination, kOld, true, false},
      {"disk full in the second block", true,
       [](FakeFileSystem& fake) { fake.FillDiskAfter(kBlock + 1000); },
       base::kDiskFull, kWriteBlock, kSource.substr(0, kBlock + 1000), true,
       false},
      {"disk full at the last, short block", true,
       [](FakeFileSystem& fake) { fake.FillDiskAfter(3 * kBlock + 50); },
       base::kDiskFull, kWriteBlock, kSource.substr(0, 3 * kBlock + 50), true,
       false},
      {"read error in the third block", false,
       [](FakeFileSystem& fake) {
         // The error sits at byte 8192, after two good blocks. Those have replaced the old 21
         // bytes by then, and both files stay open.
         fake.Find("SRC")->read_error_at = 2 * kBlock;
       },
       base::kDeviceIoError, kReadBlock,
       kSource.substr(0, 2 * kBlock), true, true},
      {"refused cut", false,
       [](FakeFileSystem& fake) {
         // The cut comes after the last block is written, so the destination already holds the
         // full source when it is refused.
         fake.FailCall(Op::kTruncate, 1, FileError::kIoError);
       },
       base::kDeviceIoError, kCutBack, kSource, true, true},
      {"refused close of the destination", false,
       [](FakeFileSystem& fake) {
         // Close 1 is the probe's, close 2 the destination's and close 3 the source's. A failure
         // here therefore leaves the source open, while the destination's number is given up
         // despite the refusal.
         fake.FailCall(Op::kClose, 2, FileError::kIoError);
       },
       base::kDeviceIoError, kCloseDestination, kSource, true, false},
      {"refused close of the source", false,
       [](FakeFileSystem& fake) {
         fake.FailCall(Op::kClose, 3, FileError::kIoError);
       },
       base::kDeviceIoError, kCloseSource, kSource, false, false},
  };
}

TEST(BlockCopyFileFailureTest, EachFailureIsRaisedWhereItIsMet) {
  for (const CopyCase& c : CopyCases()) {
    SCOPED_TRACE(c.label);
    FakeFileSystem fake;
    testsupport::UseDefaultFileSystem use(fake);
    fake.Add("SRC", Kind::kFile, kSource);
    if (!c.destination_missing) fake.Add("DST", Kind::kFile, kOld);
    c.prepare(fake);

    // Starts at a value the copy does not return on success, so a 0 below must have come from the
    // call.
    std::int16_t status = -1;
    const std::optional<base::Failure> failure =
        testsupport::FailureOf([&] { status = CopyFileBinary("SRC", "DST"); });

    if (c.failure == kNoFailure) {
      EXPECT_FALSE(failure.has_value());
      EXPECT_EQ(status, 0);
    } else {
      // An ASSERT, because the lines after it dereference the optional.
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->number(), c.failure);
      EXPECT_EQ(failure->place().module, base::Module::kZumfile);
      EXPECT_EQ(failure->place().step, c.step);
    }
    // The source is under number 1, which the probe has given back, and the destination under 2.
    // This has to be read before CloseAllQuietly empties the table.
    EXPECT_EQ(base::OpenFiles().IsOpen(1), c.source_open);
    EXPECT_EQ(base::OpenFiles().IsOpen(2), c.destination_open);
    // Closes what a failed copy left open, so that the handle count below can be 0 and no entry
    // still refers to this fake when it is destroyed.
    testsupport::CloseAllQuietly();
    const FakeFileSystem::Entry* destination = fake.Find("DST");
    EXPECT_EQ(destination != nullptr, c.destination.has_value());
    if (destination && c.destination) {
      EXPECT_EQ(destination->bytes.size(), c.destination->size());
      // Compared inside EXPECT_TRUE so that a mismatch does not print kilobytes of binary data;
      // the size check above gives the readable hint.
      EXPECT_TRUE(destination->bytes == *c.destination);
    }
    EXPECT_TRUE(fake.Find("SRC")->bytes == kSource);
    EXPECT_EQ(fake.open_handles(), 0);
  }
}

// A device as the destination takes the blocks; each of its conditions
// fails the write with its own failure, and a device is never cut back.
TEST(BlockCopyFileFailureTest, DeviceConditionsFailTheWrite) {
  for (const testsupport::DeviceCondition& c :
       testsupport::kDeviceConditions) {
    SCOPED_TRACE(static_cast<int>(c.error));
    FakeFileSystem fake;
    testsupport::UseDefaultFileSystem use(fake);
    fake.Add("SRC", Kind::kFile, kSource);
    fake.Add("PRN", Kind::kDevice);
    // The first write passes and the second fails, so the device must have taken exactly the first
    // 4096 bytes.
    fake.FailCall(Op::kWrite, 2, c.error);

    const std::optional<base::Failure> failure =
        testsupport::FailureOf([] { CopyFileBinary("SRC", "PRN"); });

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number(), c.failure);
    EXPECT_EQ(failure->place().step, kWriteBlock);
    EXPECT_TRUE(fake.Find("PRN")->taken == kSource.substr(0, kBlock));
    testsupport::CloseAllQuietly();
    EXPECT_EQ(fake.open_handles(), 0);
  }
  FakeFileSystem fake;
  testsupport::UseDefaultFileSystem use(fake);
  fake.Add("SRC", Kind::kFile, kSource);
  EXPECT_EQ(CopyFileBinary("SRC", "NUL"), 0);
  EXPECT_TRUE(fake.Find("NUL")->taken == kSource);
  // A copy to a file ends with a cut, as the refused cut case shows; for a device that call must
  // not be made at all.
  EXPECT_EQ(fake.calls(Op::kTruncate), 0);
}

}  // namespace
}  // namespace vormakel::filelib
