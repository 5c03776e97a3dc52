// An in-memory file system for tests, that can be told to fail.
#ifndef TESTSUPPORT_FAKE_FILE_SYSTEM_H_
#define TESTSUPPORT_FAKE_FILE_SYSTEM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vormakel::testsupport {

/// Files as byte strings under names of one flat volume ("DIR/NAME" lies in
/// the directory DIR, which must be there), letter case ignored, '\' and '/'
/// both separators, "NUL" the null device. Handles have positions of their
/// own. What the host would refuse is refused as the host's table tells it:
/// a directory or a read-only file opened for writing is kAccessDenied, a
/// handle used for what it was not opened for too, a missing file
/// kNotFound, a drive prefix kNoDevice. A symbolic link as the last
/// component of a name is left in the full path name and followed by the
/// opens, as the host's system follows one. Beyond that it can be told to
/// fail, and it records every name it was asked to open or create.
class FakeFileSystem final : public platform::FileSystem {
 public:
  /// The operations, each counted on its own.
  enum class Op : std::uint8_t {
    kResolve, kOpen, kCreate, kRead, kWrite, kSeek, kSeekEnd, kTruncate,
    kClose, kFlush,
  };
  /// The operation's name in a test's messages: "Write".
  friend std::ostream& operator<<(std::ostream& out, Op op) {
    static constexpr const char* kNames[] = {
        "Resolve", "Open", "Create", "Read", "Write", "Seek", "SeekEnd",
        "Truncate", "Close", "Flush"};
    return out << kNames[static_cast<std::size_t>(op)];
  }

  /// What a name holds.
  enum class Kind : std::uint8_t {
    kFile,
    kDirectory,
    kDevice,  // a character device: gives `bytes`, keeps what it takes
    kNullDevice,  // the null device: gives nothing, keeps what it takes
    kStream,  // a pipe: gives `bytes` in order, keeps what it takes; no
              // positions
    kSymlink,  // a symbolic link to `target`, followed when opened
  };

  struct Entry {
    Kind kind = Kind::kFile;
    /// A file's content; what a device or a stream has to give.
    std::string bytes;
    /// What a device or a stream took.
    std::string taken;
    /// The read-only attribute: write access is refused.
    bool read_only = false;
    /// An open for reading and writing fails with this; narrower access is
    /// granted.
    platform::FileError refuse_read_write = platform::FileError::kNone;
    /// Every open fails with this: kLockViolation for a sharing violation.
    platform::FileError refuse_open = platform::FileError::kNone;
    /// A read at or beyond this offset fails with `read_error`; the bytes in
    /// front of it are read as usual. -1: none.
    std::int64_t read_error_at = -1;
    platform::FileError read_error = platform::FileError::kIoError;
    /// KindOf() of a handle of this entry fails with this.
    platform::FileError kind_error = platform::FileError::kNone;
    /// A read whose range reaches `read_error_at` fails whole, with nothing
    /// read, as some devices report an error for a whole request.
    bool read_error_whole = false;

    /// A symbolic link's target, a name of this file system.
    std::string target;
    /// The system refuses to follow this link, as it refuses a link that
    /// another user planted in a sticky directory: kAccessDenied.
    bool refused = false;

    /// A sparse file's length: zeros follow `bytes` up to it, and take no
    /// memory and no room on the disk; zeros written at or behind the end
    /// of `bytes` are not stored but only move it on. So a file of
    /// gigabytes costs nothing. -1: the file is its bytes.
    std::int64_t sparse_length = -1;

    /// The size of every write it took, in order.
    std::vector<std::size_t> writes;
    /// For each flush, how many writes it had taken by then.
    std::vector<std::size_t> flushes;
    /// Every call made on a handle of this entry, in order, the ones that
    /// fail included.
    std::vector<Op> calls;

    /// A file's length: its bytes, and a sparse file's zeros behind them.
    std::int64_t length() const {
      return std::max(static_cast<std::int64_t>(bytes.size()), sparse_length);
    }

    std::uint64_t serial = 0;
    platform::FileHandle held_by = platform::kNoHandle;
    std::size_t given = 0;  // how much of `bytes` a device or stream gave
  };

  FakeFileSystem();
  /// Every handle must be closed by now: one still open is reported, with
  /// the names it reaches, through the function given to
  /// ReportHandlesLeftOpen (a test fails), or stops the program when none
  /// was given.
  ~FakeFileSystem() override;
  FakeFileSystem(const FakeFileSystem&) = delete;
  FakeFileSystem& operator=(const FakeFileSystem&) = delete;

  /// How handles left open at the destruction are reported.
  static void ReportHandlesLeftOpen(void (*report)(const std::string& what));

  /// Adds (or replaces) an entry of that kind and returns it for more
  /// settings. A file's bytes are its content, a device's or a stream's what
  /// it gives.
  Entry& Add(std::string_view name, Kind kind = Kind::kFile,
             std::string bytes = {});
  /// Removes the name; nothing when there is none.
  void Remove(std::string_view name);
  /// Another name for the entry of `existing`, as a hard link is.
  void AddLink(std::string_view name, std::string_view existing);
  /// A symbolic link to `target`, which need not exist.
  Entry& AddSymlink(std::string_view name, std::string_view target);
  /// The entry of that name, nullptr when there is none.
  Entry* Find(std::string_view name);

  /// The `nth` call of `op` from now on (1: the next) fails with `error`
  /// and does nothing; a close still releases its handle.
  void FailCall(Op op, int nth, platform::FileError error);
  /// No more than `count` handles are open at once; an open or a creation
  /// beyond fails with kTooManyOpenFiles.
  void LimitHandles(int count) { handle_limit_ = count; }
  /// The disk takes `bytes` more: a write that grows files beyond that
  /// stores what fits and fails with kNoSpace.
  void FillDiskAfter(std::size_t bytes) { disk_room_ = bytes; }
  /// A write of more than `unit` bytes that does not fit stores only up to
  /// the last multiple of `unit` from the file's start that fits, as a file
  /// system that takes a large write a page at a time; a smaller write
  /// still stores what fits. 0: every write stores what fits.
  void StoreLargeWritesInUnits(std::size_t unit) { unit_ = unit; }
  /// Every directory has no room for a new entry: creation fails with
  /// `error` (kDirectoryFull unless told otherwise).
  void FillDirectories(
      platform::FileError error = platform::FileError::kDirectoryFull) {
    create_error_ = error;
  }

  /// The file that is the process's standard output: StandardOutputId()
  /// tells its identity. None unless told.
  void SetStandardOutput(std::string_view name);

  int open_handles() const { return static_cast<int>(handles_.size()); }
  int calls(Op op) const { return calls_[static_cast<std::size_t>(op)]; }
  /// Every full path name that an open or a creation was asked for, in
  /// order, whether or not it succeeded.
  const std::vector<std::string>& asked_to_open() const { return asked_; }

  platform::FileError ResolveHostName(std::string_view name,
                                      platform::NewFileName new_name,
                                      platform::ResolvedName* out) override;
  /// Names are one entry in any case here.
  bool SameEntry(std::string_view full_path, std::string_view other) override;
  platform::FileError OpenExisting(const platform::ResolvedName& name,
                                   platform::Access access,
                                   platform::FileHandle* out) override;
  /// Holds a file for the handle until it is closed: another exclusive open
  /// of it meanwhile is kLockViolation.
  platform::FileError OpenExclusive(const platform::ResolvedName& name,
                                    platform::Access access,
                                    platform::FileHandle* out) override;
  /// A stream is a named pipe here: checked, not opened.
  platform::FileError OpenToProbe(const platform::ResolvedName& name,
                                  platform::FileHandle* out) override;
  platform::FileError CreateEmpty(const platform::ResolvedName& name) override;
  platform::FileError Read(platform::FileHandle handle, void* data,
                           std::size_t size, std::size_t* done) override;
  platform::FileError Write(platform::FileHandle handle, const void* data,
                            std::size_t size, std::size_t* done) override;
  platform::FileError Seek(platform::FileHandle handle,
                           std::int64_t offset) override;
  platform::FileError SeekEnd(platform::FileHandle handle,
                              std::int64_t* size) override;
  platform::FileError Truncate(platform::FileHandle handle,
                               std::int64_t length) override;
  platform::FileError Flush(platform::FileHandle handle) override;
  platform::FileError Close(platform::FileHandle handle) override;
  /// A handle not open is kAccessDenied; one of an entry with a
  /// `kind_error` fails with that.
  platform::FileError KindOf(platform::FileHandle handle,
                             platform::HandleKind* kind) override;
  void SetRawMode(platform::FileHandle /*handle*/) override {}
  platform::FileId Identify(platform::FileHandle handle) override;
  platform::FileId StandardOutputId() override;

 private:
  struct Handle {
    std::shared_ptr<Entry> entry;
    platform::Access access;
    std::int64_t position = 0;
  };
  struct PlannedFailure {
    Op op;
    int call;
    platform::FileError error;
  };

  // Counts the call and tells the failure planned for it, kNone if none.
  platform::FileError Planned(Op op);
  // Counts a call of `op`: fails it as planned, or makes it with `body`.
  template <typename Body>
  platform::FileError Call(Op op, Body body) {
    const platform::FileError planned = Planned(op);
    return planned != platform::FileError::kNone ? planned : body();
  }
  // The entry under the key, symbolic links followed; kNotFound when there
  // is none (a dangling link too), kAccessDenied for a link the system
  // refuses to follow, kPathNotFound for a loop.
  platform::FileError Follow(const std::string& key,
                             std::shared_ptr<Entry>* out);
  Handle* Lookup(platform::FileHandle handle);
  // Logs a call on the handle in its entry's `calls`.
  void Log(platform::FileHandle handle, Op op);

  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::map<platform::FileHandle, Handle> handles_;
  std::vector<PlannedFailure> planned_;
  std::vector<std::string> asked_;
  std::shared_ptr<Entry> standard_output_;
  std::array<int, 10> calls_{};
  platform::FileHandle next_handle_ = 100;
  std::uint64_t next_serial_ = 1;
  int handle_limit_ = 1000;
  std::size_t disk_room_ = SIZE_MAX;
  std::size_t unit_ = 0;
  platform::FileError create_error_ = platform::FileError::kNone;
};

/// Puts a file system in place as the default (platform::DefaultFileSystem)
/// while it lives, and the one before back after: for the library functions
/// whose signatures take none.
class UseDefaultFileSystem {
 public:
  explicit UseDefaultFileSystem(platform::FileSystem& file_system)
      : previous_(platform::SetDefaultFileSystem(&file_system)) {}
  ~UseDefaultFileSystem() { platform::SetDefaultFileSystem(previous_); }
  UseDefaultFileSystem(const UseDefaultFileSystem&) = delete;
  UseDefaultFileSystem& operator=(const UseDefaultFileSystem&) = delete;

 private:
  platform::FileSystem* previous_;
};

}  // namespace vormakel::testsupport

#endif  // TESTSUPPORT_FAKE_FILE_SYSTEM_H_
