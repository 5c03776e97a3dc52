// File services of the host system: open, create, read, write, position, close.
#ifndef PLATFORM_FILE_SERVICES_H_
#define PLATFORM_FILE_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// The system's handle of an open file. It holds a descriptor on POSIX and a
/// HANDLE on Windows; callers treat it as opaque.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoHandle = -1;

/// What went wrong in a file service, in portable terms. Each host
/// implementation translates its own error codes into these once, in one
/// table; the callers decide which failure a condition means for them.
enum class FileError : std::uint8_t {
  kNone,
  kNotFound,           // no file of that name
  kPathNotFound,       // a directory of the path does not exist
  kAccessDenied,       // refused: permissions, read-only file, a directory
  kLockViolation,      // another program's lock or sharing mode forbids it
  kWriteProtected,     // the medium or file system is read-only
  kNoDevice,           // the drive or unit does not exist
  kNotReady,           // a drive is not ready
  kMediaError,         // a medium the drive does not recognise
  kIoError,            // a device refused the transfer; other device faults
  kWriteFault,         // a device's write fault
  kOutOfPaper,         // a printer is out of paper
  kDeviceTimeout,      // a device other than a disk is not ready
  kNoSpace,            // the disk, a quota or a size limit is full
  kTooManyOpenFiles,   // no free handle
  kBadName,            // the name is rejected by the file layer
  kEmptyName,          // the name is empty
  kDirectoryFull,      // the directory has no room for a new entry
  kOutOfMemory,        // no memory for the system's bookkeeping
  kBadPosition,        // a position the file cannot take
  kInterrupted,        // a break request stopped a blocking call
};

enum class Access : std::uint8_t { kRead, kWrite, kReadWrite };

/// How a resolved name is served.
enum class NameKind : std::uint8_t {
  kFile,        // a file of the file system (or a name for one still missing)
  kDevice,      // a name the host serves as a character device
  kDeviceWord,  // one of the reserved device words followed by a colon
};

/// One of the reserved device words (KYBD:, SCRN:, ...), see file_name.h.
enum class DeviceWord : std::uint8_t {
  kNone, kKybd, kScrn, kCons, kCom1, kCom2, kLpt1, kLpt2, kLpt3, kPipe,
};

/// A name turned into what the host opens.
struct ResolvedName {
  NameKind kind = NameKind::kFile;
  DeviceWord word = DeviceWord::kNone;
  /// The full path name: absolute, "." and ".." resolved, links followed.
  std::string full_path;
};

/// Identity of an open file: two handles with equal valid identities reach
/// the same file, however it was named.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool valid = false;
  bool operator==(const FileId& other) const {
    return valid && other.valid && volume == other.volume &&
           index == other.index;
  }
};

/// Checks the name and resolves it into its full path name. Fails with
/// kEmptyName, kBadName, kNoDevice (a drive that does not exist) or
/// kPathNotFound; a missing last component is not a failure here.
FileError ResolveName(std::string_view name, ResolvedName* out);

/// Whether two full path names name the same path, letter case ignored.
bool SamePath(std::string_view a, std::string_view b);

/// Opens an existing file or device with no sharing restriction. Nothing is
/// created; a directory is refused with kAccessDenied, a missing file is
/// kNotFound. A file with the read-only attribute refuses write access.
FileError OpenExisting(const ResolvedName& name, Access access,
                       FileHandle* out);

/// Opens an existing file as OpenExisting() does, and holds it for this
/// handle alone among the writers that ask for the same, until the handle
/// is closed: an OpenExclusive() of the same file meanwhile, from this
/// process or another, is refused with kLockViolation, before it has read
/// or changed anything. Readers still share the file. Only files of the
/// file system are held; a device or a pipe is shared as OpenExisting()
/// shares it. The hold is the host's lock (POSIX) or sharing mode
/// (Windows); a program that writes without asking for either, such as a
/// POSIX shell appending with `>>`, is not held off.
FileError OpenExclusive(const ResolvedName& name, Access access,
                        FileHandle* out);

/// Opens an existing file or device for reading only to see that it can be,
/// as OpenExisting() with Access::kRead does. A pipe that another program
/// serves (a named pipe, whose writer waits for a reader) is not opened:
/// opening and closing it again would take what the writer gives. Only
/// whether it may be opened is checked, and *out stays kNoHandle.
FileError OpenToProbe(const ResolvedName& name, FileHandle* out);

/// Creates a missing file, empty and with ordinary attributes, and closes it.
/// A file that appeared meanwhile is left as it is.
FileError CreateEmpty(const ResolvedName& name);

/// Reads up to `size` bytes at the handle's position. `*done` is 0 at the
/// end of the file. A device delivers what it has, at least one byte.
FileError Read(FileHandle handle, void* data, std::size_t size,
               std::size_t* done);

/// Writes `size` bytes at the handle's position. `*done` tells how many were
/// stored; fewer than asked means the error says why (kNoSpace at the least).
/// A break request while the write waits (for the reader of a pipe, say)
/// does not end it: the rest is written. Only when the run has had a second
/// break does the wait give up, with kInterrupted.
FileError Write(FileHandle handle, const void* data, std::size_t size,
                std::size_t* done);

/// Moves the handle's position to `offset` from the start.
FileError Seek(FileHandle handle, std::int64_t offset);

/// Moves the handle's position to the end and tells the size of the file.
FileError SeekEnd(FileHandle handle, std::int64_t* size);

/// Shortens (or lengthens) the file to `length` bytes.
FileError Truncate(FileHandle handle, std::int64_t length);

/// Closes the handle. The handle is released even when an error is told.
FileError Close(FileHandle handle);

/// True when the handle is a character device (a terminal, the null device).
bool IsCharacterDevice(FileHandle handle);

/// True when the handle is the null device, which takes every byte and keeps
/// none. It is told by the device itself, however it was named.
bool IsNullDevice(FileHandle handle);

/// True when the handle is a pipe or a socket: read and written in order,
/// without positions.
bool IsStream(FileHandle handle);

/// Puts a character device into raw mode; anything else is left alone.
void SetRawMode(FileHandle handle);

/// The identity of the file behind the handle, invalid when unknown.
FileId IdentifyFile(FileHandle handle);

}  // namespace platform

#endif  // PLATFORM_FILE_SERVICES_H_
