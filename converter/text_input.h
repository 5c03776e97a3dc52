// Text files opened for reading, read one comma-separated field at a time.
#ifndef CONVERTER_TEXT_INPUT_H_
#define CONVERTER_TEXT_INPUT_H_

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "base/failure.h"
#include "base/file_table.h"
#include "base/places.h"
#include "converter/stop_scan.h"
#include "platform/file_system.h"

namespace vormakel::converter {

/// A text file opened for reading, with the one parser of its fields.
///
/// The input reads its own blocks, each into the whole buffer: a regular
/// file 64 KB at a time; a pipe, a FIFO or a character device up to 512
/// bytes at a time, as they come. A block is read only when every byte of
/// the one before has been taken, so no byte is ever carried over: a field
/// that runs over the end of a block has its raw text so far gathered in a
/// scratch string, and its parse goes on in the next block.
///
/// The input ends at the file's physical end or, for anything but a
/// character device, at its first end mark (0x1A): a block is cut at the
/// mark as it is read and the input marked as ending there, so the parser
/// never meets the mark. A character device takes 0x1A as an ordinary byte
/// and ends only when it delivers nothing.
class TextInput : public base::OpenFile {
 public:
  static constexpr std::size_t kFileBlockSize = std::size_t{64} * 1024;
  static constexpr std::size_t kStreamBlockSize = 512;

  /// Takes over the opened handle; a character device is read in raw mode.
  explicit TextInput(base::OpenedHandle opened);

  /// The next field, as ReadField() tells it, viewed in the buffer or in the
  /// scratch string. The view stays valid until the next field is read;
  /// AtEnd() keeps it valid, since a field that ends the buffer is kept in
  /// the scratch string.
  std::string_view NextField();

  /// True when no byte of the input is left. Consumes nothing; when every
  /// byte of the buffer has been taken, reads the next block.
  bool AtEnd() { return pos_ == count_ && !ReadBlock(); }

  void Close() override;

 private:
  // One parse of a field, within the bytes in the buffer only, or on
  // across the ends of blocks.
  template <bool kAcrossBlocks>
  class FieldParser;

  // The parse that reads blocks, out of line.
  [[gnu::noinline]] std::string_view NextFieldAcrossBlocks();

  // The rare ways of that parse: the scratch string set to or lengthened
  // by bytes of the buffer, the value of a field that ends the buffer kept
  // there.
  void Gather(std::size_t begin, std::size_t end);
  void Append(std::size_t begin, std::size_t end);
  std::string_view KeepValue(std::string_view value);

  // Reads the next block over the whole buffer; false, with nothing read,
  // at the input's end. Only once every byte in the buffer has been taken.
  bool ReadBlock();

  // The classes of the buffer's bytes. The stops of its chunks are kept in
  // quoted_stops_ and plain_stops_ (ChunkStops, one word a chunk). A chunk
  // that is not classified has every bit set, so a search stops at the
  // first byte it looks at there; a stop whose byte is none of the class's then
  // tells that the chunk is not classified: the parse within the buffer
  // gives up there, and the parse across blocks classifies a run of chunks
  // from there and looks again. The chunks are classified only from where a
  // search of the parse across blocks looks, which is never behind the end
  // of its field, and never more than kMostClassifiedAhead bytes from
  // there; so the raw text of a field that the parse within the buffer
  // takes, which lies in classified chunks from its field's start, is never
  // too long for a string.
  static constexpr std::size_t kChunks =
      kFileBlockSize / kChunkSize + 8;  // (a multiple of 8, for SetAllStops)
  // How many chunks are classified at a time.
  static constexpr std::size_t kClassifiedRun = 256;
  // How many chunks are classified where a long quoted value ends.
  static constexpr std::size_t kClassifiedAfterQuoted = 4;
  static constexpr std::size_t kMostClassifiedAhead =
      (kClassifiedRun + 1) * kChunkSize;
  static_assert(kMostClassifiedAhead < base::kMaxStringLength - 1);
  static_assert(kClassifiedAfterQuoted <= kClassifiedRun);

  // Classifies up to `chunks` chunks from the one that holds `at`, and
  // never beyond the chunk that holds the count: a byte beyond the count
  // counts as a stop of every class.
  void Classify(std::size_t at, std::size_t chunks);
  // For a quoted value's search from `at`, whose chunk is not classified:
  // passes over the whole chunks that hold no stop of a quoted value without
  // classifying them, classifies on from the first that may, and gives the
  // position to search on from; the bytes before it are ordinary.
  std::size_t ClassifyForQuoted(std::size_t at);
  // Sets every bit of the chunks classified so far.
  void ForgetClasses();

  // The byte behind the block: no space, comma, quote, CR or LF, so that a
  // look at the byte at the count stops there as at any other stop.
  static constexpr unsigned char kBehindBlock = '\0';

  // Behind the block is room for the chunk that holds its end: its bytes
  // beyond the count are never taken.
  alignas(kChunkSize) unsigned char buffer_[kFileBlockSize + kChunkSize]{};
  std::size_t count_ = 0;  // bytes in the buffer that belong to the input
  std::size_t pos_ = 0;    // read position in the buffer
  alignas(kChunkSize) std::uint64_t quoted_stops_[kChunks];
  alignas(kChunkSize) std::uint64_t plain_stops_[kChunks];
  std::size_t classified_end_ = kChunks;  // no chunk from here on classified
  std::size_t block_size_;
  bool at_end_ = false;    // no block is read any more
  bool character_device_;  // of either kind: raw, and 0x1A an ordinary byte
  base::String scratch_;
};

// The field parser. Each rule of the field syntax is written once, here.
//
// A parse works on its own copies of the read position and the count, kept
// in registers, and hands the position back to the input when it is done.
// It is made in two reaches from the same code. Within the buffer, it reads
// nothing, copies nothing and classifies nothing, and gives up, leaving the
// input as it was, wherever a block would have to be read (the buffer runs
// out, or a field that ends the buffer would have to be kept), the raw text
// would have to be gathered (a byte left out inside it), or a chunk would
// have to be classified; it is inline and takes nearly every field. Across
// blocks, it then parses the field again from its start: it classifies the
// chunks it meets that are not, and where the buffer runs out, it reads the
// next block and goes on where it stood, the raw text so far gathered in the
// scratch string.
//
// The ends of the runs of ordinary bytes are found in the stops of the
// buffer's 64-byte chunks (see quoted_stops_): a search takes the stops of
// the chunk it starts in and steps to the first with a count of trailing
// zeros, chunk after chunk. Spaces are looked at byte by byte; they are few
// where they matter.
template <bool kAcrossBlocks>
class TextInput::FieldParser {
 public:
  explicit FieldParser(TextInput& input)
      : input_(input), pos_(input.pos_), count_(input.count_) {}

  /// The next field. The parse within the buffer ends at the end of the
  /// buffer exactly when it gave up, or when the field ends the buffer;
  /// either way what it made of the field is not to be taken.
  [[gnu::always_inline]] std::string_view Field();
  bool AtBufferEnd() const { return pos_ == count_; }
  std::size_t pos() const { return pos_; }

 private:
  // All of it is inline, so that the parse's copies stay in registers.
  [[gnu::always_inline]] std::string_view Quoted();
  [[gnu::always_inline]] std::string_view Plain();
  [[gnu::always_inline]] bool PassSpaces();
  [[gnu::always_inline]] bool EndsPlain(bool after_line_feed);
  [[gnu::always_inline]] void TakeLineFeed();
  template <bool kQuoted>
  [[gnu::always_inline]] std::size_t NextStop() const;
  template <bool kQuoted>
  [[gnu::always_inline]] bool ClassifyHere(std::size_t limit);
  [[gnu::always_inline]] void Take(std::size_t end, std::size_t limit);
  [[gnu::always_inline]] bool ReadBlock();
  [[gnu::always_inline]] void GiveUp();
  [[gnu::always_inline]] std::string_view RawText() const;
  [[gnu::always_inline]] static std::string_view PlainValue(
      std::string_view raw);

  unsigned char Byte() const { return input_.buffer_[pos_]; }

  TextInput& input_;
  std::size_t pos_;
  std::size_t count_;
  // The raw text of the field: the bytes of the buffer from raw_begin_ to
  // raw_end_ while it is one run of them; once it is not (a byte left out
  // inside it, or a block read behind it), it is gathered in the scratch
  // string.
  std::size_t raw_begin_ = 0;
  std::size_t raw_end_ = 0;
  bool gathered_ = false;
  // Where the parse across blocks last classified chunks, in this block.
  std::size_t classified_at_ = kNowhere;
  static constexpr std::size_t kNowhere = ~std::size_t{0};
};

[[gnu::always_inline]] inline std::string_view TextInput::NextField() {
  FieldParser</*kAcrossBlocks=*/false> parser(*this);
  const std::string_view value = parser.Field();
  if (parser.AtBufferEnd()) [[unlikely]] return NextFieldAcrossBlocks();
  pos_ = parser.pos();
  return value;
}

template <bool kAcrossBlocks>
inline std::string_view
TextInput::FieldParser<kAcrossBlocks>::Field() {
  if (!PassSpaces()) {
    if constexpr (kAcrossBlocks) {
      input_.pos_ = pos_;
      base::Raise(base::kInputPastEndOfFile, kReadField);
    }
    return {};
  }
  // The field begins here; a block read on the way held no raw text.
  raw_begin_ = raw_end_ = pos_;
  gathered_ = false;
  const std::string_view value = Byte() == '"' ? Quoted() : Plain();
  if constexpr (kAcrossBlocks) {
    input_.pos_ = pos_;
    // The next read of a block would overwrite a view of the buffer.
    if (pos_ == count_ && !gathered_) return input_.KeepValue(value);
  }
  return value;
}

// A quoted field: its value is every byte after the opening quote up to the
// next quote or the end of the input, NUL left out; CR, LF and comma are
// ordinary bytes in it. Behind the closing quote spaces are passed over;
// then a comma, or a CR with an LF directly behind it, belongs to the
// field, and any other byte begins the next one.
template <bool kAcrossBlocks>
inline std::string_view
TextInput::FieldParser<kAcrossBlocks>::Quoted() {
  // The raw text holds the opening quote before the value, so the value
  // may hold one byte less than a string.
  constexpr std::size_t kLimit = base::kMaxStringLength - 1;
  raw_begin_ = raw_end_ = ++pos_;
  Take(NextStop</*kQuoted=*/true>(), kLimit);
  // (The byte at the count is no quote.)
  while (Byte() != '"') {
    if (pos_ == count_) {
      if (!ReadBlock()) return RawText();  // no closing quote: to the end
    } else if (Byte() == '\0') {
      ++pos_;
    } else if (!ClassifyHere</*kQuoted=*/true>(kLimit)) {
      return RawText();
    }
    Take(NextStop</*kQuoted=*/true>(), kLimit);
  }
  ++pos_;
  if (PassSpaces()) {
    if (Byte() == ',') {
      ++pos_;
    } else if (Byte() == '\r') {
      ++pos_;
      TakeLineFeed();
    }
  }
  return RawText();
}

// A plain field runs from its first byte up to a comma, a CR or the end of
// the input. An LF is left out and ends nothing, and so is a CR directly
// behind left-out LFs; the byte after that CR is judged afresh, so a second
// CR ends the field. A NUL is left out; it still stands between an LF and a
// CR, so a CR behind "LF NUL" ends the field. After a CR that ends it, an LF
// directly behind belongs to the line end.
template <bool kAcrossBlocks>
inline std::string_view
TextInput::FieldParser<kAcrossBlocks>::Plain() {
  constexpr std::size_t kLimit = base::kMaxStringLength;
  Take(NextStop</*kQuoted=*/false>(), kLimit);
  // (The first stop is looked at on its own: no LF stands before it.)
  if (!EndsPlain(/*after_line_feed=*/false)) {
    bool after_line_feed = false;
    do {
      const unsigned char stop = Byte();
      if (pos_ == count_) {
        if (!ReadBlock()) break;
      } else if (stop == '\n' || stop == '\r' || stop == '\0') {
        ++pos_;
        after_line_feed = stop == '\n';
      } else if (!ClassifyHere</*kQuoted=*/false>(kLimit)) {
        break;
      }
      const std::size_t end = NextStop</*kQuoted=*/false>();
      if (end != pos_) {
        Take(end, kLimit);
        after_line_feed = false;
      }
    } while (!EndsPlain(after_line_feed));
  }
  return PlainValue(RawText());
}

// At the stop of a run in a plain field: a comma ends the field, and so does
// a CR that is not directly behind left-out LFs, with an LF directly behind
// it. (The byte at the count is neither.)
template <bool kAcrossBlocks>
inline bool TextInput::FieldParser<kAcrossBlocks>::EndsPlain(
    bool after_line_feed) {
  const unsigned char stop = Byte();
  if (stop == ',') {
    ++pos_;
    return true;
  }
  if (stop == '\r' && !after_line_feed) {
    ++pos_;
    TakeLineFeed();
    return true;
  }
  return false;
}

// Passes over spaces (0x20 only). False when the input ends first. The byte
// at the count is no space, so the look stops there; within the buffer, the
// parse goes on from there as from any other byte, and gives up soon.
template <bool kAcrossBlocks>
inline bool
TextInput::FieldParser<kAcrossBlocks>::PassSpaces() {
  for (;;) {
    while (Byte() == ' ') ++pos_;
    if (!kAcrossBlocks || pos_ < count_) return true;
    if (!ReadBlock()) return false;
  }
}

// Behind the CR that ends a field, an LF directly behind it is consumed.
// (Within the buffer, the byte at the count is no LF, and the parse ends
// there at the end of the buffer.)
template <bool kAcrossBlocks>
inline void
TextInput::FieldParser<kAcrossBlocks>::TakeLineFeed() {
  if (kAcrossBlocks && pos_ == count_ && !ReadBlock()) return;
  if (Byte() == '\n') ++pos_;
}

// The first stop of the class from the read position on, or the count:
// the stops of the chunk that holds the read position, then of the chunks
// behind it until one holds a stop (the chunk that holds the count has one,
// whether it is classified or not).
template <bool kAcrossBlocks>
template <bool kQuoted>
inline std::size_t TextInput::FieldParser<kAcrossBlocks>::NextStop() const {
  const auto stops = [this](std::size_t chunk) {
    return kQuoted ? input_.quoted_stops_[chunk] : input_.plain_stops_[chunk];
  };
  std::size_t at = pos_;
  std::uint64_t bits = stops(at / kChunkSize) >> (at % kChunkSize);
  while (bits == 0) [[unlikely]] {
    at = (at | (kChunkSize - 1)) + 1;  // the next chunk
    bits = stops(at / kChunkSize);
  }
  return at + LowestBit(bits);
}

// At a stop whose byte is an ordinary one: its chunk is not classified.
// Within the buffer, the parse gives up; across blocks, the chunks are
// classified from there (for a quoted value, the bytes of the chunks passed
// over are taken). False when the parse gave up.
template <bool kAcrossBlocks>
template <bool kQuoted>
inline bool TextInput::FieldParser<kAcrossBlocks>::ClassifyHere(
    std::size_t limit) {
  if constexpr (!kAcrossBlocks) {
    GiveUp();
    return false;
  }
  // Once classified, the chunk holds no stop at an ordinary byte, so the
  // search goes on past it. Were it to come back here, the classification
  // would be at fault and the parse would never end: that fault of this
  // program is stopped here.
  base::CheckInvariant(pos_ != classified_at_,
                       "a classified chunk holds a stop at an ordinary byte");
  classified_at_ = pos_;
  if constexpr (kQuoted) {
    Take(input_.ClassifyForQuoted(pos_), limit);
  } else {
    input_.Classify(pos_, kClassifiedRun);
  }
  return true;
}

// Takes the bytes from the read position up to `end` into the raw text. The
// raw text is a string and may hold up to `limit` bytes: a run that would
// make it longer fails the read with "Illegal function call", before any
// further block is read.
template <bool kAcrossBlocks>
inline void TextInput::FieldParser<kAcrossBlocks>::Take(
    std::size_t end, std::size_t limit) {
  if (raw_end_ == pos_ && !gathered_) [[likely]] {
    // (Within the buffer, see kMostClassifiedAhead.)
    if (kAcrossBlocks && end - raw_begin_ > limit) {
      base::Raise(base::kIllegalFunctionCall, kFieldTooLong);
    }
    raw_end_ = end;
  } else if (end != pos_) {
    if constexpr (!kAcrossBlocks) {
      GiveUp();
      return;
    }
    if (!gathered_) {
      input_.Gather(raw_begin_, raw_end_);
      gathered_ = true;
    }
    if (end - pos_ > limit - input_.scratch_.size()) {
      base::Raise(base::kIllegalFunctionCall, kFieldTooLong);
    }
    input_.Append(pos_, end);
  }
  pos_ = end;
}

// Reads the next block, the raw text so far gathered first.
template <bool kAcrossBlocks>
inline bool
TextInput::FieldParser<kAcrossBlocks>::ReadBlock() {
  if constexpr (!kAcrossBlocks) {
    GiveUp();
    return false;
  }
  if (!gathered_) {
    input_.Gather(raw_begin_, raw_end_);
    gathered_ = true;
  }
  input_.pos_ = pos_;
  const bool more = input_.ReadBlock();
  pos_ = input_.pos_;
  count_ = input_.count_;
  classified_at_ = kNowhere;
  return more;
}

// The parse within the buffer gives up: it goes to the end of the block,
// where it sees the byte behind the block and nothing more, so that it ends
// soon, at the end of the buffer. Its raw text lies there too, empty.
template <bool kAcrossBlocks>
inline void TextInput::FieldParser<kAcrossBlocks>::GiveUp() {
  pos_ = raw_begin_ = raw_end_ = count_;
}

template <bool kAcrossBlocks>
inline std::string_view
TextInput::FieldParser<kAcrossBlocks>::RawText() const {
  if (gathered_) return input_.scratch_;
  return std::string_view(
      reinterpret_cast<const char*>(input_.buffer_) + raw_begin_,
      raw_end_ - raw_begin_);
}

// The value of a plain field's raw text: its leading spaces and tabs passed
// over; then either the bytes after a double quote up to the next one, or
// the rest without its trailing spaces.
template <bool kAcrossBlocks>
inline std::string_view
TextInput::FieldParser<kAcrossBlocks>::PlainValue(std::string_view raw) {
  const char* const text = raw.data();
  const std::size_t size = raw.size();
  // Most fields begin with a byte above the comma: no space, tab or quote,
  // and no stop, so the raw text is not empty. (The byte where an empty raw
  // text lies is its stop, the byte behind the block, or the NUL that ends
  // the scratch string.)
  if (static_cast<unsigned char>(text[0]) > ',') [[likely]] {
    std::size_t end = size;
    while (text[end - 1] == ' ') --end;
    return std::string_view(text, end);
  }
  std::size_t first = 0;
  while (first < size && (text[first] == ' ' || text[first] == '\t')) {
    ++first;
  }
  if (first == size) return {};
  if (text[first] == '"') {
    // (A loop, not a call: the parse within the buffer calls nothing that
    // returns, so it keeps everything in registers it need not save.)
    std::size_t close = ++first;
    while (close < size && text[close] != '"') ++close;
    return std::string_view(text + first, close - first);
  }
  std::size_t end = size;
  while (text[end - 1] == ' ') --end;
  return std::string_view(text + first, end - first);
}

/// Opens an existing file of `file_system` for reading as file `number`;
/// nothing is created and nothing is read yet. Fails with "Path not found",
/// "Path/File access error", "Permission denied" (a lock), a device failure,
/// or "File not found" for every other refusal.
TextInput& OpenForReading(platform::FileSystem& file_system,
                          const base::String& name, int number);

/// The next field, as a view that stays valid until the next field is read
/// (AtEnd() keeps it valid): passes over spaces, then reads a quoted field
/// (the bytes between its quotes) or a plain field (up to a comma or a line
/// end, without its leading spaces and tabs and its trailing spaces). NUL
/// bytes are left out. Fails with "Input past end of file" when no field is
/// left, and with "Illegal function call" when the field's raw text outgrows
/// a string.
[[gnu::always_inline]] inline std::string_view ReadFieldView(TextInput& input) {
  base::CheckBreak();
  return input.NextField();
}

/// The next field, read as ReadFieldView() reads it, as a new string.
base::String ReadField(TextInput& input);

/// True when no byte of the input is left. Consumes nothing.
inline bool AtEnd(TextInput& input) { return input.AtEnd(); }

/// Closes the file and frees its number. Nothing is written.
void CloseFile(TextInput& input);

}  // namespace vormakel::converter

#endif  // CONVERTER_TEXT_INPUT_H_
