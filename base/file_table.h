// The table of the program's open files, numbered 1 to 255.
#ifndef BASE_FILE_TABLE_H_
#define BASE_FILE_TABLE_H_

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "base/failure.h"
#include "platform/file_system.h"

namespace vormakel::base {

/// A handle that an opening gave, with what was learnt of it when it was
/// opened, owned until an OpenFile takes it over. A handle still owned when
/// this goes is closed quietly, so a failure raised between the opening and
/// the table's entry leaves nothing open.
class OpenedHandle {
 public:
  /// Takes `handle` of `file_system`, and asks what it reaches and its
  /// identity; kNoHandle holds nothing. When the host cannot tell what the
  /// handle reaches, kind_error() says why, and the opening fails.
  OpenedHandle(platform::FileSystem& file_system, platform::FileHandle handle,
               std::string full_path);
  OpenedHandle(OpenedHandle&& other) noexcept;
  OpenedHandle& operator=(OpenedHandle&&) = delete;
  ~OpenedHandle() { CloseQuietly(); }

  platform::FileSystem& file_system() const { return *file_system_; }
  platform::FileHandle handle() const { return handle_; }
  const std::string& full_path() const { return full_path_; }
  platform::HandleKind kind() const { return kind_; }
  const platform::FileId& id() const { return id_; }
  platform::FileError kind_error() const { return kind_error_; }

  /// Closes the handle and tells how that went; kNone when there is none.
  /// The handle is released whatever happens.
  platform::FileError Close();
  /// Closes the handle without telling anything.
  void CloseQuietly() { Close(); }

 private:
  platform::FileSystem* file_system_;
  platform::FileHandle handle_;
  std::string full_path_;
  platform::HandleKind kind_ = platform::HandleKind::kFile;
  platform::FileError kind_error_ = platform::FileError::kNone;
  platform::FileId id_;
};

/// An open file: the handle, its full path name, what it reaches and its
/// identity. Kinds with a buffer derive from it. Its reads and writes go to
/// the file system it was opened with.
class OpenFile {
 public:
  explicit OpenFile(OpenedHandle opened) : opened_(std::move(opened)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  /// Closes a handle still open, quietly: an explicit Close() is what tells
  /// a failure.
  virtual ~OpenFile() = default;

  const std::string& full_path() const { return opened_.full_path(); }
  const platform::FileId& id() const { return opened_.id(); }
  platform::FileHandle handle() const { return opened_.handle(); }
  platform::HandleKind handle_kind() const { return opened_.kind(); }
  platform::FileSystem& file_system() const { return opened_.file_system(); }

  /// Writes what is pending and closes the handle. The handle is released
  /// whatever happens; a failure is raised after that.
  virtual void Close() = 0;

 protected:
  /// Closes the handle, raising a refused close at `place`; does nothing
  /// when the handle is already released.
  void CloseHandle(Place place);

 private:
  friend class FileTable;  // FileTable::FailWrite() closes the handle

  OpenedHandle opened_;
};

/// The program's open files by number. Every open file is in it until it is
/// closed.
class FileTable {
 public:
  static constexpr int kMaxFiles = 255;

  /// The lowest number from 1 upwards that no open file uses, 0 when all
  /// are in use.
  int LowestFree() const;

  bool IsOpen(int number) const;
  OpenFile* Get(int number) const;

  /// Enters the file under a free number and returns it. A number out of
  /// range or taken already is a fault of the caller, which opened the file
  /// only after checking that the number was free: the program stops.
  template <typename T>
  T& Enter(int number, std::unique_ptr<T> file) {
    CheckInvariant(number >= 1 && number <= kMaxFiles && !files_[number],
                   "a file entered under a number in use or out of range");
    T* const entered = file.release();
    files_[number].reset(entered);
    return *entered;
  }

  /// An open file with the same valid identity, or nullptr: the same file,
  /// whatever name, spelling or link reached it.
  const OpenFile* FindSameId(const platform::FileId& id) const;

  /// An open file that `name` of `file_system` reaches, or nullptr: one of
  /// its identity, or one whose full path name differs from its own only in
  /// the case of a to z where the file system shows them as one entry
  /// (platform::FileSystem::SameEntry), as FUSE drivers of FAT and exFAT
  /// do, which give each spelling an identity of its own.
  const OpenFile* FindSameFile(platform::FileSystem& file_system,
                               const platform::ResolvedName& name) const;

  /// Closes the file under the number; nothing when none is open there. The
  /// file leaves the table before it is closed, so a failure of the close
  /// is raised with the file already released.
  void Close(int number);

  /// Closes the entry that holds `file`; nothing when it is not open.
  void Close(const OpenFile& file);

  /// Closes every open file, from the lowest number up. A failure is raised
  /// at once, its file released; the others stay open for the next call.
  void CloseAll();

  /// After a write to `file` that failed or stored fewer bytes than it was
  /// given: closes the file at once and raises the failure of `error` at
  /// `place`. Its handle is closed without telling anything and its entry
  /// removed, so its number is free and nothing is written to it at the end
  /// of the run; its pending bytes are lost. `file` is destroyed unless it
  /// has left the table already (its Close() is writing it out).
  [[noreturn]] void FailWrite(OpenFile& file, platform::FileError error,
                              Place place);

 private:
  std::array<std::unique_ptr<OpenFile>, kMaxFiles + 1> files_;
};

/// The program's one table of open files.
FileTable& OpenFiles();

}  // namespace vormakel::base

#endif  // BASE_FILE_TABLE_H_
