// Tests of the start of a run on Windows: standard handles that were lost.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"

namespace vormakel::platform {
namespace {

// A parent that passes a standard handle without letting the program
// inherit it leaves only the handle's number, which the program's own
// files may then get. The text the run writes to standard output must not
// reach such a file. (Closing the emulator's descriptors before the start
// shows nothing of this: the emulator's own start takes their numbers.)
TEST(StartRunTest, LostStandardOutputReachesNoFileOfTheRun) {
  char folder[MAX_PATH];
  ASSERT_NE(::GetTempPathA(sizeof folder, folder), 0u);
  const std::string name = std::string(folder) + "vormakel-start-" +
                           std::to_string(::GetCurrentProcessId()) + ".txt";
  auto open = [&name] {
    return ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // Numbers that are free again, the highest of them standing for the lost
  // handle; freed from the highest down, they are given out again from the
  // lowest up.
  constexpr int kCount = 8;
  HANDLE files[kCount];
  for (HANDLE& file : files) {
    file = open();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
  }
  const HANDLE lost = files[kCount - 1];
  for (int i = kCount - 1; i >= 0; --i) ::CloseHandle(files[i]);
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, lost);

  StartRun(0, nullptr);
  for (HANDLE& file : files) file = open();
  WriteStdout("console text");
  for (const HANDLE file : files) ::CloseHandle(file);

  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  RestoreSettings();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(
      ::GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data));
  ::DeleteFileA(name.c_str());
  EXPECT_EQ(data.nFileSizeLow, 0u);
}

}  // namespace
}  // namespace vormakel::platform
