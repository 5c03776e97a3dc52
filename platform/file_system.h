// The file system interface: the one through which the program and its
// libraries resolve names and open, read, write, position and close files.
#ifndef PLATFORM_FILE_SYSTEM_H_
#define PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vormakel::platform {


/// The system's handle of an open file. It holds a descriptor on POSIX and a
/// HANDLE on Windows; callers treat it as opaque.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoHandle = -1;

/// What went wrong in a file service, in portable terms. Each host
/// implementation translates its own error codes into these once, in one
/// table; which failure a condition means for each step is decided in
/// base/file_failures.cc alone. A host code that the table does not know is
/// kUnknown, never a refusal by default.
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
  kUnknown,            // a host error of no kind above: no known refusal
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

/// How a missing last component of a name is spelled when the file is
/// created: as passed, or with a to z in capitals.
enum class NewFileName : std::uint8_t { kAsPassed, kCapitals };

/// A name turned into what the host opens.
struct ResolvedName {
  NameKind kind = NameKind::kFile;
  DeviceWord word = DeviceWord::kNone;
  /// The full path name: absolute, "." and ".." taken out (a ".." behind a
  /// symbolic link stays, for the system to follow), each component spelled
  /// as it was found in its directory. Symbolic links stay in it: the
  /// system follows them when the file is opened, with its own protections,
  /// and no link is ever replaced by its target's path.
  std::string full_path;
  /// The identity of the existing file the name reaches, as the system
  /// follows it; invalid when there is none (a missing file, a dangling
  /// link, a link the system refuses to follow).
  FileId id;
};

/// What an open handle reaches. Each kind is read and written its own way:
/// a file has positions and a length, a character device takes and gives
/// bytes one at a time, a stream (a pipe, a FIFO, a socket) comes in order
/// and has no positions. A further distinction that callers need (a FIFO
/// among the streams, say) becomes one more value here, answered by the same
/// one call.
enum class HandleKind : std::uint8_t {
  kFile,
  kCharacterDevice,  // a terminal, a printer, a serial line
  kNullDevice,       // the character device that takes every byte and keeps
                     // none, told by the device itself however it was named
  kStream,
};

/// True for both kinds of character device.
inline bool IsCharacterDevice(HandleKind kind) {
  return kind == HandleKind::kCharacterDevice ||
         kind == HandleKind::kNullDevice;
}

/// A file system: the host's (HostFileSystem()), or an in-memory one that
/// tests hand in (testsupport/fake_file_system.h). Whatever opens a file is
/// given the file system to open it with, and the file keeps it. Every call
/// reports its outcome as a FileError and never raises.
///
/// The callers make at most one call through this interface per block read
/// or written, so the interface costs one indirect call next to a system
/// call.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// The host's part of ResolveName() (platform/file_name.h) for a name that
  /// is no device word and whose bytes have passed the checks: drives,
  /// separators, the reserved device names, directories and letter case.
  /// Each component is looked up in its directory as passed first, then in
  /// capitals, then as the first other spelling in byte order that equals
  /// it once a to z are in capitals; a missing last component is spelled as
  /// `new_name` says. Sets out->full_path and out->id, and out->kind for a
  /// device. Fails with kNoDevice (a drive that does not exist),
  /// kPathNotFound or kBadName; a missing last component is not a failure
  /// here.
  virtual FileError ResolveHostName(std::string_view name,
                                    NewFileName new_name,
                                    ResolvedName* out) = 0;

  /// True when two full path names from ResolveHostName() that differ only
  /// in the case of a to z reach one entry, as on a file system that ignores
  /// case (FAT, exFAT, a folder set to ignore it), where each spelling may
  /// show an identity of its own. Each directory where their components
  /// differ is listed: it holds one entry for both only when it does not
  /// list both spellings. False for names that differ otherwise, and where
  /// a listing cannot be read. Names that are the same are one entry.
  virtual bool SameEntry(std::string_view full_path,
                         std::string_view other) = 0;

  /// Opens an existing file or device with no sharing restriction. Nothing
  /// is created; a directory is refused with kAccessDenied, a missing file
  /// is kNotFound. A file with the read-only attribute refuses write access.
  virtual FileError OpenExisting(const ResolvedName& name, Access access,
                                 FileHandle* out) = 0;

  /// Opens an existing file as OpenExisting() does, and locks it for this
  /// handle alone among the writers that ask for the same, until the handle
  /// is closed: an OpenExclusive() of the same file meanwhile, from this
  /// process or another, is refused with kLockViolation, before it has read
  /// or changed anything. Readers still share the file. Only files of the
  /// file system are locked; a device or a pipe is shared as OpenExisting()
  /// shares it. The lock is the host's advisory lock (POSIX) or sharing mode
  /// (Windows); a program that writes without asking for either, such as a
  /// POSIX shell appending with `>>`, is not locked out.
  virtual FileError OpenExclusive(const ResolvedName& name, Access access,
                                  FileHandle* out) = 0;

  /// Opens an existing file or device for reading only to see that it can
  /// be, as OpenExisting() with Access::kRead does. A pipe that another
  /// program serves (a named pipe, whose writer waits for a reader) is not
  /// opened: opening and closing it again would take what the writer gives.
  /// Only whether it may be opened is checked, and *out stays kNoHandle.
  virtual FileError OpenToProbe(const ResolvedName& name, FileHandle* out) = 0;

  /// Creates a missing file, empty and with ordinary attributes, and closes
  /// it. A file that appeared meanwhile is left as it is; a symbolic link
  /// that leads nowhere is followed and its target created, unless the
  /// system refuses to follow it (kAccessDenied). A missing directory of the
  /// path or of the link's target is kPathNotFound; a directory that is
  /// there but refuses the name as not found is kNotFound; a directory with
  /// no room for the entry is kDirectoryFull.
  virtual FileError CreateEmpty(const ResolvedName& name) = 0;

  /// Reads up to `size` bytes at the handle's position. `*done` is 0 at the
  /// end of the file. A device delivers what it has, at least one byte. A
  /// break request ends a read that waits, with kInterrupted.
  virtual FileError Read(FileHandle handle, void* data, std::size_t size,
                         std::size_t* done) = 0;

  /// Writes `size` bytes at the handle's position. `*done` tells how many
  /// were stored; fewer than asked means the error says why (kNoSpace at the
  /// least). A break request while the write waits (for the reader of a
  /// pipe, say) does not end it: the rest is written. Only a second break
  /// request ends the wait, with kInterrupted.
  virtual FileError Write(FileHandle handle, const void* data,
                          std::size_t size, std::size_t* done) = 0;

  /// Moves the handle's position to `offset` from the start.
  virtual FileError Seek(FileHandle handle, std::int64_t offset) = 0;

  /// Moves the handle's position to the end and tells the size of the file.
  virtual FileError SeekEnd(FileHandle handle, std::int64_t* size) = 0;

  /// Shortens (or lengthens) the file to `length` bytes.
  virtual FileError Truncate(FileHandle handle, std::int64_t length) = 0;

  /// Writes out to the disk what the system holds of a file's bytes, so
  /// that the room they take is settled: a file system that allocates late
  /// allocates them now, and gives back what it kept in hand for them.
  /// Anything but a regular file is left alone.
  virtual FileError Flush(FileHandle handle) = 0;

  /// Closes the handle. The handle is released even when an error is told.
  virtual FileError Close(FileHandle handle) = 0;

  /// Tells in `*kind` what the handle reaches; a handle that the host cannot
  /// tell about (one not open, say) is the host's error, `*kind` unchanged.
  virtual FileError KindOf(FileHandle handle, HandleKind* kind) = 0;

  /// Puts a character device into raw mode; anything else is left alone.
  virtual void SetRawMode(FileHandle handle) = 0;

  /// The identity of the file behind the handle, invalid when unknown.
  virtual FileId Identify(FileHandle handle) = 0;

  /// The identity of the process's standard output when it is a regular
  /// file of the file system; invalid for anything else (a terminal, a
  /// pipe, a device, a closed handle).
  virtual FileId StandardOutputId() = 0;
};

/// The host's file system: the system calls of POSIX or Win32
/// (platform/file_system-posix.cc, -win32.cc). It lasts as long as the
/// process, so files still open at the very end are closed through it.
FileSystem& HostFileSystem();

/// A handle of the host's file system on what the process's standard input
/// reaches, apart from the standard handle itself (closing it leaves that
/// open); kNoHandle when standard input is closed or no handle is left.
FileHandle DuplicateStandardInput();

/// The file system of the functions whose signatures leave no room for one:
/// the file library's FileExists and CopyFileBinary, and the converter's
/// run, which hands it on to everything it opens. The host's, unless a test
/// has put another in place with SetDefaultFileSystem().
FileSystem& DefaultFileSystem();

/// Puts `file_system` in place as the default (nullptr: the host's) and
/// returns the one in place before. Meant for tests, which restore the
/// previous one with testsupport::UseDefaultFileSystem.
FileSystem* SetDefaultFileSystem(FileSystem* file_system);

}  // namespace vormakel::platform

#endif  // PLATFORM_FILE_SYSTEM_H_
