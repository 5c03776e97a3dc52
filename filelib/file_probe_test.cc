// Tests of the probe that tells whether a file can be opened for reading.
#include "filelib/file_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

#include "base/file_table.h"
#include "platform/file_name.h"
#include "platform/file_system.h"
#include "testsupport/file_test.h"
#include "testsupport/temp_dir.h"

namespace vormakel::filelib {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

constexpr char kFile[] = "IN.TXT";

using FileExistsTest = testsupport::FileTest;

TEST_F(FileExistsTest, ExistingFileIsFoundAndLeftUnchanged) {
  WriteBytes(kFile, "a,b,c\r\n\x1A");
  // A time stamp long past, so that any change to it shows.
  const fs::file_time_type stamp =
      fs::last_write_time(kFile) - std::chrono::hours(24 * 365);
  fs::last_write_time(kFile, stamp);

  EXPECT_EQ(FileExists(kFile), -1);

  EXPECT_EQ(ReadBytes(kFile), "a,b,c\r\n\x1A");
  EXPECT_EQ(fs::file_size(kFile), 8u);
  EXPECT_EQ(fs::last_write_time(kFile), stamp);
}

TEST_F(FileExistsTest, NamesThatCanBeOpenedAreFound) {
  WriteBytes(kFile, "a");
  WriteBytes("EMPTY.TXT", "");
  WriteBytes("READONLY.TXT", "a");
  ASSERT_EQ(::chmod("READONLY.TXT", 0444), 0);
  // Letter case is ignored; the null device is found under its name.
  for (const char* name : {kFile, "EMPTY.TXT", "READONLY.TXT", "in.txt",
                           "./In.Txt", "NUL", kFile}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileExists(name), -1);
    EXPECT_EQ(FileFound(), -1);
  }
}

TEST_F(FileExistsTest, NamesThatCannotBeOpenedAreNotFound) {
  // Files that a wildcard would match, and one named with a reserved byte.
  WriteBytes("A1.TXT", "a");
  WriteBytes("A2.TXT", "a");
  WriteBytes("A+B", "a");
  fs::create_directory("DIR");
  for (const char* name :
       {"MISSING.TXT", "NODIR/IN.TXT", "A1.TXT/X", "DIR", "DIR/", "", "A*",
        "A?.TXT", "*.*", "A+B", "Q:A1.TXT"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStdout();

    EXPECT_EQ(FileExists(name), 0);

    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
  }
  EXPECT_FALSE(testsupport::Exists("MISSING.TXT"));
  EXPECT_FALSE(testsupport::Exists("NODIR"));
}

#ifndef _WIN32
// Where several spellings of a name are there, the one passed is taken,
// then the one in capitals, then the first other in byte order: a file and
// directories of one name in other cases tell which was opened.
TEST_F(FileExistsTest, NameAsPassedIsLookedUpFirst) {
  const struct {
    const char* file;
    std::vector<const char*> directories;
    const char* name;
    std::int16_t answer;
  } cases[] = {
      {"data.csv", {"Data.csv"}, "data.csv", -1},
      {"data.csv", {"Data.csv"}, "Data.csv", 0},
      {"DATA.CSV", {"Data.csv", "data.csv"}, "dATA.csv", -1},
      {"DATA.CSV", {"Data.csv", "data.csv"}, "data.csv", 0},
      {"Data.csv", {"dAta.csv", "data.CSV"}, "DaTa.CsV", -1},
      {"dAta.csv", {"Data.csv", "data.CSV"}, "DaTa.CsV", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir scratch;
    WriteBytes(c.file, "a,b,c\r\n");
    for (const char* directory : c.directories) fs::create_directory(directory);
    EXPECT_EQ(FileExists(c.name), c.answer);
  }
}
#endif

TEST_F(FileExistsTest, EachAnswerIsTheCallsOwn) {
  WriteBytes(kFile, "a");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(FileExists("MISSING.TXT"), 0);
    EXPECT_EQ(FileFound(), 0);
    EXPECT_EQ(FileExists(kFile), -1);
    EXPECT_EQ(FileFound(), -1);
  }
}

TEST_F(FileExistsTest, FileNumberOneIsFreeAfterwards) {
  WriteBytes(kFile, "a");
  ASSERT_EQ(base::OpenFiles().LowestFree(), 1);

  EXPECT_EQ(FileExists(kFile), -1);
  EXPECT_EQ(base::OpenFiles().LowestFree(), 1);

  EXPECT_EQ(FileExists("MISSING.TXT"), 0);
  EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
}

// An open file that only holds its number.
class PlaceHolder : public base::OpenFile {
 public:
  PlaceHolder()
      : OpenFile(base::OpenedHandle(platform::HostFileSystem(),
                                    platform::kNoHandle, "")) {}
  void Close() override {}
};

TEST_F(FileExistsTest, ProbeLeavesTheOtherOpenFilesAlone) {
  WriteBytes(kFile, "a");
  base::OpenFiles().Enter(1, std::make_unique<PlaceHolder>());
  base::OpenFile* const first = base::OpenFiles().Get(1);

  EXPECT_EQ(FileExists(kFile), -1);

  EXPECT_EQ(base::OpenFiles().Get(1), first);
  EXPECT_EQ(base::OpenFiles().LowestFree(), 2);
  base::OpenFiles().Close(1);
}

#ifdef _WIN32
// A named pipe served by another thread, as another program would serve it:
// one instance, which its first reader takes, and a line written into it.
// The probe finds the pipe without taking the instance, so the reader that
// opens it afterwards gets the line.
TEST_F(FileExistsTest, NamedPipeIsFoundAndLeftToItsReader) {
  const std::string name = "\\\\.\\PIPE\\VORMAKEL-PROBE-" +
                           std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeA(
      name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
      4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::thread serve([server] {
    if (::ConnectNamedPipe(server, nullptr) ||
        ::GetLastError() == ERROR_PIPE_CONNECTED) {
      DWORD put = 0;
      ::WriteFile(server, "a,b,c\r\n", 7, &put, nullptr);
      ::FlushFileBuffers(server);
    }
    ::CloseHandle(server);
  });

  EXPECT_EQ(FileExists(name), -1);

  platform::ResolvedName resolved;
  ASSERT_EQ(platform::ResolveName(platform::HostFileSystem(), name, &resolved),
            platform::FileError::kNone);
  platform::FileSystem& file_system = platform::HostFileSystem();
  platform::FileHandle handle = platform::kNoHandle;
  const platform::FileError opened =
      file_system.OpenExisting(resolved, platform::Access::kRead, &handle);
  EXPECT_EQ(opened, platform::FileError::kNone);
  std::string got;
  if (opened == platform::FileError::kNone) {
    char block[64];
    std::size_t done = 0;
    while (file_system.Read(handle, block, sizeof block, &done) ==
               platform::FileError::kNone &&
           done > 0) {
      got.append(block, done);
    }
    file_system.Close(handle);
  } else {
    // Releases the server, should it still wait for a reader.
    const HANDLE reader = ::CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
  }
  serve.join();
  EXPECT_EQ(got, "a,b,c\r\n");
}
#endif

}  // namespace
}  // namespace vormakel::filelib
