// Tests of the POSIX host's resolution of names, on real files: which
// spelling of a name is taken, and that symbolic links stay in the full path
// name for the system to follow.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_name.h"
#include "platform/file_system.h"
#include "testsupport/temp_dir.h"

namespace vormakel::platform {
namespace {

namespace fs = std::filesystem;

class HostNamesTest : public ::testing::Test {
 protected:
  // The current directory as the system gives it.
  std::string Here() const { return fs::current_path().string(); }

  // The full path name of `name`, or the error in its place.
  std::string Resolve(const std::string& name,
                      NewFileName new_name = NewFileName::kAsPassed) {
    ResolvedName resolved;
    const FileError error =
        ResolveName(HostFileSystem(), name, &resolved, new_name);
    if (error != FileError::kNone) {
      return "error " + std::to_string(static_cast<int>(error));
    }
    return resolved.full_path;
  }

  FileId IdOf(const std::string& name) {
    ResolvedName resolved;
    EXPECT_EQ(ResolveName(HostFileSystem(), name, &resolved), FileError::kNone)
        << name;
    return resolved.id;
  }

  testsupport::TempDir dir_;
};

// As typed first, then in capitals, then the first other spelling in byte
// order. (Capitals come first in byte order among the spellings of a name,
// so only a directory that cannot be listed tells the second rule from the
// third; see tests/hardening_test.py.)
TEST_F(HostNamesTest, SpellingAsPassedFirstThenCapitalsThenByteOrder) {
  const struct {
    std::vector<const char*> files;
    const char* name;
    const char* found;
  } cases[] = {
      {{"out.txt", "OUT.TXT"}, "out.txt", "out.txt"},
      {{"OUT.TXT", "out.txt"}, "OUT.TXT", "OUT.TXT"},
      {{"out.txt", "Out.txt", "OUT.TXT"}, "Out.txt", "Out.txt"},
      {{"out.txt", "Out.txt", "OUT.TXT"}, "oUT.txt", "OUT.TXT"},
      {{"out.TXT", "Out.txt"}, "out.txt", "Out.txt"},
      {{"out.TXT", "oUT.txt", "Out.txt"}, "OuT.TxT", "Out.txt"},
      {{"data.csv"}, "DATA.CSV", "data.csv"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir scratch;
    for (const char* file : c.files) testsupport::WriteBytes(file, file);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resolve(c.name), Here() + "/" + c.found);
  }
}

TEST_F(HostNamesTest, DirectoriesFoundTheSameWay) {
  fs::create_directories("sub/x");
  fs::create_directories("Sub/x");
  fs::create_directories("SUB/x");
  fs::create_directories("Data");
  EXPECT_EQ(Resolve("sub/x/f"), Here() + "/sub/x/f");
  EXPECT_EQ(Resolve("Sub\\X\\f"), Here() + "/Sub/x/f");
  EXPECT_EQ(Resolve("sUB/x/f"), Here() + "/SUB/x/f");
  EXPECT_EQ(Resolve("data/f"), Here() + "/Data/f");
}

TEST_F(HostNamesTest, MissingFileSpelledAsAsked) {
  fs::create_directory("Dir");
  EXPECT_EQ(Resolve("dir/New.Txt", NewFileName::kCapitals),
            Here() + "/Dir/NEW.TXT");
  EXPECT_EQ(Resolve("dir/New.Txt", NewFileName::kAsPassed),
            Here() + "/Dir/New.Txt");
  EXPECT_FALSE(IdOf("dir/New.Txt").valid);
}

// A link is a component of its own, whatever it leads to; the identity is
// that of the file the system reaches through it.
TEST_F(HostNamesTest, SymbolicLinksStayInTheFullPath) {
  fs::create_directory("sub");
  testsupport::WriteBytes("sub/target", "t");
  testsupport::WriteBytes("plain", "p");
  fs::create_symlink("sub/target", "link");
  fs::create_symlink("sub/missing", "dangling");
  fs::create_symlink("loop", "loop");
  fs::create_symlink("sub", "Alias");
  fs::create_symlink(Here() + "/sub", "absolute");
  const std::string here = Here();
  const struct {
    const char* name;
    std::string full;
  } cases[] = {
      {"link", here + "/link"},
      {"LINK", here + "/link"},
      {"dangling", here + "/dangling"},
      {"loop", here + "/loop"},
      {"alias/target", here + "/Alias/target"},
      {"absolute/TARGET", here + "/absolute/target"},
      // Behind a link ".." is the system's: the parent of the target.
      {"alias/../plain", here + "/Alias/../plain"},
      {"alias/../../x", here + "/Alias/../../x"},
      // Behind a directory it takes the directory back.
      {"sub/../plain", here + "/plain"},
      {"sub/./../sub/target", here + "/sub/target"},
      {"alias/..", here + "/Alias/.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resolve(c.name), c.full);
  }
  EXPECT_EQ(IdOf("link"), IdOf("sub/target"));
  EXPECT_EQ(IdOf("alias/target"), IdOf("sub/target"));
  EXPECT_EQ(IdOf("Alias/../plain"), IdOf("plain"));
  EXPECT_FALSE(IdOf("dangling").valid);
  EXPECT_FALSE(IdOf("loop").valid);
  EXPECT_FALSE(IdOf("plain") == IdOf("sub/target"));
}

// NUL and CON with any extension, in any directory and any case, are the
// null device and the terminal; a drive is one that does not exist here; a
// component or a path the system cannot take is a bad name.
TEST_F(HostNamesTest, DevicesDrivesAndNamesTooLong) {
  const auto error = [](FileError e) {
    return "error " + std::to_string(static_cast<int>(e));
  };
  fs::create_directory("sub");
  const struct {
    std::string name;
    std::string full;
  } cases[] = {
      {"NUL", "/dev/null"},
      {"nul.txt", "/dev/null"},
      {"sub/Nul.Csv", "/dev/null"},
      {"missing/nul", "/dev/null"},
      {"CON", "/dev/tty"},
      {"con.x", "/dev/tty"},
      {"NULL", Here() + "/NULL"},
      {"CONS", Here() + "/CONS"},
      {"C:OUT.TXT", error(FileError::kNoDevice)},
      {"c:\\OUT.TXT", error(FileError::kNoDevice)},
      {std::string(NAME_MAX, 'n'), Here() + "/" + std::string(NAME_MAX, 'n')},
      {std::string(NAME_MAX + 1, 'n'), error(FileError::kBadName)},
      {"sub/" + std::string(NAME_MAX + 1, 'n') + "/x",
       error(FileError::kBadName)},
      {std::string(PATH_MAX, 'p'), error(FileError::kBadName)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_EQ(Resolve(c.name), c.full);
  }
  ResolvedName resolved;
  ASSERT_EQ(ResolveName(HostFileSystem(), "nul", &resolved), FileError::kNone);
  EXPECT_EQ(resolved.kind, NameKind::kDevice);
}

// A directory that may be searched but not listed shows no names: the
// spellings as passed and in capitals are found there, any other is not,
// and the lookup goes on as for a missing file.
TEST_F(HostNamesTest, DirectoryThatCannotBeListed) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root lists every directory; run as another user";
  }
  fs::create_directory("dir");
  testsupport::WriteBytes("dir/Mixed.Txt", "m");
  testsupport::WriteBytes("dir/UPPER.TXT", "u");
  ASSERT_EQ(::chmod("dir", 0111), 0);
  const std::string dir = Here() + "/dir/";
  EXPECT_EQ(Resolve("dir/Mixed.Txt"), dir + "Mixed.Txt");
  EXPECT_EQ(Resolve("dir/upper.txt"), dir + "UPPER.TXT");
  EXPECT_EQ(Resolve("dir/mixed.txt"), dir + "mixed.txt");
  EXPECT_EQ(Resolve("dir/mixed.txt", NewFileName::kCapitals),
            dir + "MIXED.TXT");
  ::chmod("dir", 0755);
}

// Two full path names that differ only in case are one entry where a
// directory on the way lists at most one of the spellings where they differ
// (a file system that ignores case finds both), two where it lists both,
// and not known to be one where a directory cannot be listed.
TEST_F(HostNamesTest, SpellingsOfOneEntry) {
  fs::create_directory("dir");
  fs::create_directory("both");
  testsupport::WriteBytes("dir/in.csv", "i");
  testsupport::WriteBytes("both/in.csv", "i");
  testsupport::WriteBytes("both/IN.CSV", "I");
  const std::string here = Here() + "/";
  FileSystem& host = HostFileSystem();
  const struct {
    const char* name;
    const char* other;
    bool same;
  } cases[] = {
      {"dir/in.csv", "dir/in.csv", true},
      {"dir/in.csv", "dir/IN.CSV", true},
      {"dir/in.csv", "DIR/In.csv", true},
      {"both/in.csv", "both/IN.CSV", false},
      {"both/in.csv", "BOTH/in.csv", true},
      {"dir/in.csv", "dir/in.csx", false},
      {"dir/in.csv", "dir/in.csvx", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host.SameEntry(here + c.name, here + c.other), c.same)
        << c.name << " " << c.other;
  }
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod("dir", 0111), 0);
    EXPECT_FALSE(host.SameEntry(here + "dir/in.csv", here + "dir/IN.CSV"));
    ::chmod("dir", 0755);
  }
}

// A directory on the way must be one as the system reaches it.
TEST_F(HostNamesTest, PathThroughWhatIsNoDirectory) {
  testsupport::WriteBytes("file", "f");
  fs::create_symlink("file", "to_file");
  fs::create_symlink("nowhere", "to_nowhere");
  fs::create_symlink("ring", "ring");
  const std::string not_found =
      "error " + std::to_string(static_cast<int>(FileError::kPathNotFound));
  for (const char* name : {"file/x", "to_file/x", "to_nowhere/x", "ring/x",
                           "missing/x", "file/", "to_file/"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Resolve(name), not_found);
  }
}

}  // namespace
}  // namespace vormakel::platform
