// Tests of the in-memory file system: that each thing it can be told to do
// it does, and only that, since every test through it relies on them.
#include "testsupport/fake_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vormakel::testsupport {
namespace {

using platform::Access;
using platform::FileError;
using platform::FileHandle;
using platform::kNoHandle;
using Kind = FakeFileSystem::Kind;
using Op = FakeFileSystem::Op;
using std::string_literals::operator""s;

class FakeFileSystemTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const FileHandle handle : opened_) fake_.Close(handle);
  }

  platform::ResolvedName Resolve(const std::string& name) {
    platform::ResolvedName resolved;
    EXPECT_EQ(fake_.ResolveHostName(name, platform::NewFileName::kAsPassed,
                                    &resolved),
              FileError::kNone)
        << name;
    return resolved;
  }

  // Opens the name; a handle given is closed at the end of the test.
  FileError Open(const std::string& name, Access access, FileHandle* out,
                 bool exclusive = false) {
    const platform::ResolvedName resolved = Resolve(name);
    const FileError error = exclusive
                                ? fake_.OpenExclusive(resolved, access, out)
                                : fake_.OpenExisting(resolved, access, out);
    if (error == FileError::kNone) opened_.push_back(*out);
    return error;
  }

  FileHandle MustOpen(const std::string& name, Access access) {
    FileHandle handle = kNoHandle;
    EXPECT_EQ(Open(name, access, &handle), FileError::kNone) << name;
    return handle;
  }

  platform::HandleKind KindOf(FileHandle handle) {
    platform::HandleKind kind = platform::HandleKind::kFile;
    EXPECT_EQ(fake_.KindOf(handle, &kind), FileError::kNone);
    return kind;
  }

  // Reads up to `size` bytes in one call; the error when it fails.
  std::string Read(FileHandle handle, std::size_t size = 100) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    const FileError error = fake_.Read(handle, bytes.data(), size, &done);
    if (error != FileError::kNone) {
      return "error " + std::to_string(static_cast<int>(error));
    }
    bytes.resize(done);
    return bytes;
  }

  // Writes the bytes and tells how many were stored.
  std::size_t Write(FileHandle handle, const std::string& bytes,
                    FileError expected = FileError::kNone) {
    std::size_t done = 0;
    EXPECT_EQ(fake_.Write(handle, bytes.data(), bytes.size(), &done), expected);
    return done;
  }

  FakeFileSystem fake_;
  std::vector<FileHandle> opened_;
};

// Names: letter case ignored, both separators, "./" in front; a missing
// directory on the way, a drive prefix.
TEST_F(FakeFileSystemTest, NamesAndDirectories) {
  fake_.Add("DIR", Kind::kDirectory);
  fake_.Add("DIR/F", Kind::kFile, "f");
  for (const char* name : {"dir/f", "DIR\\F", "./Dir/f"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(MustOpen(name, Access::kRead)), "f");
  }
  platform::ResolvedName resolved;
  const platform::NewFileName as_passed = platform::NewFileName::kAsPassed;
  EXPECT_EQ(fake_.ResolveHostName("NODIR/F", as_passed, &resolved),
            FileError::kPathNotFound);
  EXPECT_EQ(fake_.ResolveHostName("C:F", as_passed, &resolved),
            FileError::kNoDevice);
  FileHandle handle = kNoHandle;
  EXPECT_EQ(Open("MISSING", Access::kRead, &handle), FileError::kNotFound);
  EXPECT_EQ(Open("DIR", Access::kRead, &handle), FileError::kAccessDenied);
  fake_.Remove("dir/f");
  EXPECT_EQ(Open("DIR/F", Access::kRead, &handle), FileError::kNotFound);
  EXPECT_EQ(fake_.asked_to_open(),
            (std::vector<std::string>{"/DIR/F", "/DIR/F", "/DIR/F", "/MISSING",
                                      "/DIR", "/DIR/F"}));
}

// A file has positions and a length; a device gives its bytes and keeps
// what it takes; the null device gives nothing; a stream gives in order
// and has no positions.
TEST_F(FakeFileSystemTest, KindsOfEntries) {
  fake_.Add("FILE", Kind::kFile, "0123456789");
  const FileHandle file = MustOpen("FILE", Access::kReadWrite);
  EXPECT_EQ(KindOf(file), platform::HandleKind::kFile);
  ASSERT_EQ(fake_.Seek(file, 8), FileError::kNone);
  EXPECT_EQ(Write(file, "abc"), 3U);
  std::int64_t size = 0;
  ASSERT_EQ(fake_.SeekEnd(file, &size), FileError::kNone);
  EXPECT_EQ(size, 11);
  ASSERT_EQ(fake_.Seek(file, 2), FileError::kNone);
  EXPECT_EQ(Read(file, 3), "234");
  ASSERT_EQ(fake_.Truncate(file, 4), FileError::kNone);
  EXPECT_EQ(fake_.Find("FILE")->bytes, "0123");

  fake_.Add("PRN", Kind::kDevice, "typed");
  fake_.Add("PIPE", Kind::kStream, "streamed");
  const struct {
    const char* name;
    platform::HandleKind kind;
    std::string gives;
  } cases[] = {
      {"PRN", platform::HandleKind::kCharacterDevice, "typed"},
      {"NUL", platform::HandleKind::kNullDevice, ""},
      {"PIPE", platform::HandleKind::kStream, "streamed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resolve(c.name).kind, c.kind == platform::HandleKind::kStream
                                        ? platform::NameKind::kFile
                                        : platform::NameKind::kDevice);
    const FileHandle handle = MustOpen(c.name, Access::kReadWrite);
    EXPECT_EQ(KindOf(handle), c.kind);
    EXPECT_EQ(Read(handle, 3), c.gives.substr(0, 3));
    EXPECT_EQ(Read(handle),
              c.gives.substr(std::min<std::size_t>(3, c.gives.size())));
    EXPECT_EQ(Read(handle), "");
    EXPECT_EQ(Write(handle, "out"), 3U);
    EXPECT_EQ(fake_.Find(c.name)->taken, "out");
  }
  const FileHandle pipe = MustOpen("PIPE", Access::kRead);
  std::int64_t end = 0;
  EXPECT_EQ(fake_.Seek(pipe, 0), FileError::kUnknown);
  EXPECT_EQ(fake_.SeekEnd(pipe, &end), FileError::kUnknown);
  EXPECT_EQ(fake_.Truncate(MustOpen("PRN", Access::kWrite), 0),
            FileError::kUnknown);
}

// A handle is used only for what it was opened for; the read-only attribute
// refuses write access; a file can refuse read-write access alone, or every
// open.
TEST_F(FakeFileSystemTest, AccessAndRefusals) {
  fake_.Add("F", Kind::kFile, "f");
  const FileHandle reader = MustOpen("F", Access::kRead);
  const FileHandle writer = MustOpen("F", Access::kWrite);
  EXPECT_EQ(Write(reader, "x", FileError::kAccessDenied), 0U);
  EXPECT_EQ(
      Read(writer),
      "error " + std::to_string(static_cast<int>(FileError::kAccessDenied)));
  EXPECT_EQ(fake_.Truncate(reader, 0), FileError::kAccessDenied);

  fake_.Add("RO").read_only = true;
  fake_.Add("NORW").refuse_read_write = FileError::kLockViolation;
  fake_.Add("NONE").refuse_open = FileError::kNotReady;
  const struct {
    const char* name;
    Access access;
    FileError expected;
  } cases[] = {
      {"RO", Access::kRead, FileError::kNone},
      {"RO", Access::kWrite, FileError::kAccessDenied},
      {"RO", Access::kReadWrite, FileError::kAccessDenied},
      {"NORW", Access::kReadWrite, FileError::kLockViolation},
      {"NORW", Access::kWrite, FileError::kNone},
      {"NORW", Access::kRead, FileError::kNone},
      {"NONE", Access::kRead, FileError::kNotReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " +
                 std::to_string(static_cast<int>(c.access)));
    FileHandle handle = kNoHandle;
    EXPECT_EQ(Open(c.name, c.access, &handle), c.expected);
  }
}

// The bytes in front of a read error are read; a read from there on fails,
// and so does, when told, a read whose range reaches it.
TEST_F(FakeFileSystemTest, ReadErrorAtAnOffset) {
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole" : "in part");
    FakeFileSystem::Entry& entry = fake_.Add("F", Kind::kFile, "0123456789");
    entry.read_error_at = 4;
    entry.read_error = FileError::kMediaError;
    entry.read_error_whole = whole;
    const FileHandle handle = MustOpen("F", Access::kRead);
    const std::string failed =
        "error " + std::to_string(static_cast<int>(FileError::kMediaError));
    EXPECT_EQ(Read(handle, 3), "012");
    EXPECT_EQ(Read(handle, 3), whole ? failed : "3");
    if (whole) {
      EXPECT_EQ(Read(handle, 1), "3");
    }
    EXPECT_EQ(Read(handle, 3), failed);
  }
}

// The nth call of an operation fails as planned and does nothing; the
// calls before and after it are made; a planned close still releases the
// handle.
TEST_F(FakeFileSystemTest, PlannedFailures) {
  fake_.Add("F", Kind::kFile, "abc");
  const FileHandle handle = MustOpen("F", Access::kReadWrite);
  fake_.FailCall(Op::kRead, 2, FileError::kIoError);
  fake_.FailCall(Op::kWrite, 1, FileError::kWriteFault);
  EXPECT_EQ(Read(handle, 1), "a");
  EXPECT_EQ(Read(handle, 1),
            "error " + std::to_string(static_cast<int>(FileError::kIoError)));
  EXPECT_EQ(Read(handle, 1), "b");
  EXPECT_EQ(Write(handle, "x", FileError::kWriteFault), 0U);
  EXPECT_EQ(fake_.Find("F")->bytes, "abc");
  EXPECT_TRUE(fake_.Find("F")->writes.empty());
  EXPECT_EQ(Write(handle, "x"), 1U);
  EXPECT_EQ(fake_.calls(Op::kRead), 3);
  EXPECT_EQ(fake_.calls(Op::kWrite), 2);

  // Each operation counts its own calls.
  const struct {
    Op op;
    std::function<FileError()> call;
  } ops[] = {
      {Op::kResolve,
       [&] {
         platform::ResolvedName resolved;
         return fake_.ResolveHostName("F", platform::NewFileName::kAsPassed,
                                      &resolved);
       }},
      {Op::kOpen,
       [&] {
         FileHandle opened = kNoHandle;
         return Open("F", Access::kRead, &opened);
       }},
      {Op::kCreate, [&] { return fake_.CreateEmpty(Resolve("NEW")); }},
      {Op::kSeek, [&] { return fake_.Seek(handle, 0); }},
      {Op::kSeekEnd,
       [&] {
         std::int64_t size = 0;
         return fake_.SeekEnd(handle, &size);
       }},
      {Op::kTruncate, [&] { return fake_.Truncate(handle, 3); }},
      {Op::kFlush, [&] { return fake_.Flush(handle); }},
  };
  for (const auto& o : ops) {
    SCOPED_TRACE(static_cast<int>(o.op));
    fake_.FailCall(o.op, 1, FileError::kNotReady);
    EXPECT_EQ(o.call(), FileError::kNotReady);
    EXPECT_EQ(o.call(), FileError::kNone);
  }
  EXPECT_EQ(fake_.Find("NEW")->bytes, "");

  fake_.FailCall(Op::kClose, 1, FileError::kIoError);
  const int open = fake_.open_handles();
  std::erase(opened_, handle);
  EXPECT_EQ(fake_.Close(handle), FileError::kIoError);
  EXPECT_EQ(fake_.open_handles(), open - 1);
  EXPECT_EQ(fake_.Close(handle), FileError::kAccessDenied);  // not open
}

// An exclusive open locks a file against the next one until it is closed;
// readers and devices are not locked out.
TEST_F(FakeFileSystemTest, ExclusiveOpenHoldsTheFile) {
  fake_.Add("F");
  fake_.AddLink("G", "F");
  FileHandle first = kNoHandle;
  ASSERT_EQ(Open("F", Access::kReadWrite, &first, true), FileError::kNone);
  FileHandle second = kNoHandle;
  EXPECT_EQ(Open("G", Access::kReadWrite, &second, true),
            FileError::kLockViolation);
  EXPECT_EQ(second, kNoHandle);
  MustOpen("F", Access::kRead);
  std::erase(opened_, first);
  fake_.Close(first);
  EXPECT_EQ(Open("G", Access::kReadWrite, &second, true), FileError::kNone);
  EXPECT_EQ(Open("NUL", Access::kWrite, &first, true), FileError::kNone);
  EXPECT_EQ(Open("NUL", Access::kWrite, &first, true), FileError::kNone);
}

// A hard link is the same file; a symbolic link is followed, unless the
// system refuses it, and one that leads nowhere has its target created.
TEST_F(FakeFileSystemTest, LinksAndIdentities) {
  fake_.Add("F", Kind::kFile, "f");
  fake_.Add("OTHER", Kind::kFile, "o");
  fake_.AddLink("HARD", "F");
  fake_.AddSymlink("SOFT", "F");
  fake_.AddSymlink("REFUSED", "F").refused = true;
  fake_.AddSymlink("DANGLING", "GONE");
  fake_.AddSymlink("LOOP", "LOOP");
  const platform::FileId id = fake_.Identify(MustOpen("F", Access::kRead));
  EXPECT_TRUE(id.valid);
  EXPECT_EQ(fake_.Identify(MustOpen("HARD", Access::kRead)), id);
  EXPECT_EQ(fake_.Identify(MustOpen("SOFT", Access::kRead)), id);
  EXPECT_EQ(Resolve("soft").id, id);
  EXPECT_EQ(Resolve("soft").full_path, "/SOFT");
  EXPECT_FALSE(fake_.Identify(MustOpen("OTHER", Access::kRead)) == id);
  EXPECT_FALSE(Resolve("dangling").id.valid);
  FileHandle handle = kNoHandle;
  EXPECT_EQ(Open("REFUSED", Access::kRead, &handle), FileError::kAccessDenied);
  EXPECT_EQ(Open("DANGLING", Access::kRead, &handle), FileError::kNotFound);
  EXPECT_EQ(Open("LOOP", Access::kRead, &handle), FileError::kPathNotFound);
  EXPECT_EQ(fake_.CreateEmpty(Resolve("REFUSED")), FileError::kAccessDenied);
  EXPECT_EQ(fake_.CreateEmpty(Resolve("DANGLING")), FileError::kNone);
  ASSERT_NE(fake_.Find("GONE"), nullptr);
  EXPECT_EQ(fake_.Find("GONE")->kind, Kind::kFile);
  // An existing file is left as it is.
  EXPECT_EQ(fake_.CreateEmpty(Resolve("SOFT")), FileError::kNone);
  EXPECT_EQ(fake_.Find("F")->bytes, "f");
}

TEST_F(FakeFileSystemTest, StandardOutput) {
  fake_.Add("OUT");
  EXPECT_FALSE(fake_.StandardOutputId().valid);
  fake_.SetStandardOutput("OUT");
  EXPECT_EQ(fake_.StandardOutputId(),
            fake_.Identify(MustOpen("OUT", Access::kRead)));
  fake_.SetStandardOutput("NUL");
  EXPECT_FALSE(fake_.StandardOutputId().valid);
}

// A stream is probed without being opened; anything else is opened.
TEST_F(FakeFileSystemTest, ProbeOfAStreamOpensNothing) {
  fake_.Add("PIPE", Kind::kStream, "bytes");
  fake_.Add("F");
  FileHandle handle = 7;
  EXPECT_EQ(fake_.OpenToProbe(Resolve("PIPE"), &handle), FileError::kNone);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_EQ(fake_.open_handles(), 0);
  fake_.Find("PIPE")->refuse_open = FileError::kAccessDenied;
  EXPECT_EQ(fake_.OpenToProbe(Resolve("PIPE"), &handle),
            FileError::kAccessDenied);
  EXPECT_EQ(fake_.Find("PIPE")->given, 0U);
  ASSERT_EQ(fake_.OpenToProbe(Resolve("F"), &handle), FileError::kNone);
  EXPECT_EQ(fake_.open_handles(), 1);
  fake_.Close(handle);
}

// No more handles than the limit, creation included; a full disk stores
// what fits, or, told so, only whole units of a large write; full
// directories refuse creation.
TEST_F(FakeFileSystemTest, LimitsOfHandlesDiskAndDirectories) {
  fake_.Add("F");
  fake_.LimitHandles(1);
  const FileHandle handle = MustOpen("F", Access::kReadWrite);
  FileHandle second = kNoHandle;
  EXPECT_EQ(Open("F", Access::kRead, &second), FileError::kTooManyOpenFiles);
  EXPECT_EQ(fake_.CreateEmpty(Resolve("NEW")), FileError::kTooManyOpenFiles);
  fake_.LimitHandles(10);

  fake_.FillDiskAfter(10);
  EXPECT_EQ(Write(handle, "123456"), 6U);
  EXPECT_EQ(Write(handle, "7890abc", FileError::kNoSpace), 4U);
  EXPECT_EQ(fake_.Find("F")->bytes, "1234567890");
  // Overwriting takes no room.
  ASSERT_EQ(fake_.Seek(handle, 0), FileError::kNone);
  EXPECT_EQ(Write(handle, "ABC"), 3U);
  EXPECT_EQ(fake_.Find("F")->writes, (std::vector<std::size_t>{6, 7, 3}));

  fake_.Add("G");
  const FileHandle units = MustOpen("G", Access::kReadWrite);
  fake_.FillDiskAfter(10);
  fake_.StoreLargeWritesInUnits(4);
  EXPECT_EQ(Write(units, "123456789abc", FileError::kNoSpace), 8U);
  // A large write of which no whole unit fits stores nothing; a small one
  // what fits.
  EXPECT_EQ(Write(units, "a"), 1U);
  EXPECT_EQ(Write(units, "uvwxyz", FileError::kNoSpace), 0U);
  EXPECT_EQ(Write(units, "xyz", FileError::kNoSpace), 1U);
  EXPECT_EQ(fake_.Find("G")->bytes, "12345678ax");

  ASSERT_EQ(fake_.Flush(units), FileError::kNone);
  EXPECT_EQ(fake_.Find("G")->flushes, std::vector<std::size_t>{4});

  fake_.FillDirectories();
  EXPECT_EQ(fake_.CreateEmpty(Resolve("NEW")), FileError::kDirectoryFull);
  fake_.FillDirectories(FileError::kAccessDenied);
  EXPECT_EQ(fake_.CreateEmpty(Resolve("NEW")), FileError::kAccessDenied);
  EXPECT_EQ(fake_.CreateEmpty(Resolve("F")), FileError::kNone);  // exists
  EXPECT_EQ(fake_.Find("NEW"), nullptr);
}

// A sparse file: zeros behind its bytes, read as such, kept by
// writes of zeros without storing them, and cut or grown by a truncation.
TEST_F(FakeFileSystemTest, SparseFileHoldsZerosBehindItsBytes) {
  platform::FileSystem& files = fake_;
  FakeFileSystem::Entry& file = fake_.Add(
      "F", FakeFileSystem::Kind::kFile, "ab");
  file.sparse_length = 6;
  const platform::ResolvedName name = Resolve("F");
  platform::FileHandle handle = platform::kNoHandle;
  ASSERT_EQ(files.OpenExisting(name, platform::Access::kReadWrite, &handle),
            platform::FileError::kNone);
  char data[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  std::size_t done = 0;
  EXPECT_EQ(files.Read(handle, data, sizeof data, &done),
            platform::FileError::kNone);
  EXPECT_EQ(std::string(data, done), "ab\0\0\0\0"s);

  // Zeros behind the bytes move the length on; other bytes are stored.
  const char zeros[4] = {};
  EXPECT_EQ(files.Write(handle, zeros, sizeof zeros, &done),
            platform::FileError::kNone);
  EXPECT_EQ(done, sizeof zeros);
  EXPECT_EQ(file.length(), 10);
  EXPECT_EQ(file.bytes, "ab");
  std::int64_t size = 0;
  EXPECT_EQ(files.SeekEnd(handle, &size), platform::FileError::kNone);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(files.Write(handle, "c", 1, &done), platform::FileError::kNone);
  EXPECT_EQ(file.bytes, "ab\0\0\0\0\0\0\0\0c"s);

  EXPECT_EQ(files.Truncate(handle, 1), platform::FileError::kNone);
  EXPECT_EQ(file.bytes, "a");
  EXPECT_EQ(files.Truncate(handle, 1 << 20), platform::FileError::kNone);
  EXPECT_EQ(file.length(), 1 << 20);
  EXPECT_EQ(file.bytes, "a");
  EXPECT_EQ(files.Close(handle), platform::FileError::kNone);
}

}  // namespace
}  // namespace vormakel::testsupport
