// The file system on POSIX hosts: the system calls behind the file system
// interface, once each.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_name.h"
#include "platform/file_system.h"
#include "platform/interruption.h"
#include "platform/memory_reserve.h"
#include "platform/terminal_settings.h"

namespace vormakel::platform {

namespace {

// The one table from host error codes to the portable conditions. Every
// service below translates through it; nothing else looks at errno values.
FileError FromErrno(int error) {
  switch (error) {
    case 0: return FileError::kNone;
    case ENOENT: return FileError::kNotFound;
    case ENOTDIR:
    case ELOOP: return FileError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF: return FileError::kAccessDenied;  // EBADF: not open for that
    case EROFS: return FileError::kWriteProtected;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return FileError::kLockViolation;
    case ENXIO:
    case ENODEV: return FileError::kNoDevice;
    case ENOMEDIUM: return FileError::kNotReady;
    case EMEDIUMTYPE: return FileError::kMediaError;
    case EIO:
    case EPIPE:
    case ETIMEDOUT: return FileError::kIoError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileError::kNoSpace;
    case EMFILE:
    case ENFILE: return FileError::kTooManyOpenFiles;
    case ENAMETOOLONG:
    case EILSEQ: return FileError::kBadName;
    case ENOMEM: return FileError::kOutOfMemory;
    case EOVERFLOW: return FileError::kBadPosition;
    case EINTR: return FileError::kInterrupted;
    // A code not listed is not known to be a refusal, and is told as what
    // it is: unknown. Which failure that means is decided with the others.
    default: return FileError::kUnknown;
  }
}

FileError LastError() { return FromErrno(errno); }

int AsFd(FileHandle handle) { return static_cast<int>(handle); }

// getcwd and opendir allocate on the program's heap: when they run out of
// memory, an allocation of the program has failed, and it is raised as any
// other is.
FileError LibraryError() {
  const FileError error = LastError();
  if (error == FileError::kOutOfMemory) RaiseOutOfMemory();
  return error;
}

// Calls `take` with the name of every entry that the directory at `dir`
// lists; the error when it cannot be listed (kAccessDenied: the user may not
// list it).
template <typename Take>
FileError ListEntries(const std::string& dir, Take&& take) {
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()),
                                             ::closedir);
  if (!stream) return LibraryError();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) break;
    take(std::string_view(entry->d_name));
  }
  return errno == 0 ? FileError::kNone : LibraryError();
}

// Sets *match to the first entry of `dir` whose name equals `component`
// ignoring the case of a to z, in byte order when several do; empty when
// there is none. A directory that the user may search but not list shows
// no names, and the lookup goes on without them. Any other reason the
// listing fails fails the lookup; a directory that has gone is a directory
// of the path that does not exist.
FileError FindIgnoringCase(const std::string& dir,
                           const std::string& component, std::string* match) {
  match->clear();
  const FileError error = ListEntries(dir, [&](std::string_view name) {
    if (EqualIgnoringCase(name, component) &&
        (match->empty() || name < *match)) {
      match->assign(name);
    }
  });
  if (error == FileError::kAccessDenied) return FileError::kNone;
  return error == FileError::kNotFound ? FileError::kPathNotFound : error;
}

// A file's identity: its device and inode.
FileId IdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino), true};
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string Parent(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// NUL and CON, in any case, with or without an extension and in any
// directory, are the null device and the terminal, as on the system the
// program comes from.
const char* ReservedDevicePath(const std::string& last_component) {
  const std::string_view stem =
      std::string_view(last_component).substr(0, last_component.find('.'));
  if (EqualIgnoringCase(stem, "NUL")) return "/dev/null";
  if (EqualIgnoringCase(stem, "CON")) return "/dev/tty";
  return nullptr;
}

// The components of a path, empty ones left out. A path that ends in a
// separator names a directory: it ends with a "." component, which only a
// directory can be followed by.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (!path.empty() && path.back() == '/') components.emplace_back(".");
  return components;
}

// Finds how `component` is spelled in the directory at `dir`: as passed,
// then in capitals, then as the first other entry in byte order that equals
// it once a to z are in capitals. `*found` is empty when there is none, and
// `*entry` is the entry's own status otherwise (a symbolic link as the link:
// nothing here follows one). Trying the spellings as passed and in capitals
// by name first finds them also where the directory may be searched but not
// listed.
FileError FindSpelling(const std::string& dir, const std::string& component,
                       std::string* found, struct stat* entry) {
  found->clear();
  const std::string capitals = InCapitals(component);
  for (const std::string* spelling : {&component, &capitals}) {
    if (spelling == &capitals && capitals == component) break;
    if (::lstat(Join(dir, *spelling).c_str(), entry) == 0) {
      *found = *spelling;
      return FileError::kNone;
    }
    if (errno != ENOENT) return LastError();
  }
  std::string match;
  const FileError error = FindIgnoringCase(dir, component, &match);
  if (error != FileError::kNone || match.empty()) return error;
  if (::lstat(Join(dir, match).c_str(), entry) != 0) {
    // Gone since the listing: missing now.
    return errno == ENOENT ? FileError::kNone : LastError();
  }
  *found = match;
  return FileError::kNone;
}

// The absolute directory that a relative name starts from.
FileError CurrentDirectory(std::string* dir) {
  std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  // A current directory that has been removed is a directory of the path
  // that does not exist; read as a missing file, it would make a relative
  // OutFile fail with "File not found".
  if (!cwd) {
    const FileError error = LibraryError();
    return error == FileError::kNotFound ? FileError::kPathNotFound : error;
  }
  dir->assign(cwd.get());
  return FileError::kNone;
}

// Builds the full path name of `path` component by component, each spelled
// as FindSpelling() finds it, from the root or the current directory (which
// getcwd gives without links). A symbolic link stays a component of its
// own, never replaced by its target: the system follows it when the file is
// opened, and its protections for links apply there. A directory on the way
// is checked to be one as the system reaches it, links followed. "." is left
// out; ".." takes back the component in front of it, unless that is a link
// (or a ".." kept already): then it stays for the system, which goes to the
// parent of the link's target.
FileError ResolvePath(const std::string& path, NewFileName new_name,
                      std::string* full) {
  std::string dir;
  if (!path.empty() && path[0] == '/') {
    // (Assigning a literal here trips a false warning of GCC 12 at -O3.)
    dir.assign(1, '/');
  } else if (const FileError error = CurrentDirectory(&dir);
             error != FileError::kNone) {
    return error;
  }
  // The components added to `dir`: its length in front of each, and whether
  // a ".." behind it is left to the system.
  struct Added {
    std::size_t before;
    bool for_system;
  };
  std::vector<Added> added;
  const std::vector<std::string> components = Components(path);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const std::string& component = components[i];
    if (component.size() > NAME_MAX) return FileError::kBadName;
    if (component == ".") continue;
    if (component == "..") {
      if (added.empty()) {
        dir = Parent(dir);
      } else if (!added.back().for_system) {
        dir.resize(added.back().before);
        added.pop_back();
      } else {
        added.push_back({dir.size(), true});
        dir = Join(dir, component);
      }
      continue;
    }
    std::string found;
    struct stat entry {};
    if (const FileError error = FindSpelling(dir, component, &found, &entry);
        error != FileError::kNone) {
      return error;
    }
    if (found.empty()) {
      if (!last) return FileError::kPathNotFound;
      *full = Join(dir, new_name == NewFileName::kCapitals
                            ? InCapitals(component)
                            : component);
      return full->size() >= PATH_MAX ? FileError::kBadName : FileError::kNone;
    }
    added.push_back({dir.size(), S_ISLNK(entry.st_mode)});
    dir = Join(dir, found);
    if (dir.size() >= PATH_MAX) return FileError::kBadName;
    if (!last) {
      struct stat reached {};
      if (::stat(dir.c_str(), &reached) != 0) {
        const FileError error = LastError();
        return error == FileError::kNotFound ? FileError::kPathNotFound : error;
      }
      if (!S_ISDIR(reached.st_mode)) return FileError::kPathNotFound;
    }
  }
  *full = dir;
  return FileError::kNone;
}

// Whether the directory in which an open of `path` with O_CREAT makes the
// file is there: the directory of the last component, or of the target of
// the symbolic link that it is, links followed as the system follows them.
// A removed directory that is still open somewhere is not there.
bool CreatingDirectoryExists(std::string path) {
  for (int links = 0; links < 40; ++links) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) break;
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) {
      return false;
    }
    target.resize(static_cast<std::size_t>(size));
    path = target[0] == '/' ? target : Join(Parent(path), target);
  }
  struct stat dir {};
  return ::stat(Parent(path).c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) &&
         dir.st_nlink > 0;
}

// The name with both separators as "/".
std::string WithSlashes(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

int OpenFlags(Access access) {
  switch (access) {
    case Access::kRead: return O_RDONLY;
    case Access::kWrite: return O_WRONLY;
    case Access::kReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// The host's implementation of FileSystem. Each operation is documented at
// FileSystem; only what is the host's own is said here.
class PosixFileSystem final : public FileSystem {
 public:
  FileError ResolveHostName(std::string_view name, NewFileName new_name,
                            ResolvedName* out) override;
  bool SameEntry(std::string_view full_path, std::string_view other) override;
  FileError OpenExisting(const ResolvedName& name, Access access,
                         FileHandle* out) override;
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
  FileError Close(FileHandle handle) override;
  FileError KindOf(FileHandle handle, HandleKind* kind) override;
  void SetRawMode(FileHandle handle) override;
  FileId Identify(FileHandle handle) override;
  FileId StandardOutputId() override;
};

FileError PosixFileSystem::ResolveHostName(std::string_view name,
                                           NewFileName new_name,
                                           ResolvedName* out) {
  // No drive letters exist on this host, so every drive is one that does not
  // exist.
  if (HasDrivePrefix(name)) return FileError::kNoDevice;
  const std::string path = WithSlashes(name);
  if (path.size() >= PATH_MAX) return FileError::kBadName;
  const std::size_t slash = path.rfind('/');
  const std::string last =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (const char* device = ReservedDevicePath(last)) {
    out->kind = NameKind::kDevice;
    out->full_path = device;
    return FileError::kNone;
  }
  const FileError error = ResolvePath(path, new_name, &out->full_path);
  if (error != FileError::kNone) return error;
  // What the name reaches as the system follows it; nothing when it reaches
  // nothing, which the open then tells.
  struct stat st {};
  if (::stat(out->full_path.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode)) out->kind = NameKind::kDevice;
    out->id = IdOf(st);
  }
  return FileError::kNone;
}

// The spellings come from the resolution, which takes a component as passed
// when the system finds it so: a file system that ignores case finds
// `in.csv` and `IN.CSV` alike, while its directory lists the one spelling
// it keeps. A directory that tells cases apart lists every spelling that
// reaches an entry.
bool PosixFileSystem::SameEntry(std::string_view full_path,
                                std::string_view other) {
  if (full_path == other) return true;
  if (!EqualIgnoringCase(full_path, other)) return false;
  const std::string path(full_path);
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view spelling = full_path.substr(start, end - start);
    const std::string_view other_spelling = other.substr(start, end - start);
    if (spelling != other_spelling) {
      bool listed = false;
      bool other_listed = false;
      const FileError error = ListEntries(
          start <= 1 ? std::string("/") : path.substr(0, start - 1),
          [&](std::string_view name) {
            listed = listed || name == spelling;
            other_listed = other_listed || name == other_spelling;
          });
      if (error != FileError::kNone || (listed && other_listed)) return false;
    }
    start = end + 1;
  }
  return true;
}

FileError PosixFileSystem::OpenExisting(const ResolvedName& name, Access access,
                                        FileHandle* out) {
  *out = kNoHandle;
  if (name.kind == NameKind::kDeviceWord) return FileError::kNotFound;
  const char* path = name.full_path.c_str();
  int flags = OpenFlags(access) | O_CLOEXEC | O_NOCTTY;
  struct stat st {};
  if (::stat(path, &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return FileError::kAccessDenied;
  if (access != Access::kRead) {
    // A file that nobody may write has the read-only attribute: it refuses
    // write access to everybody, root included, as the attribute does.
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      return FileError::kAccessDenied;
    }
    // A pipe is written only while somebody reads it. Opened read-write it
    // would have this process as its reader and could fill up and hang, so
    // it is opened for writing, and a pipe with no reader is a device that
    // is not there.
    if (S_ISFIFO(st.st_mode)) flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
  }
  // Opening a FIFO or a device may wait; a break ends the wait.
  const int fd = RetryAfterSignal(OnInterrupt::kEndAtBreak,
                                  [&] { return ::open(path, flags); });
  if (fd < 0) return LastError();
  if ((flags & O_NONBLOCK) != 0) {
    // Writes then wait for the reader, as to any pipe.
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
      const FileError error = LastError();
      ::close(fd);
      return error;
    }
  }
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FileError::kAccessDenied;
  }
  *out = fd;
  return FileError::kNone;
}

FileError PosixFileSystem::OpenExclusive(const ResolvedName& name,
                                         Access access, FileHandle* out) {
  const FileError error = OpenExisting(name, access, out);
  if (error != FileError::kNone) return error;
  const int fd = AsFd(*out);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return FileError::kNone;
  // The lock is flock(), taken without waiting. It belongs to this open
  // file description, so it lasts until the descriptor is closed or the
  // process ends; closing another descriptor of the same file (the probe's,
  // the input's) leaves it in place, which a process-wide fcntl() lock
  // would not. A second holder meets EWOULDBLOCK, a lock violation in the
  // table above. A file system that keeps no locks (ENOLCK, EOPNOTSUPP,
  // EINVAL, or ENOSYS from a FUSE server that offers locks and serves none)
  // gets its file written unlocked, as before there was a lock.
  const auto unsupported = [] {
    return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL ||
           errno == ENOSYS;
  };
  const int locked = RetryAfterSignal(OnInterrupt::kEndAtBreak, [fd] {
    return ::flock(fd, LOCK_EX | LOCK_NB);
  });
  FileError refused = FileError::kNone;
  if (locked != 0 && !unsupported()) refused = LastError();
#if defined(F_OFD_SETLK)
  // A write lock of the whole file as well, of the same description
  // (F_OFD_SETLK): a FUSE file system that forwards POSIX locks to the file
  // it serves but keeps flock() to its own node, or a network file system
  // that does the same, brings the other name of the file under the lock.
  // The two locks of one description never conflict with each other.
  // Another holder meets EAGAIN or EACCES: a lock violation either way.
  if (refused == FileError::kNone) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int set = RetryAfterSignal(OnInterrupt::kEndAtBreak, [&] {
      return ::fcntl(fd, F_OFD_SETLK, &whole);
    });
    if (set != 0 && !unsupported()) {
      refused = errno == EACCES || errno == EAGAIN ? FileError::kLockViolation
                                                   : LastError();
    }
  }
#endif
  if (refused == FileError::kNone) return FileError::kNone;
  Close(*out);
  *out = kNoHandle;
  return refused;
}

// A named pipe is checked with faccessat(), not opened.
FileError PosixFileSystem::OpenToProbe(const ResolvedName& name,
                                       FileHandle* out) {
  *out = kNoHandle;
  struct stat st {};
  if (name.kind != NameKind::kDeviceWord &&
      ::stat(name.full_path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    // Opening a named pipe lets its waiting writer go on, and closing it
    // again before anything is read drops what the writer wrote; a writer
    // that comes later would find no reader. The pipe is therefore not
    // opened here, only its permission to read checked as opening would
    // check it; the reader's own opening then waits for the writer.
    return ::faccessat(AT_FDCWD, name.full_path.c_str(), R_OK, AT_EACCESS) == 0
               ? FileError::kNone
               : LastError();
  }
  return OpenExisting(name, Access::kRead, out);
}

FileError PosixFileSystem::CreateEmpty(const ResolvedName& name) {
  if (name.kind != NameKind::kFile) return FileError::kAccessDenied;
  // No O_EXCL: a link that leads nowhere is followed and its target created,
  // as the shell's `>>` creates it, so the system's protection of links in
  // sticky directories decides (EACCES). O_NONBLOCK keeps a FIFO that
  // appeared meanwhile from holding the call; an existing file is left as
  // it is.
  const int fd = RetryAfterSignal(OnInterrupt::kEndAtBreak, [&] {
    return ::open(name.full_path.c_str(),
                  O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  });
  if (fd < 0) {
    // The last component is made here, so a missing name is a directory of
    // the path (or of a link's target) that does not exist, or a directory
    // that takes no new name and says so (/proc, /sys): a refused creation.
    if (errno == ENOENT) {
      return CreatingDirectoryExists(name.full_path) ? FileError::kNotFound
                                                     : FileError::kPathNotFound;
    }
    // Creating an empty file needs only a new directory entry and its
    // inode; no room for them means the directory can take no new entry.
    if (errno == ENOSPC || errno == EDQUOT || errno == EMLINK) {
      return FileError::kDirectoryFull;
    }
    // A FIFO without a reader: it exists, and the open that follows decides.
    if (errno == ENXIO) return FileError::kNone;
    return LastError();
  }
  return ::close(fd) == 0 ? FileError::kNone : LastError();
}

FileError PosixFileSystem::Read(FileHandle handle, void* data, std::size_t size,
                                std::size_t* done) {
  *done = 0;
  const ssize_t got = RetryAfterSignal(OnInterrupt::kEndAtBreak, [&] {
    return ::read(AsFd(handle), data, size);
  });
  if (got < 0) return LastError();
  *done = static_cast<std::size_t>(got);
  RestoreTypedLineEnds(AsFd(handle), data, *done);
  return FileError::kNone;
}

FileError PosixFileSystem::Write(FileHandle handle, const void* data,
                                 std::size_t size, std::size_t* done) {
  *done = 0;
  const char* bytes = static_cast<const char*>(data);
  while (*done < size) {
    // A write waits only for a slow device or the reader of a pipe; a first
    // break does not end the wait, and the break is seen when the write is
    // done. (Unlike a read, which a break ends at once.)
    const ssize_t put = RetryAfterSignal(OnInterrupt::kEndAtSecondBreak, [&] {
      return ::write(AsFd(handle), bytes + *done, size - *done);
    });
    if (put < 0) return LastError();
    if (put == 0) return FileError::kNoSpace;
    *done += static_cast<std::size_t>(put);
  }
  return FileError::kNone;
}

FileError PosixFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  return ::lseek(AsFd(handle), static_cast<off_t>(offset), SEEK_SET) < 0
             ? LastError()
             : FileError::kNone;
}

FileError PosixFileSystem::SeekEnd(FileHandle handle, std::int64_t* size) {
  const off_t end = ::lseek(AsFd(handle), 0, SEEK_END);
  if (end < 0) return LastError();
  *size = end;
  return FileError::kNone;
}

FileError PosixFileSystem::Truncate(FileHandle handle, std::int64_t length) {
  const int result = RetryAfterSignal(OnInterrupt::kRetry, [&] {
    return ::ftruncate(AsFd(handle), static_cast<off_t>(length));
  });
  if (result == 0) return FileError::kNone;
  // A handle that is not open for writing is EINVAL here, not EBADF as
  // for a write; the length is a position, never negative.
  return errno == EINVAL ? FileError::kAccessDenied : LastError();
}

// Only the file's data and what is needed to find it again are written
// (fdatasync()); a pipe or a device is left alone, as fdatasync() would
// refuse it.
FileError PosixFileSystem::Flush(FileHandle handle) {
  const int fd = AsFd(handle);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return FileError::kNone;
  const int result =
      RetryAfterSignal(OnInterrupt::kRetry, [fd] { return ::fdatasync(fd); });
  return result == 0 ? FileError::kNone : LastError();
}

FileError PosixFileSystem::Close(FileHandle handle) {
  RestoreTerminal(AsFd(handle));
  // On Linux the descriptor is released even when close reports EINTR, so
  // it is never closed twice, nor made again.
  if (::close(AsFd(handle)) == 0 || errno == EINTR) return FileError::kNone;
  return LastError();
}

FileError PosixFileSystem::KindOf(FileHandle handle, HandleKind* kind) {
  struct stat st {};
  if (::fstat(AsFd(handle), &st) != 0) return LastError();
  if (S_ISCHR(st.st_mode)) {
    // The null device is told by its device number, which every name of it
    // shares: NUL, /dev/null, a link to it, a node made for it elsewhere.
    struct stat null_device {};
    *kind = ::stat("/dev/null", &null_device) == 0 &&
                    S_ISCHR(null_device.st_mode) &&
                    st.st_rdev == null_device.st_rdev
                ? HandleKind::kNullDevice
                : HandleKind::kCharacterDevice;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    *kind = HandleKind::kStream;
  } else {
    *kind = HandleKind::kFile;
  }
  return FileError::kNone;
}

void PosixFileSystem::SetRawMode(FileHandle handle) {
  // Only a terminal has settings to switch; they are put back when the
  // handle is closed, or at the end of the run.
  SwitchTerminal(AsFd(handle));
}

FileId PosixFileSystem::Identify(FileHandle handle) {
  struct stat st {};
  if (::fstat(AsFd(handle), &st) != 0) return {};
  return IdOf(st);
}

FileId PosixFileSystem::StandardOutputId() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return IdOf(st);
}

// The one host file system, made before main and destroyed after every
// object made later, so that the files still open when the process ends
// (the table of open files is made later) are closed through it.
PosixFileSystem host_file_system;

}  // namespace

FileSystem& HostFileSystem() { return host_file_system; }

FileHandle DuplicateStandardInput() {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? kNoHandle : fd;
}

}  // namespace vormakel::platform
