// Text files opened for reading: their blocks, opening and closing.
#include "converter/text_input.h"

#include <cstring>
#include <memory>
#include <utility>

#include "base/failure.h"
#include "base/file_failures.h"
#include "base/file_open.h"
#include "base/places.h"
#include "converter/end_mark.h"

namespace vormakel::converter {

TextInput::TextInput(base::OpenedHandle opened)
    : OpenFile(std::move(opened)),
      block_size_(handle_kind() == platform::HandleKind::kFile
                      ? kFileBlockSize
                      : kStreamBlockSize),
      character_device_(platform::IsCharacterDevice(handle_kind())) {
  if (character_device_) file_system().SetRawMode(handle());
  if (handle_kind() == platform::HandleKind::kFile) {
    // The size at opening bounds the reading, so that a run never reads
    // back the lines it appends itself: OutFile may be this very file under
    // a name that no identity tells (a FUSE mirror of its directory, another
    // spelling on a file system that ignores case), and the run would grow
    // it until the disk is full. A file that reports no size is read to its
    // end as before: the pseudo files of /proc show their bytes only when
    // read, and an empty file gives nothing at its first read, which comes
    // before any line is written.
    std::int64_t size = 0;
    platform::FileError error = file_system().SeekEnd(handle(), &size);
    if (error == platform::FileError::kNone) {
      error = file_system().Seek(handle(), 0);
    }
    if (error != platform::FileError::kNone) {
      base::RaiseFileError(error, kReadBlock);
    }
    if (size > 0) unread_ = size;
  }
}

std::size_t TextInput::ReadBlock(unsigned char* bytes) {
  // (The buffer is written even when nothing is read: the parser puts a
  // sentinel at the new end of data.)
  if (tap_ != nullptr) tap_->BlockEnds();
  if (at_end_) return 0;
  base::CheckBreak();
  // What another program appends to a regular file while it is read is not
  // read: the input is the file as it was when opened, or less if it
  // shrinks meanwhile. (Reading to the end as it grows could read this
  // run's own lines, above; a user who appends to InFile while it is
  // converted gets a whole, settled input either way.)
  std::size_t wanted = block_size_;
  if (unread_ >= 0) {
    if (unread_ == 0) {
      at_end_ = true;
      return 0;
    }
    if (static_cast<std::uint64_t>(unread_) < wanted) {
      wanted = static_cast<std::size_t>(unread_);
    }
  }
  std::size_t got = 0;
  platform::FileError error =
      file_system().Read(handle(), bytes, wanted, &got);
  // A large read that fails says nothing of where: a read of 512 bytes is
  // made instead, at the same position, so that a read error is met where
  // reading the file in blocks of 512 bytes would meet it, after the bytes
  // in front of it have been parsed (an end mark among them ends the input
  // before the error is reached). A read that a break interrupted is not
  // made again: the retry could wait as long as the read did.
  if (error != platform::FileError::kNone &&
      error != platform::FileError::kInterrupted &&
      wanted > kStreamBlockSize) {
    error = file_system().Read(handle(), bytes, kStreamBlockSize, &got);
  }
  if (error != platform::FileError::kNone) {
    base::RaiseFileError(error, kReadBlock);
  }
  if (unread_ > 0) unread_ -= static_cast<std::int64_t>(got);
  // The input ends at the first end mark, which is cut off here; a
  // character device takes it as an ordinary byte.
  const std::size_t read = got;
  if (!character_device_) {
    if (const void* mark = std::memchr(bytes, kEndMark, got)) {
      got = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) -
                                     bytes);
      at_end_ = true;
    }
  }
  if (got == 0) at_end_ = true;
  if (tap_ != nullptr) tap_->BlockRead(bytes, got, read);
  return got;
}

void TextInput::Close() { CloseHandle(kCloseInput); }

TextInput& OpenForReading(platform::FileSystem& file_system,
                          const base::String& name, int number) {
  base::CheckBreak();
  auto file = base::MakeFileEntry<TextInput>(
      kOpenInput,
      base::OpenNamedFile(file_system, name, number, base::OpenPurpose::kRead,
                          {kOpenInput, kOpenInput}));
  return base::OpenFiles().Enter(number, std::move(file));
}

void CloseFile(TextInput& input) { base::OpenFiles().Close(input); }

}  // namespace vormakel::converter
