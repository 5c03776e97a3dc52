// The program's one failure type, the break request, and how both are raised.
#include "base/failure.h"

#include "platform/break_flag.h"

namespace base {

void Raise(int number, Place place) { throw Failure(number, place); }

const char* FailureText(int number) {
  switch (number) {
#define VORMAKEL_FAILURE_TEXT(name, number, text) \
  case name:                                      \
    return text;
    VORMAKEL_FAILURES(VORMAKEL_FAILURE_TEXT)
#undef VORMAKEL_FAILURE_TEXT
  }
  return "Unprintable error";
}

int FailureNumberFor(platform::FileError error) {
  using platform::FileError;
  switch (error) {
    case FileError::kNone: break;
    case FileError::kNotFound: return kFileNotFound;
    case FileError::kPathNotFound: return kPathNotFound;
    case FileError::kAccessDenied: return kPathFileAccessError;
    case FileError::kLockViolation:
    case FileError::kWriteProtected: return kPermissionDenied;
    case FileError::kNoDevice: return kDeviceUnavailable;
    case FileError::kNotReady: return kDiskNotReady;
    case FileError::kMediaError: return kDiskMediaError;
    case FileError::kIoError: return kDeviceIoError;
    case FileError::kWriteFault: return kDeviceFault;
    case FileError::kOutOfPaper: return kOutOfPaper;
    case FileError::kDeviceTimeout: return kDeviceTimeout;
    case FileError::kNoSpace: return kDiskFull;
    case FileError::kTooManyOpenFiles: return kPathFileAccessError;
    case FileError::kBadName: return kBadFileName;
    case FileError::kEmptyName: return kBadFileNameOrNumber;
    case FileError::kDirectoryFull: return kTooManyFiles;
    case FileError::kOutOfMemory: return kOutOfMemory;
    case FileError::kBadPosition: return kBadRecordNumber;
    case FileError::kInterrupted: break;
  }
  return kDeviceIoError;
}

bool IsDeviceCondition(platform::FileError error) {
  using platform::FileError;
  switch (error) {
    case FileError::kLockViolation:
    case FileError::kWriteProtected:
    case FileError::kNoDevice:
    case FileError::kNotReady:
    case FileError::kMediaError:
    case FileError::kIoError:
    case FileError::kWriteFault:
    case FileError::kOutOfPaper:
    case FileError::kDeviceTimeout:
      return true;
    default:
      return false;
  }
}

int FailureNumberForDeviceWord(platform::DeviceWord word) {
  switch (word) {
    case platform::DeviceWord::kPipe:
    case platform::DeviceWord::kCom1:
    case platform::DeviceWord::kCom2:
      return kDeviceUnavailable;
    default:
      return kBadFileMode;
  }
}

void RaiseFileError(platform::FileError error, Place place) {
  if (error == platform::FileError::kInterrupted) RaiseBreak();
  Raise(FailureNumberFor(error), place);
}

void RaiseBreak() { throw BreakRequest(); }

}  // namespace base
