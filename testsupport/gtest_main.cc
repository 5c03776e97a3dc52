// The main function of every GoogleTest program: after each test case, every
// descriptor the case opened must be closed again, and so must every handle
// of a fake file system the case destroyed. A handle left open fails the
// case that left it.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "testsupport/fake_file_system.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#if !defined(_WIN32)
// Descriptors above this are not looked at; the tests open a few dozen.
constexpr int kHighestDescriptor = 1023;

std::set<int> OpenDescriptors() {
  std::set<int> open;
  for (int fd = 0; fd <= kHighestDescriptor; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) open.insert(fd);
  }
  return open;
}

// What the descriptor reaches, for the message: "/tmp/x/out.txt",
// "pipe:[123]".
std::string TargetOf(int fd) {
  char target[512];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
  return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : "?";
}
#else
// Windows tells only how many handles a process has, its own among them,
// and under Wine that count leaves file handles out; only the fake's
// handles are checked there.
std::set<int> OpenDescriptors() { return {}; }
std::string TargetOf(int) { return "?"; }
#endif

// Fails a case that ends with a descriptor open that was not open at its
// start. It runs before the result printer, so that the case is shown as
// failed.
class DescriptorCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& /*info*/) override {
    at_start_ = OpenDescriptors();
  }

  void OnTestEnd(const ::testing::TestInfo& /*info*/) override {
    std::ostringstream left;
    for (const int fd : OpenDescriptors()) {
      if (at_start_.count(fd) == 0) left << " " << fd << " (" << TargetOf(fd) << ")";
    }
    if (!left.str().empty()) {
      ADD_FAILURE() << "descriptors left open by the test:" << left.str();
    }
  }

 private:
  std::set<int> at_start_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vormakel::testsupport::FakeFileSystem::ReportHandlesLeftOpen(
      [](const std::string& what) { ADD_FAILURE() << what; });
  ::testing::TestEventListeners& listeners =
      ::testing::UnitTest::GetInstance()->listeners();
  ::testing::TestEventListener* printer =
      listeners.Release(listeners.default_result_printer());
  listeners.Append(new DescriptorCheck);
  if (printer != nullptr) listeners.Append(printer);
  return RUN_ALL_TESTS();
}
