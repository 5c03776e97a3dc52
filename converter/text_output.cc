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


// Sets the writing position: the first end mark among the file's last 128
// bytes, or its end when there is none there.
void PlaceAtEndMark(platform::FileSystem& file_system,
                    platform::FileHandle handle) {
  std::int64_t size = 0;
  FileError error = file_system.SeekEnd(handle, &size);
  if (error != FileError::kNone) base::RaiseFileError(error, kLookBack);
  if (size == 0) return;
  const std::int64_t start = std::max<std::int64_t>(0, size - TextOutput::kLookBack);
  error = file_system.Seek(handle, start);
  if (error != FileError::kNone) base::RaiseFileError(error, kLookBack);
  char tail[TextOutput::kLookBack]{};
  const auto wanted = static_cast<std::size_t>(size - start);
  std::size_t have = 0;
  while (have < wanted) {
    std::size_t got = 0;
    error = file_system.Read(handle, tail + have, wanted - have, &got);
    if (error != FileError::kNone) base::RaiseFileError(error, kLookBack);
    if (got == 0) break;
    have += got;
  }
  const char* mark = static_cast<const char*>(std::memchr(tail, kEndMark, have));
  const std::int64_t position = mark ? start + (mark - tail) : size;
  error = file_system.Seek(handle, position);
  if (error != FileError::kNone) base::RaiseFileError(error, kLookBack);
}

}  // namespace

// A program built with VORMAKEL_BLOCK_WRITES never reserves, so every file
// goes out in blocks of 512 bytes: the tests run it beside the ordinary one
// and require the same ends of every fault from both.
#if defined(VORMAKEL_BLOCK_WRITES)
constexpr bool kReserveBatches = false;
#else
constexpr bool kReserveBatches = true;
#endif

// The null device keeps none of its bytes, so it is written in whole blocks:
// one system call a block instead of one a byte, and nothing that anyone
// could see differs. Every other character device (a terminal, a printer) is
// written a byte at a time, without end marks. A pipe's reader sees the
// blocks as they come, so a pipe keeps them as well; only a file is asked
// for reservations.
TextOutput::TextOutput(base::OpenedHandle opened)
    : OpenFile(std::move(opened)),
      device_(handle_kind() == platform::HandleKind::kCharacterDevice),
      reserving_(kReserveBatches &&
                 handle_kind() == platform::HandleKind::kFile) {
  if (platform::IsCharacterDevice(handle_kind())) {
    file_system().SetRawMode(handle());
  }
}

void TextOutput::Put(std::string_view bytes) {
  if (device_) {
    WriteToDevice(bytes);
    return;
  }
  while (!bytes.empty()) {
    if (fill_ == limit_) {
      WriteBlock(kWriteBlock);
      StartBlock();
    }
    const std::size_t take = std::min(limit_ - fill_, bytes.size());
    std::memcpy(buffer_ + fill_, bytes.data(), take);
    fill_ += take;
    bytes.remove_prefix(take);
  }
}

void TextOutput::WriteBlock(base::Place place) {
  if (fill_ == 0 || handle() == platform::kNoHandle) return;
  std::size_t done = 0;
  const FileError error = file_system().Write(handle(), buffer_, fill_, &done);
  if (done < fill_) {
    FailWrite(error == FileError::kNone ? FileError::kNoSpace : error, place);
  }
  fill_ = 0;
}

// Called with the buffer empty and a byte to be stored: how much the buffer
// takes next. A batch is taken only when the room for all of it is
// reserved, from the position where it will be written: its write cannot
// meet a full disk, and every block of it would have fitted. When the room
// is not there, the batch goes out a block at a time, as it always did, so
// the block that does not fit is met when it is written, at the same byte
// and at the same moment of the run, and the next batch asks again. A file
// system that keeps no reservations is not asked again.
void TextOutput::StartBlock() {
  if (blocks_left_ > 0) {
    --blocks_left_;
    return;
  }
  limit_ = kBlockSize;
  if (!reserving_) {
    blocks_left_ = SIZE_MAX;
    return;
  }
  const FileError error = file_system().Reserve(handle(), kBatchSize);
  if (error == FileError::kNone || error == FileError::kNoSpace) {
    reserved_ = true;
  } else {
    reserving_ = false;
  }
  if (error == FileError::kNone) {
    limit_ = kBatchSize;
  } else {
    blocks_left_ = kBatchSize / kBlockSize - 1;
  }
}

// The room reserved beyond the final end is given back whenever the file is
// let go, so the file takes as much of the disk as if it had been written a
// block at a time. A refusal is not reported: writing block by block has no
// such step, and the file's bytes are whole either way.
void TextOutput::GiveBackReserved() {
  if (!reserved_ || handle() == platform::kNoHandle) return;
  reserved_ = false;
  file_system().ReleaseReserved(handle());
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
// the run ends.
void TextOutput::FailWrite(FileError error, base::Place place) {
  fill_ = 0;
  GiveBackReserved();
  ReleaseHandle();
  base::RaiseFileError(error, place);
}

void TextOutput::Close() {
  WriteBlock(kWriteBack);
  GiveBackReserved();
  CloseHandle(kCloseOutput);
}

TextOutput& OpenForAppending(const base::String& name, int number) {
  base::CheckBreak();
  auto file = base::MakeFileEntry<TextOutput>(
      kOpenOutput, base::OpenNamedFile(name, number, base::OpenPurpose::kAppend,
                                       {kOpenOutput, kCreateOutput}));
  // A device takes the bytes as they come and a stream has no positions:
  // only a file has an end to look back from.
  if (file->handle_kind() == platform::HandleKind::kFile) {
    PlaceAtEndMark(file->file_system(), file->handle());
  }
  TextOutput& output = *file;
  base::OpenFiles().Enter(number, std::move(file));
  return output;
}

void CloseFile(TextOutput& output) { base::OpenFiles().Close(output); }

}  // namespace vormakel::converter
