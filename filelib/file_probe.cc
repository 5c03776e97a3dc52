// The probe that tells whether a file can be opened for reading.
#include "filelib/file_probe.h"

#include <memory>
#include <utility>

#include "base/failure.h"
#include "base/file_open.h"
#include "base/file_table.h"
#include "base/places.h"
#include "platform/file_system.h"

namespace vormakel::filelib {

namespace {

std::int16_t file_found = 0;

// A file opened for sequential input; nothing is read from it.
class ProbeFile : public base::OpenFile {
 public:
  explicit ProbeFile(base::OpenedHandle opened)
      : OpenFile(std::move(opened)) {}
  void Close() override { CloseHandle(kProbeClose); }
};

// Opens the name as for reading under `number`, 0 when none is free. Every
// failure of it is the probe's answer 0, so which failure it is matters not.
// A named pipe is only checked, and nothing is entered for it.
void OpenForProbe(const base::String& name, int number) {
  base::OpenedHandle opened =
      base::OpenNamedFile(platform::DefaultFileSystem(), name, number,
                          base::OpenPurpose::kProbe, {kProbeOpen, kProbeOpen});
  // A pipe is checked without being opened: there is nothing to close.
  if (opened.handle() == platform::kNoHandle) return;
  base::OpenFiles().Enter(
      number, base::MakeFileEntry<ProbeFile>(kProbeOpen, std::move(opened)));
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

}  // namespace vormakel::filelib
