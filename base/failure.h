// The program's one failure type, the break request, and how both are raised.
#ifndef BASE_FAILURE_H_
#define BASE_FAILURE_H_

#include <cstdint>

#include "platform/break_flag.h"

namespace vormakel::base {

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

/// Every failure this program raises: the name of its number in the code,
/// the number, and the text its report shows. The enum of numbers and the
/// texts are both made from this one list, so neither can lack a row of the
/// other; docs/libraries.md and the man page list the same rows, which
/// base/failure_test.cc checks.
#define VORMAKEL_FAILURES(X)                              \
  X(kIllegalFunctionCall, 5, "Illegal function call")     \
  X(kOutOfMemory, 7, "Out of memory")                     \
  X(kOutOfStringSpace, 14, "Out of string space")         \
  X(kDeviceTimeout, 24, "Device timeout")                 \
  X(kDeviceFault, 25, "Device fault")                     \
  X(kOutOfPaper, 27, "Out of paper")                      \
  X(kBadFileNameOrNumber, 52, "Bad file name or number")  \
  X(kFileNotFound, 53, "File not found")                  \
  X(kBadFileMode, 54, "Bad file mode")                    \
  X(kFileAlreadyOpen, 55, "File already open")            \
  X(kDeviceIoError, 57, "Device I/O error")               \
  X(kDiskFull, 61, "Disk full")                           \
  X(kInputPastEndOfFile, 62, "Input past end of file")    \
  X(kBadRecordNumber, 63, "Bad record number")            \
  X(kBadFileName, 64, "Bad file name")                    \
  X(kTooManyFiles, 67, "Too many files")                  \
  X(kDeviceUnavailable, 68, "Device unavailable")         \
  X(kPermissionDenied, 70, "Permission denied")           \
  X(kDiskNotReady, 71, "Disk not ready")                  \
  X(kDiskMediaError, 72, "Disk-media error")              \
  X(kPathFileAccessError, 75, "Path/File access error")   \
  X(kPathNotFound, 76, "Path not found")

/// Failure numbers raised by this program.
enum FailureNumber : int {
#define VORMAKEL_FAILURE_NUMBER(name, number, text) name = (number),
  VORMAKEL_FAILURES(VORMAKEL_FAILURE_NUMBER)
#undef VORMAKEL_FAILURE_NUMBER
};

/// The text of a failure number; "Unprintable error" for a number that has
/// no row.
const char* FailureText(int number);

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

/// Raises the break request. Does not return.
[[noreturn]] void RaiseBreak();

/// Raises the break request when the user has asked for a break. Called
/// between the steps of the program's own logic.
inline void CheckBreak() {
  if (platform::BreakPending()) RaiseBreak();
}

}  // namespace vormakel::base

#endif  // BASE_FAILURE_H_
