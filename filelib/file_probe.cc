// The probe that tells whether a file can be opened for reading.
#include "filelib/file_probe.h"

#include <memory>
#include <utility>

#include "base/failure.h"
#include "base/file_table.h"
#include "platform/file_services.h"

namespace filelib {

namespace {

std::int16_t file_found = 0;

constexpr base::Place kProbeOpen{base::Module::kZumfile, 0x0010};
constexpr base::Place kProbeClose{base::Module::kZumfile, 0x0020};

// A file opened for sequential input; nothing is read from it.
class ProbeFile : public base::OpenFile {
 public:
  ProbeFile(platform::FileHandle handle, std::string full_path)
      : OpenFile(base::OpenKind::kInput, handle, std::move(full_path)) {}
  void Close() override { CloseHandle(kProbeClose); }
};

void OpenForProbe(const base::String& name, int number) {
  platform::ResolvedName resolved;
  platform::FileError error = platform::ResolveName(name, &resolved);
  if (error != platform::FileError::kNone) {
    base::RaiseFileError(error, kProbeOpen);
  }
  // A device word opens no device for reading here.
  if (resolved.kind == platform::NameKind::kDeviceWord || number == 0) {
    base::Raise(base::kFileNotFound, kProbeOpen);
  }
  platform::FileHandle handle = platform::kNoHandle;
  error = platform::OpenToProbe(resolved, &handle);
  if (error != platform::FileError::kNone) {
    base::RaiseFileError(error, kProbeOpen);
  }
  // A pipe is checked without being opened: there is nothing to close.
  if (handle == platform::kNoHandle) return;
  base::OpenFiles().Enter(
      number, std::make_unique<ProbeFile>(handle, resolved.full_path));
}

}  // namespace

std::int16_t FileFound() { return file_found; }

std::int16_t FileExists(const base::String& name) {
  base::CheckBreak();
  // The failure trap is on from here to the return: each step that can fail
  // runs inside its own catch, which sets the flag to 0 and goes on with the
  // next step. Only failures are trapped; a break request passes through.
  file_found = -1;
  const int number = base::OpenFiles().LowestFree();
  base::CheckBreak();
  try {
    OpenForProbe(name, number);
  } catch (const base::Failure&) {
    file_found = 0;
  }
  if (file_found == -1) {
    base::CheckBreak();
    try {
      base::OpenFiles().Close(number);
    } catch (const base::Failure&) {
      file_found = 0;
    }
  }
  return file_found;
}

}  // namespace filelib
