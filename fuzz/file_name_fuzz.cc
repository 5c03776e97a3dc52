// Fuzzes the file-name checks, the name resolution and the probe.
//
// Names are looked up inside a scratch directory holding a few files; names
// that could leave it (absolute, or with a ".." component) are not tried.
// Properties: a name the byte checks refuse is refused by the resolution
// with the same condition; a resolved file lies in the scratch directory or
// is one of the reserved devices; the probe answers -1 or 0 and creates,
// removes or changes nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_table.h"
#include "filelib/file_probe.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/temp_dir.h"
#include "platform/file_name.h"
#include "platform/file_system.h"

namespace {

std::string scratch;

int CountEntries(const std::string& dir) {
  DIR* stream = ::opendir(dir.c_str());
  FUZZ_CHECK(stream != nullptr);
  int count = 0;
  while (::readdir(stream) != nullptr) ++count;
  ::closedir(stream);
  return count;
}

bool MayLeaveScratch(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  return name.find("..") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = vormakel::fuzz::EnterScratchDirectory();
  ::mkdir("Dir", 0755);
  ::mkdir("dir", 0755);
  vormakel::testsupport::WriteBytes("a.txt", "a");
  vormakel::testsupport::WriteBytes("Dir/B.TXT", "b");
  vormakel::testsupport::WriteBytes("Mixed.Case", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (MayLeaveScratch(name)) return 0;

  const vormakel::platform::FileError byte_check = vormakel::platform::CheckNameBytes(name);
  vormakel::platform::ResolvedName resolved;
  const vormakel::platform::FileError error = vormakel::platform::ResolveName(
      vormakel::platform::HostFileSystem(), name, &resolved);
  if (vormakel::platform::FindDeviceWord(name) != vormakel::platform::DeviceWord::kNone) {
    FUZZ_CHECK(error == vormakel::platform::FileError::kNone);
    FUZZ_CHECK(resolved.kind == vormakel::platform::NameKind::kDeviceWord);
  } else if (byte_check != vormakel::platform::FileError::kNone) {
    FUZZ_CHECK(error == byte_check);
  } else if (error == vormakel::platform::FileError::kNone) {
    const std::string& full = resolved.full_path;
    const bool inside = full == scratch || full.rfind(scratch + "/", 0) == 0;
    FUZZ_CHECK(inside || full == "/dev/null" || full == "/dev/tty");
  }

  const int before = CountEntries(".");
  const std::int16_t answer = vormakel::filelib::FileExists(name);
  FUZZ_CHECK(answer == -1 || answer == 0);
  FUZZ_CHECK(CountEntries(".") == before);
  FUZZ_CHECK(vormakel::base::OpenFiles().LowestFree() == 1);
  return 0;
}
