// Tests of the host's file system on real files in a scratch directory: the
// lock of an exclusive open, transfers, the refusals as the host's table
// tells them, what each kind of handle reaches, and identities. (Which
// spelling of a name is found is in host_names_test.cc; the retry rule in
// interruption_test.cc.)
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_name.h"
#include "testsupport/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vormakel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

class HostFileSystemTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const FileHandle handle : opened_) host_.Close(handle);
  }

  // The name as the opening resolves it, through the host.
  ResolvedName Name(const std::string& name) {
    ResolvedName resolved;
    EXPECT_EQ(ResolveName(host_, name, &resolved), FileError::kNone) << name;
    return resolved;
  }

  // Opens the name with OpenExisting (or OpenExclusive) and tells the
  // condition; a handle it gives is closed at the end of the test.
  FileError Open(const std::string& name, Access access, FileHandle* out,
                 bool exclusive = false) {
    const ResolvedName resolved = Name(name);
    const FileError error = exclusive
                                ? host_.OpenExclusive(resolved, access, out)
                                : host_.OpenExisting(resolved, access, out);
    if (error == FileError::kNone) opened_.push_back(*out);
    return error;
  }

  // Opens the name, failing the test when it cannot.
  FileHandle MustOpen(const std::string& name, Access access) {
    FileHandle handle = kNoHandle;
    EXPECT_EQ(Open(name, access, &handle), FileError::kNone) << name;
    return handle;
  }

  // What the handle reaches, failing the test when the host cannot tell.
  HandleKind KindOf(FileHandle handle) {
    HandleKind kind = HandleKind::kFile;
    EXPECT_EQ(host_.KindOf(handle, &kind), FileError::kNone);
    return kind;
  }

  // Closes a handle that Open() gave, and tells how that went.
  FileError Close(FileHandle handle) {
    std::erase(opened_, handle);
    return host_.Close(handle);
  }

  FileSystem& host_ = HostFileSystem();
  testsupport::TempDir dir_;
  std::vector<FileHandle> opened_;
};

// The second exclusive open of a file, by any of its names, is refused
// before it changes anything, and only while the first holds it; readers
// share the file, and a device is never locked.
TEST_F(HostFileSystemTest, ExclusiveOpenRefusesASecondHolder) {
  WriteBytes("held", "old");
  fs::create_hard_link("held", "other");
  FileHandle first = kNoHandle;
  ASSERT_EQ(Open("held", Access::kReadWrite, &first, true), FileError::kNone);
  for (const char* name : {"held", "other"}) {
    SCOPED_TRACE(name);
    FileHandle second = kNoHandle;
    EXPECT_EQ(Open(name, Access::kReadWrite, &second, true),
              FileError::kLockViolation);
    EXPECT_EQ(second, kNoHandle);
  }
  FileHandle reader = kNoHandle;
  EXPECT_EQ(Open("held", Access::kRead, &reader), FileError::kNone);
  EXPECT_EQ(ReadBytes("held"), "old");

  ASSERT_EQ(Close(first), FileError::kNone);
  FileHandle after = kNoHandle;
  EXPECT_EQ(Open("other", Access::kReadWrite, &after, true), FileError::kNone);

  FileHandle null_device = kNoHandle;
  ASSERT_EQ(Open("NUL", Access::kReadWrite, &null_device, true),
            FileError::kNone);
  EXPECT_EQ(Open("NUL", Access::kReadWrite, &null_device, true),
            FileError::kNone);
}

TEST_F(HostFileSystemTest, TransfersAtTheHandlesPosition) {
  ASSERT_EQ(host_.CreateEmpty(Name("data")), FileError::kNone);
  ASSERT_EQ(ReadBytes("data"), "");
  const FileHandle handle = MustOpen("data", Access::kReadWrite);
  std::size_t done = 0;
  ASSERT_EQ(host_.Write(handle, "hello world", 11, &done), FileError::kNone);
  EXPECT_EQ(done, 11U);
  std::int64_t size = 0;
  ASSERT_EQ(host_.SeekEnd(handle, &size), FileError::kNone);
  EXPECT_EQ(size, 11);
  ASSERT_EQ(host_.Seek(handle, 6), FileError::kNone);
  char bytes[16]{};
  ASSERT_EQ(host_.Read(handle, bytes, sizeof bytes, &done), FileError::kNone);
  EXPECT_EQ(std::string(bytes, done), "world");
  ASSERT_EQ(host_.Read(handle, bytes, sizeof bytes, &done), FileError::kNone);
  EXPECT_EQ(done, 0U);  // the end
  EXPECT_EQ(host_.Truncate(handle, 5), FileError::kNone);
  EXPECT_EQ(host_.Flush(handle), FileError::kNone);
  ASSERT_EQ(host_.SeekEnd(handle, &size), FileError::kNone);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(Close(handle), FileError::kNone);
  EXPECT_EQ(ReadBytes("data"), "hello");
  // Created again, it is left as it is.
  EXPECT_EQ(host_.CreateEmpty(Name("data")), FileError::kNone);
  EXPECT_EQ(ReadBytes("data"), "hello");
}

// Truncating leaves the handle's position where it was, in front of the new
// end as behind it (Windows sets the end at the position, and has to move
// it there and back).
TEST_F(HostFileSystemTest, TruncateKeepsThePosition) {
  WriteBytes("data", "hello world");
  const FileHandle handle = MustOpen("data", Access::kReadWrite);
  std::size_t done = 0;
  ASSERT_EQ(host_.Seek(handle, 2), FileError::kNone);
  ASSERT_EQ(host_.Truncate(handle, 5), FileError::kNone);
  ASSERT_EQ(host_.Write(handle, "X", 1, &done), FileError::kNone);
  ASSERT_EQ(host_.Seek(handle, 7), FileError::kNone);
  ASSERT_EQ(host_.Truncate(handle, 3), FileError::kNone);
  ASSERT_EQ(host_.Write(handle, "Y", 1, &done), FileError::kNone);
  EXPECT_EQ(Close(handle), FileError::kNone);
  EXPECT_EQ(ReadBytes("data"), std::string("heX\0\0\0\0Y", 8));
}

// What the host refuses, told in the portable terms that the failure table
// reads.
TEST_F(HostFileSystemTest, RefusalsAsTheHostTellsThem) {
  WriteBytes("file", "bytes");
  WriteBytes("readonly", "bytes");
  fs::permissions(
      "readonly",
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
  fs::create_directory("dir");
  const FileHandle read_only = MustOpen("file", Access::kRead);
  const FileHandle write_only = MustOpen("file", Access::kWrite);
  char byte = 0;
  std::size_t done = 0;
  ResolvedName in_missing_dir = Name("file");
  in_missing_dir.full_path = (fs::current_path() / "nodir" / "x").string();
  ResolvedName device_word;
  device_word.kind = NameKind::kDeviceWord;
  FileHandle refused = kNoHandle;
  const struct {
    const char* what;
    std::function<FileError()> call;
    FileError expected;
  } cases[] = {
      {"open a missing file",
       [&] { return Open("missing", Access::kRead, &refused); },
       FileError::kNotFound},
      {"open a directory", [&] { return Open("dir", Access::kRead, &refused); },
       FileError::kAccessDenied},
      {"open a read-only file to write",
       [&] { return Open("readonly", Access::kWrite, &refused); },
       FileError::kAccessDenied},
      {"open a read-only file to read and write",
       [&] { return Open("readonly", Access::kReadWrite, &refused); },
       FileError::kAccessDenied},
      {"open a device word",
       [&] { return host_.OpenExisting(device_word, Access::kRead, &refused); },
       FileError::kNotFound},
      {"read a handle open for writing",
       [&] { return host_.Read(write_only, &byte, 1, &done); },
       FileError::kAccessDenied},
      {"write a handle open for reading",
       [&] { return host_.Write(read_only, "x", 1, &done); },
       FileError::kAccessDenied},
      {"truncate a handle open for reading",
       [&] { return host_.Truncate(read_only, 1); }, FileError::kAccessDenied},
      {"create in a missing directory",
       [&] { return host_.CreateEmpty(in_missing_dir); },
       FileError::kPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
  }
  EXPECT_EQ(ReadBytes("file"), "bytes");
  EXPECT_EQ(ReadBytes("readonly"), "bytes");
  FileHandle readable = kNoHandle;
  EXPECT_EQ(Open("readonly", Access::kRead, &readable), FileError::kNone);
}

// A handle that is not open is the host's error, not a file.
TEST_F(HostFileSystemTest, KindOfAClosedHandleFails) {
  WriteBytes("file", "f");
  FileHandle handle = kNoHandle;
  ASSERT_EQ(Open("file", Access::kRead, &handle), FileError::kNone);
  ASSERT_EQ(Close(handle), FileError::kNone);
  HandleKind kind = HandleKind::kStream;
  EXPECT_NE(host_.KindOf(handle, &kind), FileError::kNone);
  EXPECT_EQ(kind, HandleKind::kStream);
}

TEST_F(HostFileSystemTest, KindOfWhatAHandleReaches) {
  WriteBytes("file", "f");
  EXPECT_EQ(KindOf(MustOpen("file", Access::kRead)), HandleKind::kFile);
  // The null device by each of its names.
  for (const char* name : {"NUL", "nul.txt", "dir/NUL"}) {
    SCOPED_TRACE(name);
    fs::create_directory("dir");
    EXPECT_EQ(KindOf(MustOpen(name, Access::kWrite)),
              HandleKind::kNullDevice);
  }
#if defined(_WIN32)
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  opened_.push_back(reinterpret_cast<FileHandle>(read_end));
  opened_.push_back(reinterpret_cast<FileHandle>(write_end));
  EXPECT_EQ(KindOf(reinterpret_cast<FileHandle>(read_end)),
            HandleKind::kStream);
#else
  fs::create_symlink("/dev/null", "to_null");
  EXPECT_EQ(KindOf(MustOpen("to_null", Access::kWrite)),
            HandleKind::kNullDevice);
  EXPECT_EQ(KindOf(MustOpen("/dev/zero", Access::kRead)),
            HandleKind::kCharacterDevice);
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  opened_.push_back(terminal);
  EXPECT_EQ(KindOf(terminal), HandleKind::kCharacterDevice);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int socket_ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socket_ends), 0);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const int fifo = ::open("fifo", O_RDWR);
  ASSERT_GE(fifo, 0);
  for (const int fd : {pipe_ends[0], pipe_ends[1], socket_ends[0], fifo}) {
    opened_.push_back(fd);
    EXPECT_EQ(KindOf(fd), HandleKind::kStream) << fd;
  }
  opened_.push_back(socket_ends[1]);
#endif
}

// Two handles reach the same file when their identities are equal, however
// the file was named; the resolved name knows the identity before the open.
TEST_F(HostFileSystemTest, IdentityTellsTheSameFile) {
  WriteBytes("one", "1");
  WriteBytes("two", "2");
  fs::create_hard_link("one", "link");
  const FileId one = host_.Identify(MustOpen("one", Access::kRead));
  EXPECT_TRUE(one.valid);
  EXPECT_EQ(host_.Identify(MustOpen("one", Access::kReadWrite)), one);
  EXPECT_EQ(host_.Identify(MustOpen("link", Access::kRead)), one);
  EXPECT_EQ(Name("one").id, one);
  EXPECT_EQ(Name("LINK").id, one);
  EXPECT_FALSE(host_.Identify(MustOpen("two", Access::kRead)) == one);
  EXPECT_FALSE(Name("missing").id.valid);
}

// Standard output has an identity only when it is a regular file.
TEST_F(HostFileSystemTest, StandardOutputIdentity) {
  WriteBytes("out", "");
  const FileHandle file = MustOpen("out", Access::kWrite);
  std::fflush(stdout);
#if defined(_WIN32)
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(file));
  const FileId as_file = host_.StandardOutputId();
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  const FileId as_pipe = host_.StandardOutputId();
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(read_end);
  ::CloseHandle(write_end);
#else
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(static_cast<int>(file), STDOUT_FILENO);
  const FileId as_file = host_.StandardOutputId();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  const FileId as_pipe = host_.StandardOutputId();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
#endif
  EXPECT_EQ(as_file, host_.Identify(file));
  EXPECT_FALSE(as_pipe.valid);
}

#if !defined(_WIN32)
// Byte access to a directory's own descriptor, and a FIFO that nobody
// reads, which the opens themselves never give.
TEST_F(HostFileSystemTest, ReadOfADirectoryAndAFifoWithoutReader) {
  fs::create_directory("dir");
  const int dir = ::open("dir", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  opened_.push_back(dir);
  char byte = 0;
  std::size_t done = 0;
  EXPECT_EQ(host_.Read(dir, &byte, 1, &done), FileError::kAccessDenied);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  FileHandle handle = kNoHandle;
  EXPECT_EQ(Open("fifo", Access::kWrite, &handle), FileError::kNoDevice);
  EXPECT_EQ(host_.Close(kNoHandle), FileError::kAccessDenied);
}

// The lock is a POSIX lock of the whole file as well as flock(), so that a
// file system that forwards only POSIX locks locks the file: a write lock,
// or a read lock, of any part of it that another open file description
// has refuses it, as flock() does; a lock of the exclusive open's own
// description is no conflict.
TEST_F(HostFileSystemTest, ExclusiveOpenMeetsPosixLocks) {
  WriteBytes("held", "old");
  for (const short type : {F_WRLCK, F_RDLCK}) {
    SCOPED_TRACE(type == F_WRLCK ? "write lock" : "read lock");
    const int other = ::open("held", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock part {};
    part.l_type = type;
    part.l_whence = SEEK_SET;
    part.l_start = 1;
    part.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &part), 0);
    FileHandle refused = kNoHandle;
    EXPECT_EQ(Open("held", Access::kReadWrite, &refused, true),
              FileError::kLockViolation);
    EXPECT_EQ(refused, kNoHandle);
    ::close(other);
  }
  FileHandle holder = kNoHandle;
  ASSERT_EQ(Open("held", Access::kReadWrite, &holder, true), FileError::kNone);
  const int other = ::open("held", O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  EXPECT_EQ(::fcntl(other, F_OFD_SETLK, &whole), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES);
  ::close(other);
}

// A link that leads nowhere has its target made.
TEST_F(HostFileSystemTest, CreateFollowsADanglingLink) {
  fs::create_symlink("target", "link");
  ASSERT_EQ(host_.CreateEmpty(Name("link")), FileError::kNone);
  EXPECT_TRUE(fs::is_regular_file("target"));
  EXPECT_TRUE(fs::is_symlink("link"));
}

// The probe of a named pipe opens nothing: its writer, waiting for a reader,
// keeps waiting until the reader's own open.
TEST_F(HostFileSystemTest, ProbeOfANamedPipeOpensNothing) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::atomic<int> writer{-1};
  std::thread waiting([&] { writer = ::open("fifo", O_WRONLY); });
  FileHandle probed = 7;
  EXPECT_EQ(host_.OpenToProbe(Name("fifo"), &probed), FileError::kNone);
  EXPECT_EQ(probed, kNoHandle);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(writer, -1) << "the probe let the writer go";
  const FileHandle reader = MustOpen("fifo", Access::kRead);
  waiting.join();
  EXPECT_GE(writer, 0);
  ::close(writer);
  EXPECT_EQ(KindOf(reader), HandleKind::kStream);
  // A file is opened to be probed.
  WriteBytes("file", "f");
  ASSERT_EQ(host_.OpenToProbe(Name("file"), &probed), FileError::kNone);
  EXPECT_NE(probed, kNoHandle);
  EXPECT_EQ(host_.Close(probed), FileError::kNone);
}
#endif

}  // namespace
}  // namespace vormakel::platform
