// The file system on Windows: the system calls behind the file system
// interface, once each.
#include <windows.h>
#include <winternl.h>

#include <string>

#include "platform/file_name.h"
#include "platform/file_system.h"
#include "platform/interruption.h"

namespace vormakel::platform {

namespace {

// The one table from the system's error codes to the portable conditions.
// Every service below translates through it.
FileError FromWindowsError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return FileError::kNone;
    case ERROR_FILE_NOT_FOUND: return FileError::kNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY: return FileError::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return FileError::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FileError::kAccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return FileError::kOutOfMemory;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NET_NAME: return FileError::kNoDevice;
    case ERROR_WRITE_PROTECT: return FileError::kWriteProtected;
    case ERROR_NOT_READY: return FileError::kNotReady;
    case ERROR_NOT_DOS_DISK:
    case ERROR_WRONG_DISK:
    case ERROR_UNRECOGNIZED_MEDIA: return FileError::kMediaError;
    case ERROR_WRITE_FAULT: return FileError::kWriteFault;
    case ERROR_OUT_OF_PAPER: return FileError::kOutOfPaper;
    case ERROR_SEM_TIMEOUT: return FileError::kDeviceTimeout;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_IO_DEVICE: return FileError::kIoError;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileError::kLockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return FileError::kNoSpace;
    case ERROR_CANNOT_MAKE: return FileError::kDirectoryFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return FileError::kBadName;
    case ERROR_NEGATIVE_SEEK: return FileError::kBadPosition;
    // The break's cancel (see CallGoesOn()); with no break behind it, a
    // fault of the device.
    case ERROR_OPERATION_ABORTED:
      return BreaksCounted() > 0 ? FileError::kInterrupted
                                 : FileError::kIoError;
    // A code not listed is not known to be a refusal, and is told as what
    // it is: unknown. Which failure that means is decided with the others.
    default: return FileError::kUnknown;
  }
}

FileError LastError() { return FromWindowsError(::GetLastError()); }

HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// After a call that failed: true when it is to be made again. The console's
// break handler cancels the program's synchronous I/O (console-win32.cc), so
// that a blocked call ends at once, with ERROR_OPERATION_ABORTED; such a
// call is made again or ends as the one rule says, as a call that a signal
// interrupts on POSIX. An abort with no break behind it is no interruption.
bool CallGoesOn(OnInterrupt rule) {
  return ::GetLastError() == ERROR_OPERATION_ABORTED && BreaksCounted() > 0 &&
         MakeAgain(rule);
}

// Makes `call` (true when it succeeded) until it succeeds or fails for good;
// returns whether it succeeded, GetLastError() as its last try left it.
template <typename Call>
bool RetryAfterCancel(OnInterrupt rule, Call call) {
  for (;;) {
    if (call()) return true;
    if (!CallGoesOn(rule)) return false;
  }
}

DWORD DesiredAccess(Access access) {
  switch (access) {
    case Access::kRead: return GENERIC_READ;
    case Access::kWrite: return GENERIC_WRITE;
    case Access::kReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

// Every open asks for no sharing restriction, except one that holds its
// file against other writers: that one lets readers in, and nobody who
// would write, delete or rename the file.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareWithReaders = FILE_SHARE_READ;

bool IsDevicePath(const std::string& full_path) {
  return full_path.rfind("\\\\.\\", 0) == 0;
}

FileError OpenShared(const ResolvedName& name, Access access, DWORD sharing,
                     FileHandle* out) {
  *out = kNoHandle;
  if (name.kind == NameKind::kDeviceWord) return FileError::kNotFound;
  // The read-only attribute refuses write access, whoever asks: the system
  // does so itself, and the check here makes it so also where a privileged
  // user would be let through. A directory cannot be opened without backup
  // semantics, so it is refused as access denied.
  if (access != Access::kRead) {
    const DWORD attributes = ::GetFileAttributesA(name.full_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return FileError::kAccessDenied;
    }
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!RetryAfterCancel(OnInterrupt::kEndAtBreak, [&] {
        handle = ::CreateFileA(name.full_path.c_str(), DesiredAccess(access),
                               sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      })) {
    return LastError();
  }
  *out = reinterpret_cast<FileHandle>(handle);
  return FileError::kNone;
}

// A pipe's name: \\server\PIPE\name, the server "." for this computer.
bool IsPipePath(const std::string& full_path) {
  if (full_path.rfind("\\\\", 0) != 0) return false;
  const std::size_t server_end = full_path.find('\\', 2);
  if (server_end == std::string::npos) return false;
  return EqualIgnoringCase(
      std::string_view(full_path).substr(server_end, 6), "\\PIPE\\");
}

// The identity of a file on a disk: volume and file index; invalid for
// anything else.
FileId IdentifyHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle, &info)) {
    return {};
  }
  return FileId{info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                true};
}

// The identity of the file a full path name reaches, invalid when it
// cannot be known. The file is opened for no access at all, which no
// sharing mode refuses, and closed again; a directory needs backup
// semantics to be opened.
FileId IdentifyFileOf(const std::string& full_path) {
  const HANDLE handle =
      ::CreateFileA(full_path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileId id = IdentifyHandle(handle);
  ::CloseHandle(handle);
  return id;
}

// The host's implementation of FileSystem. Each operation is documented at
// FileSystem; only what is the host's own is said here.
class WindowsFileSystem final : public FileSystem {
 public:
  FileError ResolveHostName(std::string_view name, NewFileName new_name,
                            ResolvedName* out) override;
  // The system's file systems find a name in any case; a file's identity
  // tells the rest.
  bool SameEntry(std::string_view full_path, std::string_view other) override {
    return EqualIgnoringCase(full_path, other);
  }
  FileError OpenExisting(const ResolvedName& name, Access access,
                         FileHandle* out) override {
    return OpenShared(name, access, kShareAll, out);
  }
  FileError OpenExclusive(const ResolvedName& name, Access access,
                          FileHandle* out) override;
  FileError OpenToProbe(const ResolvedName& name, FileHandle* out) override;
  FileError CreateEmpty(const ResolvedName& name) override;
  FileError Read(FileHandle handle, void* data, std::size_t size,
                 std::size_t* done) override;
  FileError Write(FileHandle handle, const void* data, std::size_t size,
                  std::size_t* done) override;
  FileError Seek(FileHandle handle, std::int64_t offset) override;
  FileError SeekEnd(FileHandle handle, std::int64_t* size) override;
  FileError Truncate(FileHandle handle, std::int64_t length) override;
  FileError Flush(FileHandle handle) override;
  FileError Close(FileHandle handle) override {
    return ::CloseHandle(AsHandle(handle)) ? FileError::kNone : LastError();
  }
  FileError KindOf(FileHandle handle, HandleKind* kind) override;
  // Handles are opened in binary: no byte is translated or filtered on the
  // way, so a device is raw already.
  void SetRawMode(FileHandle /*handle*/) override {}
  FileId Identify(FileHandle handle) override {
    return IdentifyHandle(AsHandle(handle));
  }
  FileId StandardOutputId() override;
};

FileError WindowsFileSystem::ResolveHostName(std::string_view name,
                                             NewFileName new_name,
                                             ResolvedName* out) {
  const std::string text(name);
  if (HasDrivePrefix(text)) {
    const char root[] = {text[0], ':', '\\', '\0'};
    if (::GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) return FileError::kNoDevice;
  }
  // The system's own full path name: current drive and directory, "." and
  // ".." resolved, both separators, the reserved device names. Links and
  // junctions stay in it for the system to follow when the file is opened.
  // The letter case stays as passed: the system finds each component in
  // any case, the spelling as passed first where a directory tells cases
  // apart.
  DWORD size = ::GetFullPathNameA(text.c_str(), 0, nullptr, nullptr);
  if (size == 0) return LastError();
  std::string full(size, '\0');
  size = ::GetFullPathNameA(text.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return LastError();
  full.resize(size);
  out->full_path = full;
  if (IsDevicePath(full)) {
    out->kind = NameKind::kDevice;
    return FileError::kNone;
  }
  // A pipe's server gives an instance to whoever opens it: it is not
  // opened to be identified.
  if (IsPipePath(full)) return FileError::kNone;
  if (::GetFileAttributesA(full.c_str()) != INVALID_FILE_ATTRIBUTES) {
    out->id = IdentifyFileOf(full);
    return FileError::kNone;
  }
  // A missing last component is made in capitals where asked; the
  // directories on the way are found in any case.
  if (new_name == NewFileName::kCapitals &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    const std::size_t separator = full.find_last_of("\\/");
    for (std::size_t i = separator == std::string::npos ? 0 : separator + 1;
         i < full.size(); ++i) {
      full[i] = AsciiUpper(full[i]);
    }
    out->full_path = full;
  }
  return FileError::kNone;
}

FileError WindowsFileSystem::OpenExclusive(const ResolvedName& name,
                                           Access access, FileHandle* out) {
  // The lock is the sharing mode of the open itself, so no other writer
  // can come in between. Another holder, or any handle already open for
  // writing, makes it fail with ERROR_SHARING_VIOLATION, a lock violation
  // in the table above; another writer that comes later meets the same.
  // A device is shared as before: the null device and the console take
  // every run's output.
  return OpenShared(name, access,
                    name.kind == NameKind::kFile ? kShareWithReaders
                                                 : kShareAll,
                    out);
}

// A named pipe is checked with WaitNamedPipe(), not opened.
FileError WindowsFileSystem::OpenToProbe(const ResolvedName& name,
                                         FileHandle* out) {
  *out = kNoHandle;
  // A named pipe's server gives each instance of the pipe to the first
  // program that opens it: opened here and closed again, the instance and
  // what the server writes into it would be gone. WaitNamedPipe tells that
  // an instance is there without taking it. (A pipe that no server has
  // made yet does not exist: there is nothing to wait for.)
  if (IsPipePath(name.full_path)) {
    return RetryAfterCancel(OnInterrupt::kEndAtBreak,
                            [&] {
                              return ::WaitNamedPipeA(
                                         name.full_path.c_str(),
                                         NMPWAIT_USE_DEFAULT_WAIT) != FALSE;
                            })
               ? FileError::kNone
               : LastError();
  }
  return OpenExisting(name, Access::kRead, out);
}

FileError WindowsFileSystem::CreateEmpty(const ResolvedName& name) {
  if (name.kind != NameKind::kFile) return FileError::kAccessDenied;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!RetryAfterCancel(OnInterrupt::kEndAtBreak, [&] {
        handle =
            ::CreateFileA(name.full_path.c_str(), GENERIC_WRITE, kShareAll,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      })) {
    if (::GetLastError() == ERROR_FILE_EXISTS) return FileError::kNone;
    return LastError();
  }
  return ::CloseHandle(handle) ? FileError::kNone : LastError();
}

FileError WindowsFileSystem::Read(FileHandle handle, void* data,
                                  std::size_t size, std::size_t* done) {
  *done = 0;
  DWORD got = 0;
  if (!RetryAfterCancel(OnInterrupt::kEndAtBreak, [&] {
        return ::ReadFile(AsHandle(handle), data, static_cast<DWORD>(size),
                          &got, nullptr) != FALSE;
      })) {
    const DWORD error = ::GetLastError();
    // A pipe whose writer has gone has simply ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      return FileError::kNone;
    }
    return FromWindowsError(error);
  }
  *done = got;
  return FileError::kNone;
}

FileError WindowsFileSystem::Write(FileHandle handle, const void* data,
                                   std::size_t size, std::size_t* done) {
  *done = 0;
  const char* bytes = static_cast<const char*>(data);
  while (*done < size) {
    DWORD put = 0;
    if (!::WriteFile(AsHandle(handle), bytes + *done,
                     static_cast<DWORD>(size - *done), &put, nullptr)) {
      // A write that the break cancelled goes on with what the system did
      // not take (as the rule of writes says): what the system reports as
      // taken is all that can be known of a cancelled write.
      if (!CallGoesOn(OnInterrupt::kEndAtSecondBreak)) return LastError();
      *done += put;
      continue;
    }
    if (put == 0) return FileError::kNoSpace;
    *done += put;
  }
  return FileError::kNone;
}

FileError WindowsFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return ::SetFilePointerEx(AsHandle(handle), to, nullptr, FILE_BEGIN)
             ? FileError::kNone
             : LastError();
}

FileError WindowsFileSystem::SeekEnd(FileHandle handle, std::int64_t* size) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER end;
  if (!::SetFilePointerEx(AsHandle(handle), zero, &end, FILE_END)) {
    return LastError();
  }
  *size = end.QuadPart;
  return FileError::kNone;
}

FileError WindowsFileSystem::Truncate(FileHandle handle, std::int64_t length) {
  // The end of file is set at the position, so the position is moved there
  // and put back afterwards.
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER here;
  if (!::SetFilePointerEx(AsHandle(handle), zero, &here, FILE_CURRENT)) {
    return LastError();
  }
  FileError error = Seek(handle, length);
  if (error == FileError::kNone && !::SetEndOfFile(AsHandle(handle))) {
    // A handle not open for writing is ERROR_ACCESS_DENIED on Windows and
    // ERROR_INVALID_PARAMETER under Wine; the length is a position the
    // handle has just taken, so that is what the second means here too.
    const DWORD code = ::GetLastError();
    error = code == ERROR_INVALID_PARAMETER ? FileError::kAccessDenied
                                            : FromWindowsError(code);
  }
  const FileError back = Seek(handle, here.QuadPart);
  return error != FileError::kNone ? error : back;
}

// A file on a disk is written out with FlushFileBuffers().
FileError WindowsFileSystem::Flush(FileHandle handle) {
  if (::GetFileType(AsHandle(handle)) != FILE_TYPE_DISK) {
    return FileError::kNone;
  }
  return RetryAfterCancel(
             OnInterrupt::kRetry,
             [&] { return ::FlushFileBuffers(AsHandle(handle)) != FALSE; })
             ? FileError::kNone
             : LastError();
}

// What a handle of FILE_TYPE_CHAR reaches: the null device or another.
static HandleKind CharacterDeviceKind(HANDLE handle) {
  // The device type is the device's own word on what it is, whatever name
  // opened it. Only the system's native layer tells it, so its function is
  // looked up in ntdll, which every process has loaded.
  using QueryVolume = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG,
                                   FS_INFORMATION_CLASS);
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return HandleKind::kCharacterDevice;
  const auto query = reinterpret_cast<QueryVolume>(reinterpret_cast<void*>(
      ::GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
  IO_STATUS_BLOCK status{};
  FILE_FS_DEVICE_INFORMATION device{};
  return query != nullptr &&
                 query(handle, &status, &device, sizeof device,
                       FileFsDeviceInformation) >= 0 &&
                 device.DeviceType == FILE_DEVICE_NULL
             ? HandleKind::kNullDevice
             : HandleKind::kCharacterDevice;
}

FileError WindowsFileSystem::KindOf(FileHandle handle, HandleKind* kind) {
  // FILE_TYPE_UNKNOWN is also the answer for a handle that is not open;
  // only the last error tells the two apart.
  ::SetLastError(NO_ERROR);
  switch (::GetFileType(AsHandle(handle))) {
    case FILE_TYPE_CHAR:
      *kind = CharacterDeviceKind(AsHandle(handle));
      return FileError::kNone;
    case FILE_TYPE_PIPE:
      *kind = HandleKind::kStream;
      return FileError::kNone;
    case FILE_TYPE_UNKNOWN:
      if (::GetLastError() != NO_ERROR) return LastError();
      break;
    default:
      break;
  }
  *kind = HandleKind::kFile;
  return FileError::kNone;
}

FileId WindowsFileSystem::StandardOutputId() {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  return IdentifyHandle(handle);
}

// The one host file system, made before main and destroyed after every
// object made later, so that the files still open when the process ends
// (the table of open files is made later) are closed through it.
WindowsFileSystem host_file_system;

}  // namespace

FileSystem& HostFileSystem() { return host_file_system; }

FileHandle DuplicateStandardInput() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  if (in == nullptr || in == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), in, ::GetCurrentProcess(),
                         &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return kNoHandle;
  }
  return reinterpret_cast<FileHandle>(copy);
}

}  // namespace vormakel::platform
