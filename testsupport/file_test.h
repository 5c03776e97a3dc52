// Test fixtures for tests on real files and on the fake file system, and the
// failure a step raises.
#ifndef TESTSUPPORT_FILE_TEST_H_
#define TESTSUPPORT_FILE_TEST_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/file_table.h"
#include "testsupport/fake_file_system.h"
#include "testsupport/temp_dir.h"

namespace vormakel::base {

/// A failure number in a test's messages, as its number.
inline std::ostream& operator<<(std::ostream& out, FailureNumber number) {
  return out << static_cast<int>(number);
}

}  // namespace vormakel::base

namespace vormakel::testsupport {

/// The failure that `step` raises; nothing when it raises none.
template <typename Step>
std::optional<base::Failure> FailureOf(Step&& step) {
  try {
    step();
  } catch (const base::Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

/// No failure, in tables of the failures that cases raise: the number 0,
/// which no failure has.
inline constexpr base::FailureNumber kNoFailure{};

/// The number of the failure that `step` raises, kNoFailure when it raises
/// none.
template <typename Step>
base::FailureNumber FailureNumberOf(Step&& step) {
  const std::optional<base::Failure> failure = FailureOf(step);
  return failure ? failure->number() : kNoFailure;
}

/// Compares two byte strings: on a difference, the lengths and the first
/// offset where they differ, with a few bytes each side, rather than
/// GoogleTest's line diff, which takes minutes on a file of many lines.
/// EXPECT_TRUE(SameBytes(actual, expected)).
inline ::testing::AssertionResult SameBytes(std::string_view actual,
                                            std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         actual[at] == expected[at]) {
    ++at;
  }
  constexpr std::size_t kContext = 24;
  const std::size_t from = at > kContext ? at - kContext : 0;
  const auto shown = [&](std::string_view bytes) {
    return ::testing::PrintToString(
        std::string(bytes.substr(std::min(from, bytes.size()), 2 * kContext)));
  };
  return ::testing::AssertionFailure()
         << actual.size() << " bytes, expected " << expected.size()
         << "; first difference at offset " << at << ": " << shown(actual)
         << ", expected " << shown(expected) << " (from offset " << from
         << ")";
}

/// A condition of a device or a disk and the failure it means in a transfer.
struct DeviceCondition {
  platform::FileError error;
  base::FailureNumber failure;
};

/// Every condition of a device or a disk, and an unknown one, with the
/// failure a read or a write that meets it raises.
inline constexpr DeviceCondition kDeviceConditions[] = {
    {platform::FileError::kNoDevice, base::kDeviceUnavailable},
    {platform::FileError::kNotReady, base::kDiskNotReady},
    {platform::FileError::kMediaError, base::kDiskMediaError},
    {platform::FileError::kIoError, base::kDeviceIoError},
    {platform::FileError::kWriteFault, base::kDeviceFault},
    {platform::FileError::kOutOfPaper, base::kOutOfPaper},
    {platform::FileError::kDeviceTimeout, base::kDeviceTimeout},
    {platform::FileError::kWriteProtected, base::kPermissionDenied},
    {platform::FileError::kLockViolation, base::kPermissionDenied},
    {platform::FileError::kUnknown, base::kDeviceIoError},
};

/// How many files the program's table of open files holds.
inline int OpenFileCount() {
  int count = 0;
  for (int number = 1; number <= base::FileTable::kMaxFiles; ++number) {
    if (base::OpenFiles().IsOpen(number)) ++count;
  }
  return count;
}

/// Closes every file still open, as the end of a run would, passing over
/// the failures of the closes.
inline void CloseAllQuietly() {
  for (int round = 0; round <= base::FileTable::kMaxFiles; ++round) {
    try {
      base::OpenFiles().CloseAll();
      return;
    } catch (const base::Failure&) {
    }
  }
}

/// Runs each test in a fresh current directory. A test must close every file
/// it opens: one still open at the end fails the test, and is then closed so
/// that the next test starts with an empty table.
class FileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(OpenFileCount(), 0) << "files left open by the test";
    CloseAllQuietly();
  }

  TempDir dir_;
};

/// Runs each test on a fresh fake file system, which the test hands to what
/// it opens. What a test leaves open is closed at its end, and then no
/// handle of the fake may be left open: a handle that an opening forgot
/// shows there.
class FakeFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseAllQuietly();
    EXPECT_EQ(fake_.open_handles(), 0) << "handles left open";
  }

  FakeFileSystem fake_;
};

/// A FakeFileTest whose fake is also the default file system, for the
/// library functions whose signatures take none (FileExists,
/// CopyFileBinary).
class FakeDefaultFileTest : public FakeFileTest {
 private:
  UseDefaultFileSystem use_{fake_};
};

}  // namespace vormakel::testsupport

#endif  // TESTSUPPORT_FILE_TEST_H_
