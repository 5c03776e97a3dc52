// Tests of block_copy: copies of real files in a scratch directory.
#include "filelib/block_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/file_table.h"
#include "platform/file_name.h"
#include "platform/file_system.h"
#include "testsupport/file_test.h"
#include "testsupport/temp_dir.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vormakel::filelib {
namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;
using testsupport::Exists;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

constexpr std::size_t kBlock = 4096;

// Bytes of every value in an order that shows a block copied to the wrong
// place; another seed gives other bytes.
std::string Pattern(std::size_t size, std::uint32_t seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The AddressSanitizer's runtime makes system calls of its own (it probes
// memory through a pipe), so calls are not counted under it.
#if defined(__SANITIZE_ADDRESS__)
#define VORMAKEL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORMAKEL_TEST_UNDER_ASAN 1
#endif
#endif

// The read and write system calls this process has made, from the kernel's
// own accounting; nothing where the host does not keep it.
struct IoCalls {
  long reads = 0;
  long writes = 0;
};

std::optional<IoCalls> SampleIoCalls() {
#if defined(__linux__) && !defined(VORMAKEL_TEST_UNDER_ASAN)
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  text[got] = '\0';
  const char* reads = std::strstr(text, "syscr: ");
  const char* writes = std::strstr(text, "syscw: ");
  if (!reads || !writes) return std::nullopt;
  return IoCalls{std::atol(reads + 7), std::atol(writes + 7)};
#else
  return std::nullopt;
#endif
}

// Counts the read and write calls that `body` makes, less those of the
// sampling itself.
template <typename Body>
std::optional<IoCalls> CountIoCalls(Body body) {
  const std::optional<IoCalls> a = SampleIoCalls();
  const std::optional<IoCalls> b = SampleIoCalls();
  const std::optional<IoCalls> start = SampleIoCalls();
  body();
  const std::optional<IoCalls> end = SampleIoCalls();
  if (!a || !b || !start || !end) return std::nullopt;
  return IoCalls{end->reads - start->reads - (b->reads - a->reads),
                 end->writes - start->writes - (b->writes - a->writes)};
}

// The failure that the copy raises; nothing when it returns a status.
std::optional<base::Failure> FailureOf(const base::String& source,
                                       const base::String& destination) {
  return testsupport::FailureOf(
      [&] { CopyFileBinary(source, destination); });
}

using testsupport::CloseAllQuietly;

// Whether the file layer refuses to write the read-only file. Wine run as
// root lets such a write through, and then there is nothing to test.
bool WriteIsRefused(const std::string& name) {
  platform::ResolvedName resolved;
  if (platform::ResolveName(platform::HostFileSystem(), name, &resolved) !=
      platform::FileError::kNone) {
    return false;
  }
  platform::FileSystem& file_system = platform::HostFileSystem();
  platform::FileHandle handle = platform::kNoHandle;
  if (file_system.OpenExisting(resolved, platform::Access::kWrite, &handle) !=
      platform::FileError::kNone) {
    return true;
  }
  file_system.Close(handle);
  return false;
}

// The number of entries in the current directory.
long EntryCount() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) {
    ++count;
  }
  return count;
}

// A failed copy leaves files open on purpose; each such test closes them.
using BlockCopyTest = testsupport::FileTest;

struct CopyCase {
  const char* label;
  std::string source;
  std::optional<std::string> destination_before;  // nothing: missing
  long reads;
  long writes;
};

TEST_F(BlockCopyTest, CopiesEveryByteAndCutsTheDestinationBack) {
  const CopyCase cases[] = {
      {"empty source, missing destination", "", std::nullopt, 1, 0},
      {"empty source, destination cut to nothing", "", Pattern(300, 2), 1, 0},
      {"one byte short of a block", Pattern(4095), std::nullopt, 1, 1},
      {"exactly one block", Pattern(4096), std::nullopt, 2, 1},
      {"one block and a byte", Pattern(4097), std::nullopt, 2, 2},
      {"one block and 904 bytes", Pattern(5000), std::nullopt, 2, 2},
      {"four whole blocks", Pattern(4 * kBlock), std::nullopt, 5, 4},
      {"three blocks and a bit", Pattern(3 * kBlock + 17), Pattern(9, 2), 4, 4},
      {"end mark, line ends and NUL are bytes like others",
       "AB\x1a\x1a\r\n\r\0\0CD\n"s + Pattern(5000) + "\x1a"s, std::nullopt, 2,
       2},
      {"destination longer than the source", Pattern(100), Pattern(10000, 2),
       1, 1},
      {"destination longer by less than a block", Pattern(5000),
       Pattern(5001, 2), 2, 2},
  };
  int n = 0;
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string source = "src" + std::to_string(n) + ".bin";
    const std::string destination = "dst" + std::to_string(n) + ".bin";
    ++n;
    WriteBytes(source, c.source);
    if (c.destination_before) WriteBytes(destination, *c.destination_before);

    std::int16_t status = -1;
    const std::optional<IoCalls> calls =
        CountIoCalls([&] { status = CopyFileBinary(source, destination); });

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(testsupport::SameBytes(ReadBytes(destination), c.source));
    EXPECT_EQ(fs::file_size(destination), c.source.size());
    EXPECT_TRUE(testsupport::SameBytes(ReadBytes(source), c.source));
    EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
    if (calls) {
      EXPECT_EQ(calls->reads, c.reads);
      EXPECT_EQ(calls->writes, c.writes);
    }
  }
}

TEST_F(BlockCopyTest, SameFileByTwoNamesKeepsItsContentAndLength) {
  const std::string content = Pattern(3 * kBlock + 100);
  fs::create_directory("sub");
  const struct {
    const char* source;
    const char* destination;
  } cases[] = {
      {"data.bin", "DATA.BIN"},     // letter case, folded by the file layer
      {"DATA.BIN", "data.bin"},
      {"data.bin", "./data.bin"},
      {"data.bin", ".\\data.bin"},  // the other separator
      {"data.bin", "sub/../data.bin"},
      {"data.bin", "hard.bin"},     // a hard link
#if !defined(_WIN32)
      {"soft.bin", "data.bin"},     // a symbolic link
#endif
  };
  WriteBytes("data.bin", content);
  fs::create_hard_link("data.bin", "hard.bin");
#if !defined(_WIN32)
  fs::create_symlink("data.bin", "soft.bin");
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " into " + c.destination);
    EXPECT_EQ(CopyFileBinary(c.source, c.destination), 0);
    EXPECT_TRUE(testsupport::SameBytes(ReadBytes("data.bin"), content));
    EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
  }
}

TEST_F(BlockCopyTest, UnreadableSourceGivesOneAndTouchesNothing) {
  fs::create_directory("somedir");
  WriteBytes("kept.bin", "old bytes");
  const struct {
    const char* source;
    const char* destination;
  } cases[] = {
      {"missing.bin", "new.bin"},
      {"missing.bin", "kept.bin"},
      {"missing.bin", "missing.bin"},  // the probe comes before the names
      {"missing.bin", " missing.bin "},
      {"nodir/missing.bin", "new.bin"},
      {"somedir", "new.bin"},
      {"", "new.bin"},
      {"*.bin", "new.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.source + "\" into \"" + c.destination +
                 "\"");
    std::int16_t status = -1;
    const std::optional<IoCalls> calls =
        CountIoCalls([&] { status = CopyFileBinary(c.source, c.destination); });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(Exists("new.bin"));
    EXPECT_FALSE(Exists("missing.bin"));
    EXPECT_EQ(ReadBytes("kept.bin"), "old bytes");
    EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
    if (calls) {
      EXPECT_EQ(calls->reads, 0);
      EXPECT_EQ(calls->writes, 0);
    }
  }
}

TEST_F(BlockCopyTest, NamesEqualAfterTrimmingGiveTwoAndTouchNothing) {
  WriteBytes("a.bin", "source");
  // A name may begin (and on POSIX hosts end) with spaces: that file is the
  // destination that must stay as it is.
  WriteBytes("  a.bin  ", "other file");
  const char* destinations[] = {"a.bin", "  a.bin  ", "a.bin "};
  for (const char* destination : destinations) {
    SCOPED_TRACE(std::string("\"") + destination + "\"");
    std::int16_t status = -1;
    const std::optional<IoCalls> calls =
        CountIoCalls([&] { status = CopyFileBinary("a.bin", destination); });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ReadBytes("a.bin"), "source");
    EXPECT_EQ(ReadBytes("  a.bin  "), "other file");
    EXPECT_EQ(EntryCount(), 2);  // nothing created
    EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
    if (calls) {
      EXPECT_EQ(calls->reads, 0);
      EXPECT_EQ(calls->writes, 0);
    }
  }
  // A source with spaces around it is trimmed for the comparison too.
  EXPECT_EQ(CopyFileBinary("  a.bin  ", "a.bin"), 2);
  EXPECT_EQ(ReadBytes("a.bin"), "source");
}

TEST_F(BlockCopyTest, ReadOnlySourceIsCopied) {
  const std::string content = Pattern(kBlock + 1);
  WriteBytes("ro.bin", content);
  fs::permissions("ro.bin", fs::perms(0444));
  EXPECT_EQ(CopyFileBinary("ro.bin", "copy.bin"), 0);
  EXPECT_TRUE(testsupport::SameBytes(ReadBytes("copy.bin"), content));
  EXPECT_TRUE(testsupport::SameBytes(ReadBytes("ro.bin"), content));
  EXPECT_EQ(fs::status("ro.bin").permissions(), fs::perms(0444));
  EXPECT_EQ(base::OpenFiles().LowestFree(), 1);
}

TEST_F(BlockCopyTest, ReadOnlyDestinationFailsOnTheFirstWriteOrTheCut) {
  WriteBytes("full.bin", Pattern(5000));
  WriteBytes("empty.bin", "");
  WriteBytes("ro.bin", "read-only bytes");
  fs::permissions("ro.bin", fs::perms(0444));
  if (!WriteIsRefused("ro.bin")) GTEST_SKIP() << "read-only is not enforced";

  // With a block to write, the write is refused and closes the destination
  // at once; the source stays open.
  const std::optional<base::Failure> write =
      FailureOf("full.bin", "ro.bin");
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(write->number(), base::kPathFileAccessError);
  EXPECT_EQ(write->place().module, base::Module::kZumfile);
  EXPECT_EQ(ReadBytes("ro.bin"), "read-only bytes");
  EXPECT_TRUE(base::OpenFiles().IsOpen(1));
  EXPECT_FALSE(base::OpenFiles().IsOpen(2));
  CloseAllQuietly();

  // With nothing to write, cutting the destination back is refused; both
  // files stay open.
  const std::optional<base::Failure> cut = FailureOf("empty.bin", "ro.bin");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->number(), base::kPathFileAccessError);
  EXPECT_EQ(cut->place().module, base::Module::kZumfile);
  EXPECT_NE(cut->place().step, write->place().step);
  EXPECT_EQ(ReadBytes("ro.bin"), "read-only bytes");
  EXPECT_TRUE(base::OpenFiles().IsOpen(1));
  EXPECT_TRUE(base::OpenFiles().IsOpen(2));
  CloseAllQuietly();
}

TEST_F(BlockCopyTest, OpensTheLowestFreeNumbersSourceFirst) {
  WriteBytes("empty.bin", "");
  WriteBytes("ro.bin", "x");
  fs::permissions("ro.bin", fs::perms(0444));
  if (!WriteIsRefused("ro.bin")) GTEST_SKIP() << "read-only is not enforced";
  // A refused cut leaves both files open where the copy put them.
  ASSERT_TRUE(FailureOf("empty.bin", "ro.bin").has_value());
  base::FileTable& files = base::OpenFiles();
  ASSERT_TRUE(files.IsOpen(1) && files.IsOpen(2));
  EXPECT_EQ(fs::path(files.Get(1)->full_path()).filename(), "empty.bin");
  EXPECT_EQ(fs::path(files.Get(2)->full_path()).filename(), "ro.bin");

  // With number 1 free again and 2 taken, the next copy takes 1 and 3.
  files.Close(1);
  ASSERT_TRUE(FailureOf("empty.bin", "ro.bin").has_value());
  EXPECT_EQ(fs::path(files.Get(1)->full_path()).filename(), "empty.bin");
  ASSERT_TRUE(files.IsOpen(3));
  EXPECT_EQ(fs::path(files.Get(3)->full_path()).filename(), "ro.bin");
  CloseAllQuietly();
}

TEST_F(BlockCopyTest, DestinationThatCannotBeOpenedFails) {
  WriteBytes("src.bin", "bytes");
  fs::create_directory("somedir");
  const struct {
    const char* destination;
    base::FailureNumber failure;
  } cases[] = {
      {"", base::kBadFileNameOrNumber},
      {"a*.bin", base::kBadFileName},
      {"a.bin\t", base::kBadFileName},  // a tab is not trimmed as a blank
#if !defined(_WIN32)
      {"Q:out.bin", base::kDeviceUnavailable},  // a drive that does not exist
#endif
      {"nodir/out.bin", base::kPathNotFound},
      {"somedir", base::kPathFileAccessError},
      {"KYBD:", base::kBadFileMode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.destination + "\"");
    const std::optional<base::Failure> failure =
        FailureOf("src.bin", c.destination);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number(), c.failure);
    EXPECT_EQ(failure->place().module, base::Module::kZumfile);
    // The source was opened first and stays open.
    EXPECT_TRUE(base::OpenFiles().IsOpen(1));
    EXPECT_FALSE(base::OpenFiles().IsOpen(2));
    CloseAllQuietly();
  }
  EXPECT_EQ(ReadBytes("src.bin"), "bytes");
  EXPECT_TRUE(fs::is_empty("somedir"));
  EXPECT_FALSE(Exists("nowhere.bin"));
}

using BlockCopyFakeTest = testsupport::FakeDefaultFileTest;

// Through the fake, whose sparse files hold gigabytes of zeros in no memory:
// a source of 2^31 - 1 bytes is copied whole, one of 2^31 bytes fails at
// the read that would take the position to 2^31, after the blocks before
// it were written.
TEST_F(BlockCopyFakeTest, PositionOfTwoToTheThirtyFirstFails) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  const struct {
    std::int64_t size;
    bool fails;
  } cases[] = {
      {5000, false},
      {kLimit - 1, false},
      {kLimit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    fake_.Add("BIG").sparse_length = c.size;
    fake_.Add("OUT").sparse_length = 0;
    std::int16_t status = -1;
    const std::optional<base::Failure> failure =
        testsupport::FailureOf([&] { status = CopyFileBinary("BIG", "OUT"); });
    const testsupport::FakeFileSystem::Entry& out = *fake_.Find("OUT");
    if (c.fails) {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->number(), base::kBadRecordNumber);
      EXPECT_EQ(failure->place().module, base::Module::kZumfile);
      EXPECT_EQ(failure->place().step, 0x0160);
      EXPECT_EQ(out.length(), kLimit - static_cast<std::int64_t>(kBlock));
    } else {
      EXPECT_FALSE(failure.has_value());
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out.length(), c.size);
    }
    EXPECT_EQ(out.bytes, "");
    CloseAllQuietly();
  }
}

}  // namespace
}  // namespace vormakel::filelib
