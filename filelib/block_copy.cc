// The block-wise copy of one file into another.
#include "filelib/block_copy.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/file_failures.h"
#include "base/file_open.h"
#include "base/file_table.h"
#include "base/places.h"
#include "filelib/file_probe.h"
#include "platform/file_system.h"
#include "stringlib/trim_blanks.h"

namespace vormakel::filelib {

namespace {

using platform::FileError;

constexpr std::size_t kBlockSize = 4096;

// A byte position is a 32-bit signed count, so 2^31 is the first position
// that a file cannot be moved to.
constexpr std::int64_t kPositionLimit = std::int64_t{1} << 31;

struct OpenSteps {
  base::Place open;
  base::Place create;
  base::Place close;
};
constexpr OpenSteps kSourceSteps{kOpenSource, kCreateSource, kCloseSource};
constexpr OpenSteps kDestinationSteps{kOpenDestination, kCreateDestination,
                                      kCloseDestination};

// A file opened for byte access. Its blocks are read and written at its own
// position, which only these transfers move; two names of one file are two
// of these, each with its own handle and position.
class ByteFile : public base::OpenFile {
 public:
  ByteFile(base::OpenedHandle opened, base::Place close_place)
      : OpenFile(std::move(opened)), close_place_(close_place) {}

  /// Reads up to `size` bytes at the position; returns how many came, 0 at
  /// the end of the file.
  std::size_t ReadBlock(char* data, std::size_t size) {
    std::size_t done = 0;
    const FileError error = file_system().Read(handle(), data, size, &done);
    if (error != FileError::kNone) base::RaiseFileError(error, kReadBlock);
    Advance(done, kReadBlock);
    return done;
  }

  /// Writes the bytes at the position. Returns kNone when all were stored,
  /// otherwise why not, kNoSpace at the least; the caller then closes the
  /// file.
  FileError WriteBlock(const char* data, std::size_t size) {
    CheckPosition(size, kWriteBlock);
    std::size_t done = 0;
    const FileError error = file_system().Write(handle(), data, size, &done);
    position_ += static_cast<std::int64_t>(done);
    if (done == size) return FileError::kNone;
    return error == FileError::kNone ? FileError::kNoSpace : error;
  }

  /// Shortens the file to its position. A device or a pipe has no length
  /// to cut: what it took is all there is, so it is left alone rather than
  /// failing a copy that is complete.
  void CutBack() {
    if (handle_kind() != platform::HandleKind::kFile) return;
    const FileError error = file_system().Truncate(handle(), position_);
    if (error != FileError::kNone) base::RaiseFileError(error, kCutBack);
  }

  void Close() override { CloseHandle(close_place_); }

 private:
  // A transfer that would take the position to 2^31 or beyond fails before
  // the position moves. A read is judged by what it returned: the last,
  // short block of a file just below the limit is still read.
  void CheckPosition(std::size_t count, base::Place place) const {
    if (position_ + static_cast<std::int64_t>(count) >= kPositionLimit) {
      base::Raise(base::kBadRecordNumber, place);
    }
  }
  void Advance(std::size_t count, base::Place place) {
    CheckPosition(count, place);
    position_ += static_cast<std::int64_t>(count);
  }

  std::int64_t position_ = 0;
  base::Place close_place_;
};

// Opens the name for byte access under the lowest free file number: read
// and write, else write only, else read only. A missing file is created
// empty first; an existing one is opened as it is, never emptied, so that
// two names of one file leave it intact.
ByteFile& OpenForByteAccess(platform::FileSystem& file_system,
                            const base::String& name, const OpenSteps& steps) {
  base::CheckBreak();
  base::FileTable& files = base::OpenFiles();
  const int number = files.LowestFree();
  base::OpenedHandle opened = base::OpenNamedFile(
      file_system, name, number, base::OpenPurpose::kByteAccess,
      {steps.open, steps.create});
  return files.Enter(number, base::MakeFileEntry<ByteFile>(
                                 steps.open, std::move(opened), steps.close));
}

}  // namespace

std::int16_t CopyFileBinary(const base::String& source,
                            const base::String& destination) {
  base::CheckBreak();
  // The one block buffer, taken before any check and released on every way
  // out of the call.
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlockSize]);
  if (!buffer) base::Raise(base::kOutOfStringSpace, kTakeBuffer);

  // The order of the checks is fixed: a missing source gives 1 even when
  // both names are equal, and neither check opens anything for the copy.
  if (FileExists(source) == 0) return 1;
  base::CheckBreak();
  if (stringlib::TrimBlanks(source) == stringlib::TrimBlanks(destination)) {
    return 2;
  }

  platform::FileSystem& file_system = platform::DefaultFileSystem();
  ByteFile& input = OpenForByteAccess(file_system, source, kSourceSteps);
  ByteFile& output =
      OpenForByteAccess(file_system, destination, kDestinationSteps);
  base::FileTable& files = base::OpenFiles();

  // Only a short read ends the source: a last full block is followed by one
  // more read, which returns nothing.
  std::size_t got = 0;
  do {
    base::CheckBreak();
    got = input.ReadBlock(buffer.get(), kBlockSize);
    if (got == 0) break;
    base::CheckBreak();
    const FileError error = output.WriteBlock(buffer.get(), got);
    // A write that stored too few bytes closes the destination at once,
    // before the failure is raised: the number is free again and nothing
    // tries to write to it at the end of the run. The source stays open.
    if (error != FileError::kNone) files.FailWrite(output, error, kWriteBlock);
  } while (got == kBlockSize);

  base::CheckBreak();
  output.CutBack();
  base::CheckBreak();
  files.Close(output);
  files.Close(input);
  return 0;
}

}  // namespace vormakel::filelib
