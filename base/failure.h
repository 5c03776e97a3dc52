// The program's one failure type, the break request, and how both are raised.
#ifndef BASE_FAILURE_H_
#define BASE_FAILURE_H_

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "platform/break_flag.h"

namespace vormakel::base {

/// The modules of the program: the name of each in the code, its number
/// (the first half of a failure's address), and its name as a report
/// writes it, always 8 characters.
#define VORMAKEL_MODULES(X)     \
  X(kVormakel, 1, "VORMAKEL")   \
  X(kZumstr, 2, "ZUMSTR  ")     \
  X(kZumfile, 3, "ZUMFILE ")

/// A failure is located in the module whose code holds the failing step.
enum class Module : std::uint8_t {
#define VORMAKEL_MODULE_NUMBER(name, number, text) name = (number),
  VORMAKEL_MODULES(VORMAKEL_MODULE_NUMBER)
#undef VORMAKEL_MODULE_NUMBER
};

/// The module's name as a report writes it; 8 spaces for a number that is
/// no module.
constexpr const char* ModuleName(Module module) {
  switch (module) {
#define VORMAKEL_MODULE_NAME(name, number, text) \
  case Module::name:                             \
    return text;
    VORMAKEL_MODULES(VORMAKEL_MODULE_NAME)
#undef VORMAKEL_MODULE_NAME
  }
  return "        ";
}

#define VORMAKEL_MODULE_NAME_LENGTH(name, number, text) \
  static_assert(std::string_view(text).size() == 8,     \
                "a module's name is 8 characters");
VORMAKEL_MODULES(VORMAKEL_MODULE_NAME_LENGTH)
#undef VORMAKEL_MODULE_NAME_LENGTH

/// The place of a failing step: its module and a number of the step, unique
/// within the module. base/places.h lists them all.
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

/// A failure number, 1 to 255. Those this program raises have names; the
/// names are also in base:: itself (base::kDiskFull).
enum class FailureNumber : std::uint8_t {
#define VORMAKEL_FAILURE_NUMBER(name, number, text) name = (number),
  VORMAKEL_FAILURES(VORMAKEL_FAILURE_NUMBER)
#undef VORMAKEL_FAILURE_NUMBER
};
using enum FailureNumber;

/// True when the number is one that this program raises.
constexpr bool IsFailureNumber(int number) {
  switch (number) {
#define VORMAKEL_FAILURE_CASE(name, number, text) case (number):
    VORMAKEL_FAILURES(VORMAKEL_FAILURE_CASE)
#undef VORMAKEL_FAILURE_CASE
    return true;
  }
  return false;
}

/// The text of a failure number; "Unprintable error" for a number that has
/// no row.
const char* FailureText(FailureNumber number);

/// What a step raises when it cannot do its work. Only the file probe
/// catches it; everywhere else it ends the run with a failure report.
class Failure {
 public:
  Failure(FailureNumber number, Place place) : number_(number), place_(place) {}
  FailureNumber number() const { return number_; }
  Place place() const { return place_; }

 private:
  FailureNumber number_;
  Place place_;
};

/// Raised when the program acts on the user's break request. It is not a
/// failure: nothing catches it but the end of the run.
class BreakRequest {};

/// Raises the failure. Does not return.
[[noreturn]] void Raise(FailureNumber number, Place place);

/// Makes an open file's entry, `T(args...)`, on the heap. Without the
/// memory for it, raises "Out of memory" at `place` (the open's); the
/// arguments then stay with the caller, so an opened handle is closed as
/// it goes.
template <typename T, typename... Args>
std::unique_ptr<T> MakeFileEntry(Place place, Args&&... args) {
  std::unique_ptr<T> entry(new (std::nothrow) T(std::forward<Args>(args)...));
  if (!entry) Raise(kOutOfMemory, place);
  return entry;
}

/// Raises the break request. Does not return.
[[noreturn]] void RaiseBreak();

/// Raises the break request when the user has asked for a break. Called
/// between the steps of the program's own logic.
inline void CheckBreak() {
  if (platform::BreakPending()) RaiseBreak();
}

/// Stops the program at a broken invariant of its own code, where going on
/// would lose input or loop: writes one line naming the invariant to
/// standard error and aborts. Not a failure: no report, no end of the run.
[[noreturn]] void BrokenInvariant(const char* invariant);

/// Stops the program through BrokenInvariant unless `holds`.
inline void CheckInvariant(bool holds, const char* invariant) {
  if (!holds) [[unlikely]] BrokenInvariant(invariant);
}

}  // namespace vormakel::base

#endif  // BASE_FAILURE_H_
