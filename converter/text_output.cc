// Text files opened for appending, written one line at a time.
#include "converter/text_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "base/failure.h"
#include "base/file_failures.h"
#include "base/file_open.h"
#include "base/places.h"
#include "converter/end_mark.h"

namespace vormakel::converter {

namespace {

using platform::FileError;

// A program built with VORMAKEL_BLOCK_WRITES writes every file in blocks of
// 512 bytes: the tests run it beside the ordinary one and require the same
// ends of every fault from both.
#if defined(VORMAKEL_BLOCK_WRITES)
constexpr std::size_t kFileBuffer = TextOutput::kBlockSize;
#else
constexpr std::size_t kFileBuffer = TextOutput::kBatchSize;
#endif

// How much the buffer takes before it is written, by what the handle
// reaches. The null device keeps none of its bytes, so it is written in
// whole blocks: one system call a block instead of one a byte, and nothing
// that anyone could see differs. Every other character device (a terminal,
// a printer) is written a byte at a time, without end marks. A pipe's
// reader sees the blocks as they come, so a pipe keeps them as well; only a
// file takes batches.
std::size_t BufferLimit(platform::HandleKind kind) {
  switch (kind) {
    case platform::HandleKind::kFile: return kFileBuffer;
    case platform::HandleKind::kCharacterDevice: return 0;
    case platform::HandleKind::kNullDevice:
    case platform::HandleKind::kStream: break;
  }
  return TextOutput::kBlockSize;
}

}  // namespace

TextOutput::TextOutput(base::OpenedHandle opened)
    : OpenFile(std::move(opened)),
      limit_(BufferLimit(handle_kind())),
      byte_at_a_time_(handle_kind() == platform::HandleKind::kCharacterDevice) {
  if (platform::IsCharacterDevice(handle_kind())) {
    file_system().SetRawMode(handle());
  }
}

void TextOutput::PlaceAtEndMark() {
  platform::FileSystem& files = file_system();
  const auto check = [](FileError error) {
    if (error != FileError::kNone) {
      base::RaiseFileError(error, converter::kLookBack);
    }
  };
  std::int64_t size = 0;
  check(files.SeekEnd(handle(), &size));
  position_ = size;
  if (size == 0) return;
  const std::int64_t start = std::max<std::int64_t>(0, size - kLookBackSize);
  check(files.Seek(handle(), start));
  char tail[kLookBackSize]{};
  const auto wanted = static_cast<std::size_t>(size - start);
  std::size_t have = 0;
  while (have < wanted) {
    std::size_t got = 0;
    check(files.Read(handle(), tail + have, wanted - have, &got));
    if (got == 0) break;
    have += got;
  }
  const char* mark =
      static_cast<const char*>(std::memchr(tail, kEndMark, have));
  position_ = mark ? start + (mark - tail) : size;
  check(files.Seek(handle(), position_));
}

void TextOutput::Put(std::string_view bytes) {
  if (byte_at_a_time_) {
    WriteToDevice(bytes);
    return;
  }
  while (!bytes.empty()) {
    if (fill_ >= limit_) {
      WriteOut(fill_, kWriteBlock);
      fill_ = 0;
    }
    const std::size_t take = std::min(limit_ - fill_, bytes.size());
    std::memcpy(buffer_ + fill_, bytes.data(), take);
    fill_ += take;
    bytes.remove_prefix(take);
  }
}

// Writes the buffer's first `size` bytes, which start at a block's start.
// A 512-byte block among them that fails to be written while the copy runs
// fails at the step of writing a block; the last one fails at `last`.
//
// More than a block goes out in one write. When that write stores it all,
// every block of it would have fitted. When it stores less for want of room
// (a full disk, a quota, the limit on the size of files), what it stored is
// flushed to the disk first, so that a file system that allocates late
// (ext4, XFS) has allocated it before the blocks meet the full disk. Then
// the writing goes on in blocks of 512 bytes from the start of the block
// that it did not store whole, as the program built with
// VORMAKEL_BLOCK_WRITES writes them from the file's writing position at
// opening: the block that does not fit
// fails, and what is stored of it is what the system takes. What the large
// write stored of that block is written again, the same bytes at the same
// place. The file stays in blocks from then on.
//
// A large write refused for any other reason (a device error, a lock, a
// break) fails at once, as the write of that first block not stored whole:
// a block's writer would have met the refusal there and stopped. Writing
// the blocks again could succeed where the device failed only once, and the
// error would go untold.
void TextOutput::WriteOut(std::size_t size, base::Place last) {
  if (size == 0) return;
  platform::FileSystem& files = file_system();
  auto place_of = [&](std::size_t block_end) {
    return block_end >= size ? last : kWriteBlock;
  };
  std::size_t from = 0;
  if (size > kBlockSize) {
    std::size_t done = 0;
    const FileError refused = files.Write(handle(), buffer_, size, &done);
    if (done == size) {
      position_ += static_cast<std::int64_t>(size);
      return;
    }
    from = done - done % kBlockSize;
    if (refused != FileError::kNone && refused != FileError::kNoSpace) {
      FailWrite(refused, place_of(from + kBlockSize));
    }
    limit_ = kBlockSize;
    (void)files.Flush(handle());
    // A refused write may have moved the position as it pleased.
    const FileError error =
        files.Seek(handle(), position_ + static_cast<std::int64_t>(from));
    if (error != FileError::kNone) {
      FailWrite(error, place_of(from + kBlockSize));
    }
  }
  for (; from < size; from += kBlockSize) {
    const std::size_t block = std::min(kBlockSize, size - from);
    std::size_t done = 0;
    const FileError error = files.Write(handle(), buffer_ + from, block, &done);
    if (done < block) {
      FailWrite(error == FileError::kNone ? FileError::kNoSpace : error,
                place_of(from + block));
    }
  }
  position_ += static_cast<std::int64_t>(size);
}

void TextOutput::WriteFilledBlocks() {
  if (fill_ <= kBlockSize) return;
  const std::size_t filled = (fill_ - 1) / kBlockSize * kBlockSize;
  WriteOut(filled, kWriteBlock);
  fill_ -= filled;
  std::memmove(buffer_, buffer_ + filled, fill_);
}

void TextOutput::WriteToDevice(std::string_view bytes) {
  for (const char byte : bytes) {
    if (byte == kEndMark) continue;
    std::size_t done = 0;
    const FileError error = file_system().Write(handle(), &byte, 1, &done);
    if (done < 1) {
      FailWrite(error == FileError::kNone ? FileError::kNoSpace : error,
                kWriteBlock);
    }
  }
}

// A write that failed, or stored fewer bytes than it was given, closes the
// file at once: its pending bytes are lost, and nothing is tried again when
// the run ends. The file is gone when this raises, unless its close is
// under way.
void TextOutput::FailWrite(FileError error, base::Place place) {
  base::OpenFiles().FailWrite(*this, error, place);
}

void TextOutput::Close() {
  WriteOut(fill_, kWriteBack);
  fill_ = 0;
  CloseHandle(kCloseOutput);
}

TextOutput& OpenForAppending(platform::FileSystem& file_system,
                             const base::String& name, int number) {
  base::CheckBreak();
  auto file = base::MakeFileEntry<TextOutput>(
      kOpenOutput,
      base::OpenNamedFile(file_system, name, number, base::OpenPurpose::kAppend,
                          {kOpenOutput, kCreateOutput}));
  // A device takes the bytes as they come and a stream has no positions:
  // only a file has an end to look back from.
  if (file->handle_kind() == platform::HandleKind::kFile) {
    file->PlaceAtEndMark();
  }
  return base::OpenFiles().Enter(number, std::move(file));
}

void CloseFile(TextOutput& output) { base::OpenFiles().Close(output); }

}  // namespace vormakel::converter
