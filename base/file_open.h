// Opening a file by its name: the one way every module opens files.
#ifndef BASE_FILE_OPEN_H_
#define BASE_FILE_OPEN_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/failure.h"
#include "base/file_table.h"

namespace vormakel::base {

/// What a file is opened for.
enum class OpenPurpose : std::uint8_t {
  /// An existing file or device, read only; nothing is created.
  kRead,
  /// As kRead, to see that the file can be opened (FileSystem::OpenToProbe):
  /// a named pipe is only checked, and the handle given holds nothing.
  kProbe,
  /// Read-write, created empty (in capitals) when missing, never shortened,
  /// locked against other writers until closed (FileSystem::OpenExclusive); a
  /// file that is open already, by this name or another, is refused, and so
  /// is a regular file that is also standard output.
  kAppend,
  /// Read-write, else write-only, else read-only; created empty when
  /// missing, never shortened. Two names of one file may both be open.
  kByteAccess,
};

/// Where an opening's failures are located: at the open, and at the
/// creation of a missing file.
struct OpenPlaces {
  Place open;
  Place create;
};

/// Opens the named file through `file_system`, for the purpose,
/// to be entered in OpenFiles() as file `number`; 0 tells that no number is
/// free, which fails as no free handle does. The name is looked up as
/// passed first, then in capitals, then in another letter case
/// (platform::ResolveName); a missing file to append to is created in
/// capitals. In this order: the number, the name (a device word opens
/// nothing), the table (a number in use, and for appending a file open
/// already, by the identity of the file the name reaches: "File already
/// open"), the open (with the creation of a missing file and narrower access
/// where the purpose has them), and for appending the identity of what was
/// opened: an open file again, or standard output ("Permission denied", as
/// for a file another run holds).
/// Which failure each condition means is base/file_failures.cc's; a break
/// that interrupts a call raises BreakRequest. The caller makes the file
/// object and enters it.
OpenedHandle OpenNamedFile(platform::FileSystem& file_system,
                           const String& name, int number, OpenPurpose purpose,
                           OpenPlaces places);

}  // namespace vormakel::base

#endif  // BASE_FILE_OPEN_H_
