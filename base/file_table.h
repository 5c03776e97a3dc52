// The table of the program's open files, numbered 1 to 255.
#ifndef BASE_FILE_TABLE_H_
#define BASE_FILE_TABLE_H_

#include <array>
#include <memory>
#include <string>

#include "base/failure.h"
#include "platform/file_services.h"

namespace base {

/// How a file was opened.
enum class OpenKind : std::uint8_t { kInput, kAppend, kByteAccess };

/// An open file: its kind, the system's handle, its full path name and
/// identity. Kinds with a buffer derive from it.
class OpenFile {
 public:
  OpenFile(OpenKind kind, platform::FileHandle handle, std::string full_path);
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  /// Closes a handle still held, quietly: an explicit Close() is what tells
  /// a failure.
  virtual ~OpenFile();

  OpenKind kind() const { return kind_; }
  const std::string& full_path() const { return full_path_; }
  const platform::FileId& id() const { return id_; }
  platform::FileHandle handle() const { return handle_; }

  /// Writes what is pending and closes the handle. The handle is released
  /// whatever happens; a failure is raised after that.
  virtual void Close() = 0;

 protected:
  /// Closes the handle, raising a refused close at `place`; does nothing
  /// when the handle is already released.
  void CloseHandle(Place place);
  /// Releases the handle without telling anything.
  void ReleaseHandle();

 private:
  OpenKind kind_;
  platform::FileHandle handle_;
  std::string full_path_;
  platform::FileId id_;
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

  /// Enters the file under a free number.
  void Enter(int number, std::unique_ptr<OpenFile> file);

  /// An open file with the same full path name (letter case ignored) or the
  /// same identity, or nullptr.
  const OpenFile* FindSameFile(const std::string& full_path,
                               const platform::FileId& id) const;

  /// Closes the file under the number; nothing when none is open there. The
  /// file leaves the table before it is closed, so a failure of the close
  /// is raised with the file already released.
  void Close(int number);

  /// Closes the entry that holds `file`; nothing when it is not open.
  void Close(const OpenFile& file);

  /// Closes every open file, from the lowest number up. A failure is raised
  /// at once, its file released; the others stay open for the next call.
  void CloseAll();

 private:
  std::array<std::unique_ptr<OpenFile>, kMaxFiles + 1> files_;
};

/// The program's one table of open files.
FileTable& OpenFiles();

}  // namespace base

#endif  // BASE_FILE_TABLE_H_
