// Text files opened for reading, read one comma-separated field at a time.
#include "converter/text_input.h"

#include <algorithm>
#include <cstdlib>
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
  ForgetClasses();
}

std::string_view TextInput::NextFieldAcrossBlocks() {
  return FieldParser</*kAcrossBlocks=*/true>(*this).Field();
}

void TextInput::Classify(std::size_t at, std::size_t chunks) {
  const std::size_t last = count_ / kChunkSize;  // holds the count
  const std::size_t first = at / kChunkSize;
  const std::size_t end = std::min(first + chunks, last + 1);
  ClassifyChunks(buffer_ + first * kChunkSize, end - first,
                 quoted_stops_ + first, plain_stops_ + first);
  if (end == last + 1) {
    const std::uint64_t beyond = ~std::uint64_t{0}
                                 << (count_ - last * kChunkSize);
    quoted_stops_[last] |= beyond;
    plain_stops_[last] |= beyond;
  }
  classified_end_ = std::max(classified_end_, end);
}

std::size_t TextInput::ClassifyForQuoted(std::size_t at) {
  // The chunks before the one that holds the count are passed over; that
  // one is always classified, for the stop at the count.
  const std::size_t first = at / kChunkSize;
  const std::size_t last = count_ / kChunkSize;
  const std::size_t chunk =
      first + FindQuotedStopChunk(buffer_ + first * kChunkSize, last - first);
  // Behind a long value, only as many chunks as its end may need; a short
  // one lies among other fields.
  if (chunk == first) {
    Classify(at, kClassifiedRun);
    return at;
  }
  Classify(chunk * kChunkSize, kClassifiedAfterQuoted);
  return chunk * kChunkSize;
}

void TextInput::ForgetClasses() {
  const std::size_t words = (classified_end_ + 7) / 8 * 8;
  SetAllStops(quoted_stops_, words);
  SetAllStops(plain_stops_, words);
  classified_end_ = 0;
}

void TextInput::Gather(std::size_t begin, std::size_t end) {
  scratch_.assign(reinterpret_cast<const char*>(buffer_) + begin, end - begin);
}

void TextInput::Append(std::size_t begin, std::size_t end) {
  scratch_.append(reinterpret_cast<const char*>(buffer_) + begin, end - begin);
}

std::string_view TextInput::KeepValue(std::string_view value) {
  scratch_.assign(value);
  return scratch_;
}

bool TextInput::ReadBlock() {
  if (at_end_) return false;
  base::CheckBreak();
  // Nothing is carried over: the block is read to the start of the buffer,
  // over whatever was there, so only a buffer whose every byte has been
  // taken may be read over. The parser keeps the raw text of a field that
  // runs on, and the value of one that ends the buffer, in the scratch
  // string first. A reader that asks sooner would lose input: that is a
  // fault of this program, and it is stopped here before it does harm.
  base::CheckInvariant(pos_ == count_,
                       "a block read before the buffer was used up");
  std::size_t got = 0;
  platform::FileError error =
      file_system().Read(handle(), buffer_, block_size_, &got);
  // A large read that fails says nothing of where: a read of 512 bytes is
  // made instead, at the same position, so that a read error is met where
  // reading the file in blocks of 512 bytes would meet it, after the bytes
  // in front of it have been parsed (an end mark among them ends the input
  // before the error is reached). A read that a break interrupted is not
  // made again: the retry could wait as long as the read did.
  if (error != platform::FileError::kNone &&
      error != platform::FileError::kInterrupted &&
      block_size_ > kStreamBlockSize) {
    error = file_system().Read(handle(), buffer_, kStreamBlockSize, &got);
  }
  if (error != platform::FileError::kNone) {
    base::RaiseFileError(error, kReadBlock);
  }
  // The input ends at the first end mark, which is cut off here, so the
  // parser never meets it; a character device takes it as an ordinary byte.
  if (!character_device_) {
    if (const void* mark = std::memchr(buffer_, kEndMark, got)) {
      got = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) -
                                     buffer_);
      at_end_ = true;
    }
  }
  pos_ = 0;
  count_ = got;
  // The parser's looks stop at the byte behind the block, and the stops of
  // the chunks classified so far belong to the block before.
  buffer_[count_] = kBehindBlock;
  ForgetClasses();
  if (got == 0) at_end_ = true;
  return got != 0;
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

base::String ReadField(TextInput& input) {
  return base::String(ReadFieldView(input));
}

void CloseFile(TextInput& input) { base::OpenFiles().Close(input); }

}  // namespace vormakel::converter
