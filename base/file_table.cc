// The table of the program's open files, numbered 1 to 255.
#include "base/file_table.h"

#include <utility>

#include "base/failure.h"

namespace base {

OpenFile::OpenFile(OpenKind kind, platform::FileHandle handle,
                   std::string full_path)
    : kind_(kind),
      handle_(handle),
      full_path_(std::move(full_path)),
      id_(platform::IdentifyFile(handle)) {}

OpenFile::~OpenFile() { ReleaseHandle(); }

void OpenFile::CloseHandle(Place place) {
  if (handle_ == platform::kNoHandle) return;
  const platform::FileHandle handle = std::exchange(handle_, platform::kNoHandle);
  const platform::FileError error = platform::Close(handle);
  if (error != platform::FileError::kNone) RaiseFileError(error, place);
}

void OpenFile::ReleaseHandle() {
  if (handle_ == platform::kNoHandle) return;
  platform::Close(std::exchange(handle_, platform::kNoHandle));
}

int FileTable::LowestFree() const {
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

void FileTable::Enter(int number, std::unique_ptr<OpenFile> file) {
  files_[number] = std::move(file);
}

const OpenFile* FileTable::FindSameFile(const std::string& full_path,
                                        const platform::FileId& id) const {
  for (const auto& file : files_) {
    if (!file) continue;
    if (platform::SamePath(file->full_path(), full_path) || file->id() == id) {
      return file.get();
    }
  }
  return nullptr;
}

void FileTable::Close(int number) {
  if (!IsOpen(number)) return;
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

FileTable& OpenFiles() {
  static FileTable table;
  return table;
}

}  // namespace base
