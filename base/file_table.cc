// The table of the program's open files, numbered 1 to 255.
#include "base/file_table.h"

#include <utility>

#include "base/failure.h"
#include "base/file_failures.h"
#include "platform/file_name.h"

namespace vormakel::base {

OpenedHandle::OpenedHandle(platform::FileSystem& file_system,
                           platform::FileHandle handle, std::string full_path)
    : file_system_(&file_system),
      handle_(handle),
      full_path_(std::move(full_path)) {
  if (handle_ == platform::kNoHandle) return;
  kind_error_ = file_system_->KindOf(handle_, &kind_);
  id_ = file_system_->Identify(handle_);
}

OpenedHandle::OpenedHandle(OpenedHandle&& other) noexcept
    : file_system_(other.file_system_),
      handle_(std::exchange(other.handle_, platform::kNoHandle)),
      full_path_(std::move(other.full_path_)),
      kind_(other.kind_),
      kind_error_(other.kind_error_),
      id_(other.id_) {}

platform::FileError OpenedHandle::Close() {
  if (handle_ == platform::kNoHandle) return platform::FileError::kNone;
  // handle_ is cleared before the call, so the destructor does not try a refused close again.
  return file_system_->Close(std::exchange(handle_, platform::kNoHandle));
}

void OpenFile::CloseHandle(Place place) {
  const platform::FileError error = opened_.Close();
  if (error != platform::FileError::kNone) RaiseFileError(error, place);
}

int FileTable::LowestFree() const {
  // Numbers index files_ directly and entry 0 is skipped, which leaves 0 free to mean a full
  // table; with 1 and 3 open the result is 2.
  for (int number = 1; number <= kMaxFiles; ++number) {
    if (!files_[number]) return number;
  }
  return 0;
}

bool FileTable::IsOpen(int number) const {
  return number >= 1 && number <= kMaxFiles && files_[number] != nullptr;
}

OpenFile* FileTable::Get(int number) const {
  return IsOpen(number) ? files_[number].get() : nullptr;
}

const OpenFile* FileTable::FindSameId(const platform::FileId& id) const {
  for (const auto& file : files_) {
    if (file && file->id() == id) return file.get();
  }
  return nullptr;
}

const OpenFile* FileTable::FindSameFile(
    platform::FileSystem& file_system,
    const platform::ResolvedName& name) const {
  if (const OpenFile* file = FindSameId(name.id)) return file;
  for (const auto& file : files_) {
    if (file && &file->file_system() == &file_system &&
        platform::EqualIgnoringCase(file->full_path(), name.full_path) &&
        file_system.SameEntry(file->full_path(), name.full_path)) {
      return file.get();
    }
  }
  return nullptr;
}

void FileTable::Close(int number) {
  if (!IsOpen(number)) return;
  // The local pointer destroys the file even when Close() raises. If that Close() calls
  // FailWrite(), no entry matches, so the object is not destroyed while its own method runs.
  std::unique_ptr<OpenFile> file = std::move(files_[number]);
  file->Close();
}

void FileTable::Close(const OpenFile& file) {
  for (int number = 1; number <= kMaxFiles; ++number) {
    if (files_[number].get() == &file) {
      Close(number);
      return;
    }
  }
}

void FileTable::CloseAll() {
  for (int number = 1; number <= kMaxFiles; ++number) Close(number);
}

void FileTable::FailWrite(OpenFile& file, platform::FileError error,
                          Place place) {
  // This bypasses the file's virtual Close(), which would try to write the pending bytes again.
  file.opened_.CloseQuietly();
  for (auto& entry : files_) {
    if (entry.get() == &file) {
      // `file` may dangle from here on; the raise below needs only `error` and `place`.
      entry.reset();
      break;
    }
  }
  RaiseFileError(error, place);
}

FileTable& OpenFiles() {
  static FileTable table;
  return table;
}

}  // namespace vormakel::base
