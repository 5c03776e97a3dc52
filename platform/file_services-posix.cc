// File services on POSIX hosts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_name.h"
#include "platform/file_services.h"
#include "platform/host_names.h"

namespace platform {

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
    case EISDIR: return FileError::kAccessDenied;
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
    default: return FileError::kAccessDenied;  // any other refusal
  }
}

FileError LastError() { return FromErrno(errno); }

int AsFd(FileHandle handle) { return static_cast<int>(handle); }

// A blocking call interrupted by a signal is repeated, unless the signal was
// the break key: then the call gives up so that the break is seen at once.
bool ShouldRetry() { return errno == EINTR && !BreakPending(); }

bool IsDirectoryPath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first entry of `dir` whose name equals `component` ignoring the case
// of a to z, in byte order when several do; empty when there is none.
std::string FindIgnoringCase(const std::string& dir,
                             const std::string& component) {
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()),
                                             ::closedir);
  if (!stream) return {};
  std::string best;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string name = entry->d_name;
    if (EqualIgnoringCase(name, component) && (best.empty() || name < best)) {
      best = name;
    }
  }
  return best;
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

// Links followed for one name before it counts as a loop, as the kernel's
// own limit for a path.
constexpr int kMaxLinkHops = 40;

// The target of a symbolic link, empty when it cannot be read.
std::string ReadLink(const std::string& path) {
  std::vector<char> target(PATH_MAX);
  const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) return {};
  return std::string(target.data(), static_cast<std::size_t>(size));
}

// Resolves `path` component by component, starting in the absolute
// directory `dir` (or at the root for an absolute path).
FileError ResolveFrom(std::string dir, const std::string& path,
                      std::string* full, int hops) {
  // (Assigning a literal here trips a false warning of GCC 12 at -O3.)
  if (!path.empty() && path[0] == '/') dir.assign(1, '/');
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    std::string component = components[i];
    if (component.size() > NAME_MAX) return FileError::kBadName;
    if (component == ".") continue;
    if (component == "..") {
      dir = Parent(dir);
      continue;
    }
    struct stat st {};
    std::string candidate = Join(dir, component);
    if (::lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT) return LastError();
      const std::string match = FindIgnoringCase(dir, component);
      if (match.empty()) {
        if (!last) return FileError::kPathNotFound;
        *full = candidate;  // a file still to be created keeps its name
        return FileError::kNone;
      }
      candidate = Join(dir, match);
      if (::lstat(candidate.c_str(), &st) != 0) return LastError();
    }
    if (candidate.size() >= PATH_MAX) return FileError::kBadName;
    std::unique_ptr<char, void (*)(void*)> real(
        ::realpath(candidate.c_str(), nullptr), std::free);
    if (!real) {
      // A dangling symbolic link as the last component names a file still
      // to be created where it points, so its target is resolved in turn:
      // the full path name is the file that creating it makes. Left as the
      // link's own name, the creation would meet the link and fail.
      if (last && errno == ENOENT && S_ISLNK(st.st_mode)) {
        const std::string target = ReadLink(candidate);
        if (target.empty() || hops == kMaxLinkHops) {
          return FileError::kPathNotFound;
        }
        return ResolveFrom(dir, target, full, hops + 1);
      }
      // A file that went away since it was looked up is missing now.
      if (last && errno == ENOENT) {
        *full = candidate;
        return FileError::kNone;
      }
      return errno == ENOENT ? FileError::kPathNotFound : LastError();
    }
    dir = real.get();
    if (!last && !IsDirectoryPath(dir)) return FileError::kPathNotFound;
  }
  *full = dir;
  return FileError::kNone;
}

FileError ResolveComponents(const std::string& path, std::string* full) {
  if (!path.empty() && path[0] == '/') return ResolveFrom("/", path, full, 0);
  std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  // A current directory that has been removed is a directory of the path
  // that does not exist; read as a missing file, it would make a relative
  // OutFile fail with "File not found".
  if (!cwd) return errno == ENOENT ? FileError::kPathNotFound : LastError();
  return ResolveFrom(cwd.get(), path, full, 0);
}

int OpenFlags(Access access) {
  switch (access) {
    case Access::kRead: return O_RDONLY;
    case Access::kWrite: return O_WRONLY;
    case Access::kReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

}  // namespace

FileError ResolveHostName(std::string_view name, ResolvedName* out) {
  // No drive letters exist on this host, so every drive is one that does not
  // exist.
  if (HasDrivePrefix(name)) return FileError::kNoDevice;
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= PATH_MAX) return FileError::kBadName;
  const std::size_t slash = path.rfind('/');
  const std::string last =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (const char* device = ReservedDevicePath(last)) {
    out->kind = NameKind::kDevice;
    out->full_path = device;
    return FileError::kNone;
  }
  const FileError error = ResolveComponents(path, &out->full_path);
  if (error != FileError::kNone) return error;
  struct stat st {};
  if (::stat(out->full_path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    out->kind = NameKind::kDevice;
  }
  return FileError::kNone;
}

bool SamePath(std::string_view a, std::string_view b) {
  return EqualIgnoringCase(a, b);
}

FileError OpenExisting(const ResolvedName& name, Access access,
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
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && ShouldRetry());
  if (fd < 0) return LastError();
  if ((flags & O_NONBLOCK) != 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FileError::kAccessDenied;
  }
  *out = fd;
  return FileError::kNone;
}

FileError CreateEmpty(const ResolvedName& name) {
  if (name.kind != NameKind::kFile) return FileError::kAccessDenied;
  int fd;
  do {
    fd = ::open(name.full_path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && ShouldRetry());
  if (fd < 0) {
    if (errno == EEXIST) return FileError::kNone;
    // Creating an empty file needs only a new directory entry and its
    // inode; no room for them means the directory can take no new entry.
    if (errno == ENOSPC || errno == EDQUOT || errno == EMLINK) {
      return FileError::kDirectoryFull;
    }
    return LastError();
  }
  return ::close(fd) == 0 ? FileError::kNone : LastError();
}

FileError Read(FileHandle handle, void* data, std::size_t size,
               std::size_t* done) {
  *done = 0;
  ssize_t got;
  do {
    got = ::read(AsFd(handle), data, size);
  } while (got < 0 && ShouldRetry());
  if (got < 0) return LastError();
  *done = static_cast<std::size_t>(got);
  return FileError::kNone;
}

FileError Write(FileHandle handle, const void* data, std::size_t size,
                std::size_t* done) {
  *done = 0;
  const char* bytes = static_cast<const char*>(data);
  while (*done < size) {
    const ssize_t put = ::write(AsFd(handle), bytes + *done, size - *done);
    if (put < 0) {
      if (ShouldRetry()) continue;
      return LastError();
    }
    if (put == 0) return FileError::kNoSpace;
    *done += static_cast<std::size_t>(put);
  }
  return FileError::kNone;
}

FileError Seek(FileHandle handle, std::int64_t offset) {
  return ::lseek(AsFd(handle), static_cast<off_t>(offset), SEEK_SET) < 0
             ? LastError()
             : FileError::kNone;
}

FileError SeekEnd(FileHandle handle, std::int64_t* size) {
  const off_t end = ::lseek(AsFd(handle), 0, SEEK_END);
  if (end < 0) return LastError();
  *size = end;
  return FileError::kNone;
}

FileError Truncate(FileHandle handle, std::int64_t length) {
  int result;
  do {
    result = ::ftruncate(AsFd(handle), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? FileError::kNone : LastError();
}

FileError Close(FileHandle handle) {
  // On Linux the descriptor is released even when close reports EINTR, so
  // it is never closed twice.
  if (::close(AsFd(handle)) == 0 || errno == EINTR) return FileError::kNone;
  return LastError();
}

bool IsCharacterDevice(FileHandle handle) {
  struct stat st {};
  return ::fstat(AsFd(handle), &st) == 0 && S_ISCHR(st.st_mode);
}

bool IsStream(FileHandle handle) {
  struct stat st {};
  return ::fstat(AsFd(handle), &st) == 0 &&
         (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

void SetRawMode(FileHandle /*handle*/) {
  // A terminal keeps its own settings: the program writes CR LF itself and
  // never relies on the device translating or filtering bytes, so there is
  // nothing to switch, and nothing to put back at the end.
}

FileId IdentifyFile(FileHandle handle) {
  struct stat st {};
  if (::fstat(AsFd(handle), &st) != 0) return {};
  return FileId{static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino), true};
}

}  // namespace platform
