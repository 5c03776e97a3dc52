// Text files opened for appending, written one line at a time.
#include "converter/text_output.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "base/failure.h"
#include "converter/end_mark.h"
#include "converter/places.h"

namespace converter {

namespace {

using platform::FileError;

bool IsLockOrProtection(FileError error) {
  return error == FileError::kLockViolation ||
         error == FileError::kWriteProtected;
}

// A file that exists but refuses read-write access: write-only access is
// tried, and given up again at once when granted. The failure tells a lock
// or a protected medium from every other refusal.
[[noreturn]] void FailExisting(const platform::ResolvedName& name,
                               FileError error) {
  FileError last = error;
  const bool refused = error == FileError::kAccessDenied ||
                       error == FileError::kTooManyOpenFiles ||
                       IsLockOrProtection(error);
  if (!refused) base::RaiseFileError(error, kOpenOutput);  // a break too
  platform::FileHandle handle = platform::kNoHandle;
  const FileError write_only =
      platform::OpenExisting(name, platform::Access::kWrite, &handle);
  if (write_only == FileError::kNone) {
    platform::Close(handle);
  } else {
    last = write_only;
  }
  base::Raise(IsLockOrProtection(last) ? base::kPermissionDenied
                                       : base::kPathFileAccessError,
              kOpenOutput);
}

// The creation of a missing file refused: a directory with no room for the
// entry, a missing directory, a condition of the device, or any other
// refusal.
[[noreturn]] void FailCreate(FileError error) {
  if (error == FileError::kDirectoryFull || error == FileError::kPathNotFound ||
      error == FileError::kInterrupted || base::IsDeviceCondition(error)) {
    base::RaiseFileError(error, kCreateOutput);
  }
  base::Raise(base::kPathFileAccessError, kCreateOutput);
}

// The file is held against other writers from here until it is closed, so
// that two runs appending to one file cannot write over each other's lines:
// the second meets the hold before it has looked at or written anything,
// and fails with "Permission denied".
platform::FileHandle OpenOrCreate(const platform::ResolvedName& name) {
  platform::FileHandle handle = platform::kNoHandle;
  FileError error =
      platform::OpenExclusive(name, platform::Access::kReadWrite, &handle);
  if (error == FileError::kNotFound) {
    error = platform::CreateEmpty(name);
    if (error != FileError::kNone) FailCreate(error);
    error = platform::OpenExclusive(name, platform::Access::kReadWrite, &handle);
  }
  if (error != FileError::kNone) FailExisting(name, error);
  return handle;
}

// Sets the writing position: the first end mark among the file's last 128
// bytes, or its end when there is none there.
void PlaceAtEndMark(platform::FileHandle handle) {
  std::int64_t size = 0;
  FileError error = platform::SeekEnd(handle, &size);
  if (error != FileError::kNone) base::RaiseFileError(error, kLookBack);
  if (size == 0) return;
  const std::int64_t start = std::max<std::int64_t>(0, size - TextOutput::kLookBack);
  error = platform::Seek(handle, start);
  if (error != FileError::kNone) base::RaiseFileError(error, kLookBack);
  char tail[TextOutput::kLookBack]{};
  const auto wanted = static_cast<std::size_t>(size - start);
  std::size_t have = 0;
  while (have < wanted) {
    std::size_t got = 0;
    error = platform::Read(handle, tail + have, wanted - have, &got);
    if (error != FileError::kNone) base::RaiseFileError(error, kLookBack);
    if (got == 0) break;
    have += got;
  }
  const char* mark = static_cast<const char*>(std::memchr(tail, kEndMark, have));
  const std::int64_t position = mark ? start + (mark - tail) : size;
  error = platform::Seek(handle, position);
  if (error != FileError::kNone) base::RaiseFileError(error, kLookBack);
}

}  // namespace

TextOutput::TextOutput(platform::FileHandle handle, std::string full_path,
                       bool device)
    : OpenFile(base::OpenKind::kAppend, handle, std::move(full_path)),
      device_(device) {}

void TextOutput::Put(std::string_view bytes) {
  if (device_) {
    WriteToDevice(bytes);
    return;
  }
  while (!bytes.empty()) {
    if (fill_ == kBlockSize) WriteBlock(kWriteBlock);
    const std::size_t take = std::min(kBlockSize - fill_, bytes.size());
    std::memcpy(buffer_ + fill_, bytes.data(), take);
    fill_ += take;
    bytes.remove_prefix(take);
  }
}

void TextOutput::WriteBlock(base::Place place) {
  if (fill_ == 0 || handle() == platform::kNoHandle) return;
  std::size_t done = 0;
  const FileError error = platform::Write(handle(), buffer_, fill_, &done);
  if (done < fill_) {
    FailWrite(error == FileError::kNone ? FileError::kNoSpace : error, place);
  }
  fill_ = 0;
}

void TextOutput::WriteToDevice(std::string_view bytes) {
  for (const char byte : bytes) {
    if (byte == kEndMark) continue;
    std::size_t done = 0;
    const FileError error = platform::Write(handle(), &byte, 1, &done);
    if (done < 1) {
      FailWrite(error == FileError::kNone ? FileError::kNoSpace : error,
                kWriteBlock);
    }
  }
}

// A write that failed, or stored fewer bytes than it was given, closes the
// file at once: its pending bytes are lost, and nothing is tried again when
// the run ends.
void TextOutput::FailWrite(FileError error, base::Place place) {
  fill_ = 0;
  ReleaseHandle();
  base::RaiseFileError(error, place);
}

void TextOutput::Close() {
  WriteBlock(kWriteBack);
  CloseHandle(kCloseOutput);
}

TextOutput& OpenForAppending(const base::String& name, int number) {
  base::CheckBreak();
  platform::ResolvedName resolved;
  const FileError error = platform::ResolveName(name, &resolved);
  if (error != FileError::kNone) base::RaiseFileError(error, kOpenOutput);
  if (resolved.kind == platform::NameKind::kDeviceWord) {
    base::Raise(base::FailureNumberForDeviceWord(resolved.word), kOpenOutput);
  }
  // Only files can be open twice; a device such as the null device is
  // shared by every name for it.
  const bool is_file = resolved.kind == platform::NameKind::kFile;
  base::FileTable& files = base::OpenFiles();
  if (files.IsOpen(number) ||
      (is_file && files.FindSameFile(resolved.full_path, platform::FileId{}))) {
    base::Raise(base::kFileAlreadyOpen, kOpenOutput);
  }
  const platform::FileHandle handle = OpenOrCreate(resolved);
  const bool device = platform::IsCharacterDevice(handle);
  // The null device keeps none of its bytes, so it is written in whole
  // blocks: one system call a block instead of one a byte, and nothing
  // that anyone could see differs. Every other character device (a
  // terminal, a printer) is written a byte at a time, without end marks.
  const bool byte_wise = device && !platform::IsNullDevice(handle);
  auto file =
      std::make_unique<TextOutput>(handle, resolved.full_path, byte_wise);
  // The same file reached by another way, a hard link for one, is caught by
  // its identity once it is open. Opening it has changed nothing.
  if (!device && files.FindSameFile(file->full_path(), file->id())) {
    base::Raise(base::kFileAlreadyOpen, kOpenOutput);
  }
  if (device) {
    platform::SetRawMode(handle);
  } else if (!platform::IsStream(handle)) {
    PlaceAtEndMark(handle);
  }
  TextOutput& output = *file;
  files.Enter(number, std::move(file));
  return output;
}

void CloseFile(TextOutput& output) { base::OpenFiles().Close(output); }

}  // namespace converter
