// Which failure each condition of the file system means, step by step.
#ifndef BASE_FILE_FAILURES_H_
#define BASE_FILE_FAILURES_H_

#include <cstdint>

#include "base/failure.h"
#include "platform/file_system.h"

namespace vormakel::base {

/// The kinds of step at which a file system's condition becomes a failure.
/// The same condition means different failures at different steps: a
/// missing directory is "Path not found" everywhere, but no free handle is
/// "File not found" when opening for reading and "Path/File access error"
/// otherwise. base/file_failures.cc holds the one table of them all.
enum class FileStep : std::uint8_t {
  kOpenToRead,       // resolving a name and opening an existing file to read
  kOpenToAppend,     // resolving a name and opening it read-write to append
  kAppendWriteOnly,  // the write-only try after a refused read-write open
  kCreateToAppend,   // creating a missing file to append to it
  kByteAccess,       // resolving and opening for byte access
  kCreateForByteAccess,  // creating a missing file for byte access
  kTransfer,         // reading, writing, positioning, cutting back, closing
};

/// True when an open refused with the condition at this step is tried
/// again with narrower access before it fails; false for kNone.
bool TriesNarrowerAccess(FileStep step, platform::FileError error);

/// The failure for a device word named for a purpose that the device does
/// not serve: nothing is read from a device word, so "File not found" when
/// opening to read; for writing, the devices that take no written bytes
/// give "Bad file mode", the pipe and the serial ports, which this program
/// does not have, "Device unavailable".
FailureNumber FailureForDeviceWord(FileStep step, platform::DeviceWord word);

/// Raises the failure that the condition means at the step, or the break
/// request when a break interrupted the call. Does not return. kNone is no
/// condition to raise: the program stops at it as at a broken invariant.
[[noreturn]] void RaiseFileError(FileStep step, platform::FileError error,
                                 Place place);

/// Raises the failure of a transfer (read, write, seek, cut back, close).
[[noreturn]] inline void RaiseFileError(platform::FileError error,
                                        Place place) {
  RaiseFileError(FileStep::kTransfer, error, place);
}

}  // namespace vormakel::base

#endif  // BASE_FILE_FAILURES_H_
