// The program's one failure type, the break request, and how both are raised.
#ifndef BASE_FAILURE_H_
#define BASE_FAILURE_H_

#include <cstdint>

#include "platform/console.h"
#include "platform/file_services.h"

namespace base {

/// The modules of the program. A failure is located in the module whose
/// code holds the failing step.
enum class Module : std::uint8_t {
  kVormakel = 1,
  kZumstr = 2,
  kZumfile = 3,
};

/// The place of a failing step: its module and a number of the step, unique
/// within the module.
struct Place {
  Module module;
  std::uint16_t step;
};

/// Failure numbers raised by this program.
enum FailureNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

/// What a step raises when it cannot do its work. Only the file probe
/// catches it; everywhere else it ends the run with a failure report.
class Failure {
 public:
  Failure(int number, Place place) : number_(number), place_(place) {}
  int number() const { return number_; }
  Place place() const { return place_; }

 private:
  int number_;
  Place place_;
};

/// Raised when the program acts on the user's break request. It is not a
/// failure: nothing catches it but the end of the run.
class BreakRequest {};

/// Raises the failure. Does not return.
[[noreturn]] void Raise(int number, Place place);

/// The failure that a file service's condition means, where the step that
/// met it gives it no meaning of its own.
int FailureNumberFor(platform::FileError error);

/// True for the conditions that the system reports as critical errors of a
/// disk or a device (a lock, a protected medium, a missing unit, a drive not
/// ready, a device fault): every step meets them with the failure they mean,
/// whatever it makes of other refusals.
bool IsDeviceCondition(platform::FileError error);

/// The failure for a device word named for writing: the devices that take
/// no written bytes give "Bad file mode"; the pipe and the serial ports,
/// which this program does not have, "Device unavailable".
int FailureNumberForDeviceWord(platform::DeviceWord word);

/// Raises the failure for a file service's condition, or the break request
/// when a break interrupted the service. Does not return.
[[noreturn]] void RaiseFileError(platform::FileError error, Place place);

/// Raises the break request. Does not return.
[[noreturn]] void RaiseBreak();

/// Raises the break request when the user has asked for a break. Called
/// between the steps of the program's own logic.
inline void CheckBreak() {
  if (platform::BreakPending()) RaiseBreak();
}

}  // namespace base

#endif  // BASE_FAILURE_H_
