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

// What opening a file comes to in the situations a user meets, as the fake
// file system refuses them on its own: the failure that the report names,
// an open that succeeds, or a break.
struct Situation {
  const char* label;
  OpenPurpose purpose;
  std::function<void(FakeFileSystem&)> prepare;  // on a fake holding "F"
  int outcome;  // a failure number, kOk or kBrk
  Place place = kOpen;  // where a failure is raised
};

void PrintTo(const Situation& situation, std::ostream* out) {
  *out << situation.label;
}

constexpr int Number(FailureNumber number) {
  return static_cast<int>(number);
}

const auto kMissing = [](FakeFileSystem& fake) { fake.Remove("F"); };
const auto kReadOnly = [](FakeFileSystem& fake) {
  fake.Find("F")->read_only = true;
};
const auto kNoFreeHandle = [](FakeFileSystem& fake) { fake.LimitHandles(0); };
const auto kOpenFails = [](FileError error) {
  return [error](FakeFileSystem& fake) { fake.FailCall(Op::kOpen, 1, error); };
};

// A directory that is there but takes no new name, and says the name is
// not found (/proc): the host's creation answers kNotFound.
const auto kRefusedName = [](FakeFileSystem& fake) {
  fake.Remove("F");
  fake.FailCall(Op::kCreate, 1, FE::kNotFound);
};

const Situation kSituations[] = {
    {"InFile missing", OpenPurpose::kRead, kMissing, Number(kFileNotFound)},
    {"InFile without a free handle", OpenPurpose::kRead, kNoFreeHandle,
     Number(kFileNotFound)},
    {"InFile refused", OpenPurpose::kRead, kOpenFails(FE::kAccessDenied),
     Number(kPathFileAccessError)},
    {"InFile on a disk not ready", OpenPurpose::kRead,
     kOpenFails(FE::kNotReady), Number(kDiskNotReady)},
    {"InFile's open interrupted by a break", OpenPurpose::kRead,
     kOpenFails(FE::kInterrupted), kBrk},
    {"InFile whose handle the host cannot tell about", OpenPurpose::kRead,
     [](FakeFileSystem& fake) { fake.Find("F")->kind_error = FE::kIoError; },
     Number(kDeviceIoError)},
    {"OutFile whose handle the host cannot tell about", OpenPurpose::kAppend,
     [](FakeFileSystem& fake) { fake.Find("F")->kind_error = FE::kIoError; },
     Number(kDeviceIoError)},
    {"OutFile missing: created", OpenPurpose::kAppend, kMissing, kOk},
    {"OutFile read-only", OpenPurpose::kAppend, kReadOnly,
     Number(kPathFileAccessError)},
    {"OutFile that grants only write access", OpenPurpose::kAppend,
     [](FakeFileSystem& fake) {
       fake.Find("F")->refuse_read_write = FE::kAccessDenied;
     },
     Number(kPathFileAccessError)},
    {"OutFile locked by another program", OpenPurpose::kAppend,
     [](FakeFileSystem& fake) {
       fake.Find("F")->refuse_open = FE::kLockViolation;
     },
     Number(kPermissionDenied)},
    {"OutFile without a free handle", OpenPurpose::kAppend, kNoFreeHandle,
     Number(kPathFileAccessError)},
    {"OutFile missing in a full directory", OpenPurpose::kAppend,
     [](FakeFileSystem& fake) {
       fake.Remove("F");
       fake.FillDirectories();
     },
     Number(kTooManyFiles), kCreate},
    {"OutFile missing where the directory refuses the name as not found",
     OpenPurpose::kAppend, kRefusedName, Number(kPathFileAccessError),
     kCreate},
    {"OutFile on a disk that is full", OpenPurpose::kAppend,
     kOpenFails(FE::kNoSpace), Number(kDiskFull)},
    {"OutFile's open interrupted by a break", OpenPurpose::kAppend,
     kOpenFails(FE::kInterrupted), kBrk},
    {"copy of a read-only file: read access taken", OpenPurpose::kByteAccess,
     kReadOnly, kOk},
    {"copy to a missing file: created", OpenPurpose::kByteAccess, kMissing,
     kOk},
    {"copy to a missing file where the directory refuses the name",
     OpenPurpose::kByteAccess, kRefusedName, Number(kPathFileAccessError),
     kCreate},
    {"copy without a free handle", OpenPurpose::kByteAccess, kNoFreeHandle,
     Number(kPathFileAccessError)},
};

class OpenSituationTest : public ::testing::TestWithParam<Situation> {};

TEST_P(OpenSituationTest, EndsAsTheUserIsTold) {
  const Situation& situation = GetParam();
  FakeFileSystem fake;
  fake.Add("F", FakeFileSystem::Kind::kFile, "bytes");
  situation.prepare(fake);
  const Outcome outcome =
      RunStep([&] { OpenAndClose(fake, "F", situation.purpose); });
  testsupport::CloseAllQuietly();
  EXPECT_EQ(outcome.failure, situation.outcome);
  if (outcome.place) {
    EXPECT_EQ(outcome.place->step, situation.place.step);
  }
}

INSTANTIATE_TEST_SUITE_P(Situations, OpenSituationTest,
                         ::testing::ValuesIn(kSituations));

// Every condition, however the host met it: a break that interrupted an
// open is acted on as a break, and any other condition fails the open,
// unless it told a missing file where the purpose creates one; the
// write-only try that follows a refused read-write open to append only
// tells a lock or a protected medium ("Permission denied") from every other
// refusal; a failed close raises at the close. No handle is left open (the
// fake's check).
TEST(OpenConditionsTest, EveryConditionFailsOrBreaks) {
  for (int value = 1; value <= static_cast<int>(FE::kUnknown); ++value) {
    const auto error = static_cast<FileError>(value);
    SCOPED_TRACE("FileError " + std::to_string(value));
    for (const OpenPurpose purpose :
         {OpenPurpose::kRead, OpenPurpose::kAppend, OpenPurpose::kByteAccess}) {
      FakeFileSystem fake;
      fake.Add("F");
      fake.FailCall(Op::kOpen, 1, error);
      const Outcome outcome =
          RunStep([&] { OpenAndClose(fake, "F", purpose); });
      testsupport::CloseAllQuietly();
      if (error == FE::kInterrupted) {
        EXPECT_EQ(outcome.failure, kBrk);
      } else if (error == FE::kNotFound && purpose != OpenPurpose::kRead) {
        EXPECT_EQ(outcome.failure, kOk);
      } else if (purpose != OpenPurpose::kByteAccess) {
        EXPECT_GT(outcome.failure, 0);
      }
    }

    FakeFileSystem fake;
    fake.Add("F").refuse_read_write = FE::kAccessDenied;
    fake.FailCall(Op::kOpen, 2, error);
    const Outcome tried =
        RunStep([&] { OpenAndClose(fake, "F", OpenPurpose::kAppend); });
    testsupport::CloseAllQuietly();
    EXPECT_EQ(tried.failure, error == FE::kLockViolation ||
                                     error == FE::kWriteProtected
                                 ? Number(kPermissionDenied)
                                 : Number(kPathFileAccessError));

    FakeFileSystem closing;
    closing.Add("F");
    closing.FailCall(Op::kClose, 1, error);
    const Outcome closed = RunStep([&] {
      PlainFile file(OpenNamedFile(closing, "F", 1, OpenPurpose::kRead, kPlaces));
      file.Close();
    });
    testsupport::CloseAllQuietly();
    if (error == FE::kInterrupted) {
      EXPECT_EQ(closed.failure, kBrk);
    } else {
      EXPECT_GT(closed.failure, 0);
      ASSERT_TRUE(closed.place.has_value());
      EXPECT_EQ(closed.place->step, kClose.step);
    }
  }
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
