// A test fixture for tests on real files, and the failure a step raises.
#ifndef TESTSUPPORT_FILE_TEST_H_
#define TESTSUPPORT_FILE_TEST_H_

#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/file_table.h"
#include "testsupport/temp_dir.h"

namespace testsupport {

/// The number of the failure that `step` raises, 0 when it raises none.
template <typename Step>
int FailureNumberOf(Step&& step) {
  try {
    step();
  } catch (const base::Failure& failure) {
    return failure.number();
  }
  return 0;
}

/// How many files the program's table of open files holds.
inline int OpenFileCount() {
  int count = 0;
  for (int number = 1; number <= base::FileTable::kMaxFiles; ++number) {
    if (base::OpenFiles().IsOpen(number)) ++count;
  }
  return count;
}

/// Runs each test in a fresh current directory. A test must close every file
/// it opens: one still open at the end fails the test, and is then closed so
/// that the next test starts with an empty table.
class FileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(OpenFileCount(), 0) << "files left open by the test";
    base::OpenFiles().CloseAll();
  }

  TempDir dir_;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_FILE_TEST_H_
