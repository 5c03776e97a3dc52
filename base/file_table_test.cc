// Tests of the table of open files: a file closed after a failed write, and
// the typed entry.
#include "base/file_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "base/failure.h"
#include "base/file_open.h"
#include "testsupport/fake_file_system.h"
#include "testsupport/file_test.h"

namespace vormakel::base {
namespace {

using platform::FileError;
using Op = testsupport::FakeFileSystem::Op;

constexpr Place kOpen{Module::kVormakel, 0x7801};
constexpr Place kWrite{Module::kVormakel, 0x7802};
constexpr Place kClose{Module::kVormakel, 0x7803};

// A file whose close writes a block that fails, as a buffered file's close
// writes its pending bytes, when told.
class WritingFile : public OpenFile {
 public:
  explicit WritingFile(OpenedHandle opened) : OpenFile(std::move(opened)) {}
  void Close() override {
    if (fail_at_close)
      OpenFiles().FailWrite(*this, FileError::kNoSpace, kWrite);
    CloseHandle(kClose);
  }
  bool fail_at_close = false;
};

class FileTableTest : public testsupport::FakeFileTest {
 protected:
  WritingFile& Enter(const char* name, int number) {
    return OpenFiles().Enter(
        number,
        std::make_unique<WritingFile>(OpenNamedFile(
            fake_, name, number, OpenPurpose::kByteAccess, {kOpen, kOpen})));
  }
};

// The file is closed at once, without a word of its close, its number is
// free, and the write's failure is raised; the other files stay open.
TEST_F(FileTableTest, FailedWriteClosesTheFileAtOnce) {
  fake_.Add("A");
  fake_.Add("B");
  WritingFile& a = Enter("A", 1);
  Enter("B", 2);
  EXPECT_EQ(OpenFiles().Get(1), &a);
  fake_.FailCall(Op::kClose, 1, FileError::kIoError);
  const std::optional<Failure> failure = testsupport::FailureOf(
      [&] { OpenFiles().FailWrite(a, FileError::kNoSpace, kWrite); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number(), kDiskFull);
  EXPECT_EQ(failure->place().step, kWrite.step);
  EXPECT_FALSE(OpenFiles().IsOpen(1));
  EXPECT_TRUE(OpenFiles().IsOpen(2));
  EXPECT_EQ(fake_.open_handles(), 1);
  // Nothing is left of it for the end of the run.
  EXPECT_FALSE(testsupport::FailureOf([] { OpenFiles().CloseAll(); }));
  EXPECT_EQ(fake_.open_handles(), 0);
}

// A write that fails in the file's own close: the file has left the table
// already, its handle is closed all the same, and the write's failure is
// what the close raises.
TEST_F(FileTableTest, FailedWriteInTheClose) {
  fake_.Add("A");
  Enter("A", 1).fail_at_close = true;
  const std::optional<Failure> failure =
      testsupport::FailureOf([] { OpenFiles().Close(1); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number(), kDiskFull);
  EXPECT_FALSE(OpenFiles().IsOpen(1));
  EXPECT_EQ(fake_.open_handles(), 0);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// Entering a file under a number in use would drop the open file there
// without its close: the program stops instead.
TEST(FileTableDeathTest, EnteringUnderATakenNumberStops) {
  // The child runs the program again, unless the environment says how: a
  // program under qemu-user without binfmt cannot be run again by the
  // system, and tools/test-all --s390x gives "fast" there.
  if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  testsupport::FakeFileSystem fake;
  const auto nothing = [&] {
    return std::make_unique<WritingFile>(
        OpenedHandle(fake, platform::kNoHandle, ""));
  };
  EXPECT_DEATH(
      {
        OpenFiles().Enter(1, nothing());
        OpenFiles().Enter(1, nothing());
      },
      "a file entered under a number in use");
  EXPECT_DEATH(OpenFiles().Enter(FileTable::kMaxFiles + 1, nothing()),
               "out of range");
}
#endif

}  // namespace
}  // namespace vormakel::base
