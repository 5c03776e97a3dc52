// Tests of the one opening and of the failure each condition of the file
// system means at each step, through the fake file system.
#include "base/file_open.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/file_failures.h"
#include "base/file_table.h"
#include "platform/file_name.h"
#include "testsupport/fake_file_system.h"
#include "testsupport/file_test.h"

namespace vormakel::base {
namespace {

using platform::FileError;
using FE = platform::FileError;
using testsupport::FakeFileSystem;
using Op = FakeFileSystem::Op;

constexpr Place kOpen{Module::kVormakel, 0x7701};
constexpr Place kCreate{Module::kVormakel, 0x7702};
constexpr Place kClose{Module::kVormakel, 0x7703};
constexpr OpenPlaces kPlaces{kOpen, kCreate};

// Outcomes besides a failure number.
constexpr int kOk = -1;   // the open succeeds
constexpr int kBrk = -2;  // the break request is raised

// A file that only closes.
class PlainFile : public OpenFile {
 public:
  explicit PlainFile(OpenedHandle opened) : OpenFile(std::move(opened)) {}
  void Close() override { CloseHandle(kClose); }
};

// What a step came to: a failure number and its place, kOk or kBrk.
struct Outcome {
  int failure;
  std::optional<Place> place;
};

Outcome RunStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return {static_cast<int>(failure.number()), failure.place()};
  } catch (const BreakRequest&) {
    return {kBrk, std::nullopt};
  }
  return {kOk, std::nullopt};
}

// Opens the name and closes it again at once.
void OpenAndClose(platform::FileSystem& file_system, const char* name,
                  OpenPurpose purpose, int number = 1) {
  PlainFile file(OpenNamedFile(file_system, name, number, purpose, kPlaces));
}

// One condition of the file system and what it means, met at each step.
struct Row {
  FileError error;
  int read;       // read: the open for reading fails so
  int append;     // app: the read-write open for appending fails so
  int append_wo;  // a-wo: read-write refused, the write-only try fails so
  int create;     // cre: creating a missing file to append fails so
  int byte;       // byte: the read-write open for byte access fails so
  int byte_wo;    // b-wo: read-write refused, the write-only open fails so
  int byte_create;  // b-cr: creating a missing file for byte access fails so
  int transfer;   // tran: the close (as every transfer) fails so
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << "FileError " << static_cast<int>(row.error);
}

// A missing file at the first open is created, so it opens all the same
// where the purpose creates. A refused read-write open for appending fails
// even when write-only access is granted; for byte access that access is
// taken.
const Row kRows[] = {
    // condition         read  app  a-wo  cre byte b-wo b-cr tran
    {FE::kNotFound,          53,  kOk,   75,   75,  kOk,   53,   75,   53},
    {FE::kPathNotFound,      76,   76,   75,   76,   76,   76,   76,   76},
    {FE::kAccessDenied,      75,   75,   75,   75,  kOk,  kOk,   75,   75},
    {FE::kLockViolation,     70,   70,   70,   70,  kOk,  kOk,   70,   70},
    {FE::kWriteProtected,    70,   70,   70,   70,  kOk,  kOk,   70,   70},
    {FE::kNoDevice,          68,   68,   75,   68,   68,   68,   68,   68},
    {FE::kNotReady,          71,   71,   75,   71,   71,   71,   71,   71},
    {FE::kMediaError,        72,   72,   75,   72,   72,   72,   72,   72},
    {FE::kIoError,           57,   57,   75,   57,   57,   57,   57,   57},
    {FE::kWriteFault,        25,   25,   75,   25,   25,   25,   25,   25},
    {FE::kOutOfPaper,        27,   27,   75,   27,   27,   27,   27,   27},
    {FE::kDeviceTimeout,     24,   24,   75,   24,   24,   24,   24,   24},
    {FE::kNoSpace,           53,   61,   75,   75,   61,   61,   61,   61},
    {FE::kTooManyOpenFiles,   53,   75,   75,   75,   75,   75,   75,   75},
    {FE::kBadName,           53,   64,   75,   75,   64,   64,   64,   64},
    {FE::kEmptyName,         53,   52,   75,   75,   52,   52,   52,   52},
    {FE::kDirectoryFull,     53,   67,   75,   67,   67,   67,   67,   67},
    {FE::kOutOfMemory,       53,    7,   75,   75,    7,    7,    7,    7},
    {FE::kBadPosition,       53,   63,   75,   75,   63,   63,   63,   63},
    {FE::kInterrupted,     kBrk, kBrk,   75, kBrk, kBrk, kBrk, kBrk, kBrk},
    {FE::kUnknown,           57,   57,   75,   57,   57,   57,   57,   57},
};

class FileFailureTableTest : public ::testing::TestWithParam<Row> {
 protected:
  // Runs `step` on a fresh fake holding the file "F" (unless `missing`),
  // prepared by `prepare`, and checks the outcome and that no handle is
  // left open.
  void Expect(const char* label, int expected, std::optional<Place> place,
              bool missing, const std::function<void(FakeFileSystem&)>& prepare,
              const std::function<void(FakeFileSystem&)>& step) {
    SCOPED_TRACE(label);
    FakeFileSystem fake;
    if (!missing) fake.Add("F", FakeFileSystem::Kind::kFile, "bytes");
    prepare(fake);
    const Outcome outcome = RunStep([&] { step(fake); });
    testsupport::CloseAllQuietly();
    EXPECT_EQ(outcome.failure, expected);
    if (expected > 0 && place && outcome.place) {
      EXPECT_EQ(outcome.place->step, place->step);
    }
    EXPECT_EQ(fake.open_handles(), 0) << "handles left open";
  }
};

TEST_P(FileFailureTableTest, EachStepMeetsTheConditionWithItsFailure) {
  const Row& row = GetParam();
  const FileError error = row.error;
  const auto fail_open = [error](FakeFileSystem& fake) {
    fake.FailCall(Op::kOpen, 1, error);
  };
  const auto refuse_then_fail = [error](FakeFileSystem& fake) {
    fake.Find("F")->refuse_read_write = FileError::kAccessDenied;
    fake.FailCall(Op::kOpen, 2, error);
  };
  const auto fail_create = [error](FakeFileSystem& fake) {
    fake.FailCall(Op::kCreate, 1, error);
  };
  Expect("open to read", row.read, kOpen, false, fail_open,
         [](FakeFileSystem& fake) {
           OpenAndClose(fake, "F", OpenPurpose::kRead);
         });
  Expect("open to append", row.append, kOpen, false, fail_open,
         [](FakeFileSystem& fake) {
           OpenAndClose(fake, "F", OpenPurpose::kAppend);
         });
  Expect("write-only try to append", row.append_wo, kOpen, false,
         refuse_then_fail, [](FakeFileSystem& fake) {
           OpenAndClose(fake, "F", OpenPurpose::kAppend);
         });
  Expect("create to append", row.create, kCreate, true, fail_create,
         [](FakeFileSystem& fake) {
           OpenAndClose(fake, "F", OpenPurpose::kAppend);
         });
  Expect("open for byte access", row.byte, kOpen, false, fail_open,
         [](FakeFileSystem& fake) {
           OpenAndClose(fake, "F", OpenPurpose::kByteAccess);
         });
  Expect("write-only open for byte access", row.byte_wo, kOpen, false,
         refuse_then_fail, [](FakeFileSystem& fake) {
           OpenAndClose(fake, "F", OpenPurpose::kByteAccess);
         });
  Expect("create for byte access", row.byte_create, kCreate, true, fail_create,
         [](FakeFileSystem& fake) {
           OpenAndClose(fake, "F", OpenPurpose::kByteAccess);
         });
  Expect(
      "close", row.transfer, kClose, false,
      [error](FakeFileSystem& fake) { fake.FailCall(Op::kClose, 1, error); },
      [](FakeFileSystem& fake) {
        PlainFile file(
            OpenNamedFile(fake, "F", 1, OpenPurpose::kRead, kPlaces));
        file.Close();
      });
}

INSTANTIATE_TEST_SUITE_P(Conditions, FileFailureTableTest,
                         ::testing::ValuesIn(kRows));

TEST(FileFailureTable, EveryConditionHasARowHere) {
  EXPECT_EQ(std::size(kRows), static_cast<std::size_t>(FileError::kUnknown));
}

using OpenNamedFileTest = testsupport::FakeFileTest;

TEST_F(OpenNamedFileTest, NoFreeNumberFailsAsNoFreeHandle) {
  fake_.Add("F");
  EXPECT_EQ(testsupport::FailureNumberOf([this] {
              OpenNamedFile(fake_, "F", 0, OpenPurpose::kRead, kPlaces);
            }),
            kFileNotFound);
  EXPECT_EQ(testsupport::FailureNumberOf([this] {
              OpenNamedFile(fake_, "F", 0, OpenPurpose::kByteAccess, kPlaces);
            }),
            kPathFileAccessError);
  EXPECT_EQ(fake_.calls(Op::kResolve), 0);
}

// A name that fails is met with the open's failure, and no narrower access
// is tried for it: nothing is opened.
TEST_F(OpenNamedFileTest, RefusedNameOpensNothing) {
  fake_.Add("F");
  const struct {
    FileError error;
    FailureNumber read;
    FailureNumber append;
  } cases[] = {
      {FileError::kAccessDenied, kPathFileAccessError, kPathFileAccessError},
      {FileError::kLockViolation, kPermissionDenied, kPermissionDenied},
      {FileError::kPathNotFound, kPathNotFound, kPathNotFound},
      {FileError::kBadName, kFileNotFound, kBadFileName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    fake_.FailCall(Op::kResolve, 1, c.error);
    EXPECT_EQ(testsupport::FailureNumberOf(
                  [this] { OpenAndClose(fake_, "F", OpenPurpose::kRead); }),
              c.read);
    for (const OpenPurpose purpose :
         {OpenPurpose::kAppend, OpenPurpose::kByteAccess}) {
      fake_.FailCall(Op::kResolve, 1, c.error);
      EXPECT_EQ(testsupport::FailureNumberOf(
                    [&] { OpenAndClose(fake_, "F", purpose); }),
                c.append);
    }
  }
  EXPECT_EQ(fake_.calls(Op::kOpen), 0);
  EXPECT_EQ(fake_.calls(Op::kCreate), 0);
}

TEST_F(OpenNamedFileTest, DeviceWordsOpenNothing) {
  const struct {
    const char* name;
    FailureNumber read;
    FailureNumber write;
  } cases[] = {
      {"KYBD:", kFileNotFound, kBadFileMode},
      {"LPT1:", kFileNotFound, kBadFileMode},
      {"COM1:", kFileNotFound, kDeviceUnavailable},
      {"PIPE:", kFileNotFound, kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testsupport::FailureNumberOf([&] {
                OpenNamedFile(fake_, c.name, 1, OpenPurpose::kRead, kPlaces);
              }),
              c.read);
    for (const OpenPurpose purpose :
         {OpenPurpose::kAppend, OpenPurpose::kByteAccess}) {
      EXPECT_EQ(testsupport::FailureNumberOf(
                    [&] { OpenNamedFile(fake_, c.name, 1, purpose, kPlaces); }),
                c.write);
    }
  }
  EXPECT_EQ(fake_.calls(Op::kOpen), 0);
}

// Appending refuses a file that is open already, by its name or by another
// one; reading and byte access do not mind.
TEST_F(OpenNamedFileTest, AppendingRefusesAFileOpenAlready) {
  fake_.Add("F");
  fake_.AddLink("G", "F");
  fake_.AddSymlink("S", "F");
  OpenFiles().Enter(1, std::make_unique<PlainFile>(OpenNamedFile(
                           fake_, "F", 1, OpenPurpose::kRead, kPlaces)));
  for (const char* name : {"F", "./f", "G", "s"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testsupport::FailureNumberOf([&] {
                OpenNamedFile(fake_, name, 2, OpenPurpose::kAppend, kPlaces);
              }),
              kFileAlreadyOpen);
    EXPECT_EQ(fake_.open_handles(), 1);
    OpenAndClose(fake_, name, OpenPurpose::kByteAccess, 3);
  }
  // A number in use is refused whatever the name.
  EXPECT_EQ(testsupport::FailureNumberOf([this] {
              OpenNamedFile(fake_, "NEW", 1, OpenPurpose::kAppend, kPlaces);
            }),
            kFileAlreadyOpen);
  EXPECT_EQ(fake_.Find("NEW"), nullptr);
  // The null device is shared by every name for it.
  OpenFiles().Enter(2, std::make_unique<PlainFile>(OpenNamedFile(
                           fake_, "NUL", 2, OpenPurpose::kAppend, kPlaces)));
  OpenAndClose(fake_, "nul", OpenPurpose::kAppend, 3);
}

// The file open already is known by the identity of what the name reaches
// before anything is opened: an open that would be refused (a read-only
// file) does not come first.
TEST_F(OpenNamedFileTest, FileOpenAlreadyRefusedBeforeItsOpen) {
  fake_.Add("F").read_only = true;
  fake_.AddSymlink("S", "F");
  OpenFiles().Enter(1, std::make_unique<PlainFile>(OpenNamedFile(
                           fake_, "F", 1, OpenPurpose::kRead, kPlaces)));
  const int opens = fake_.calls(Op::kOpen);
  for (const char* name : {"F", "S"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testsupport::FailureNumberOf([&] {
                OpenNamedFile(fake_, name, 2, OpenPurpose::kAppend, kPlaces);
              }),
              kFileAlreadyOpen);
  }
  EXPECT_EQ(fake_.calls(Op::kOpen), opens);
}

// Every open names a link by its own name and lets the file system follow
// it: a link it refuses to follow (one planted in a sticky directory) is a
// refused access, and a link that leads nowhere has its target created by
// the purposes that create.
TEST_F(OpenNamedFileTest, LinksAreOpenedByTheirOwnNames) {
  fake_.Add("TARGET", FakeFileSystem::Kind::kFile, "kept");
  fake_.AddSymlink("LINK", "TARGET");
  fake_.AddSymlink("DANGLING", "GONE");
  fake_.AddSymlink("PLANTED", "TARGET").refused = true;
  const struct {
    const char* name;
    OpenPurpose purpose;
    FailureNumber failure;
  } cases[] = {
      {"link", OpenPurpose::kRead, testsupport::kNoFailure},
      {"link", OpenPurpose::kProbe, testsupport::kNoFailure},
      {"link", OpenPurpose::kAppend, testsupport::kNoFailure},
      {"link", OpenPurpose::kByteAccess, testsupport::kNoFailure},
      {"dangling", OpenPurpose::kRead, kFileNotFound},
      {"dangling", OpenPurpose::kProbe, kFileNotFound},
      {"dangling", OpenPurpose::kAppend, testsupport::kNoFailure},
      {"dangling", OpenPurpose::kByteAccess, testsupport::kNoFailure},
      {"planted", OpenPurpose::kRead, kPathFileAccessError},
      {"planted", OpenPurpose::kProbe, kPathFileAccessError},
      {"planted", OpenPurpose::kAppend, kPathFileAccessError},
      {"planted", OpenPurpose::kByteAccess, kPathFileAccessError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " for purpose " +
                 std::to_string(static_cast<int>(c.purpose)));
    EXPECT_EQ(testsupport::FailureNumberOf(
                  [&] { OpenAndClose(fake_, c.name, c.purpose); }),
              c.failure);
  }
  ASSERT_NE(fake_.Find("GONE"), nullptr);
  EXPECT_EQ(fake_.Find("GONE")->bytes, "");
  EXPECT_EQ(fake_.Find("TARGET")->bytes, "kept");
  ASSERT_FALSE(fake_.asked_to_open().empty());
  for (const std::string& asked : fake_.asked_to_open()) {
    EXPECT_TRUE(asked == "/LINK" || asked == "/DANGLING" || asked == "/PLANTED")
        << asked;
  }
}

// A regular file that is also standard output is refused for appending as
// a file another run holds is, at the same step, before anything is written;
// reading it and byte access do not mind, nor does a device as standard
// output.
TEST_F(OpenNamedFileTest, StandardOutputIsRefusedAsAHeldFile) {
  fake_.Add("OUT", FakeFileSystem::Kind::kFile, "old");
  fake_.Add("HELD", FakeFileSystem::Kind::kFile, "old");
  fake_.AddSymlink("TO_OUT", "OUT");
  platform::ResolvedName held;
  ASSERT_EQ(platform::ResolveName(fake_, "HELD", &held), FileError::kNone);
  platform::FileHandle holder = platform::kNoHandle;
  ASSERT_EQ(fake_.OpenExclusive(held, platform::Access::kReadWrite, &holder),
            FileError::kNone);
  const std::optional<Failure> by_hold = testsupport::FailureOf(
      [this] { OpenAndClose(fake_, "held", OpenPurpose::kAppend); });
  fake_.Close(holder);
  ASSERT_TRUE(by_hold.has_value());
  EXPECT_EQ(by_hold->number(), kPermissionDenied);

  fake_.SetStandardOutput("OUT");
  for (const char* name : {"out", "to_out"}) {
    SCOPED_TRACE(name);
    const std::optional<Failure> failure = testsupport::FailureOf(
        [&] { OpenAndClose(fake_, name, OpenPurpose::kAppend); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number(), by_hold->number());
    EXPECT_EQ(failure->place().step, by_hold->place().step);
    EXPECT_EQ(fake_.open_handles(), 0);
  }
  EXPECT_EQ(fake_.Find("OUT")->bytes, "old");
  OpenAndClose(fake_, "out", OpenPurpose::kRead);
  OpenAndClose(fake_, "out", OpenPurpose::kByteAccess);

  fake_.SetStandardOutput("NUL");
  OpenAndClose(fake_, "nul", OpenPurpose::kAppend);
  OpenAndClose(fake_, "out", OpenPurpose::kAppend);
}

// The write-only try of appending is closed again at once, and the open
// fails; byte access keeps the narrowest access granted.
TEST_F(OpenNamedFileTest, NarrowerAccessTakenOnlyForByteAccess) {
  fake_.Add("F").refuse_read_write = FileError::kAccessDenied;
  EXPECT_EQ(testsupport::FailureNumberOf(
                [this] { OpenAndClose(fake_, "F", OpenPurpose::kAppend); }),
            kPathFileAccessError);
  EXPECT_EQ(fake_.calls(Op::kOpen), 2);
  EXPECT_EQ(fake_.open_handles(), 0);

  fake_.Add("R", FakeFileSystem::Kind::kFile, "x").read_only = true;
  OpenedHandle opened =
      OpenNamedFile(fake_, "R", 1, OpenPurpose::kByteAccess, kPlaces);
  std::size_t done = 0;
  EXPECT_EQ(fake_.Write(opened.handle(), "y", 1, &done),
            FileError::kAccessDenied);  // granted for reading only
}

}  // namespace
}  // namespace vormakel::base
