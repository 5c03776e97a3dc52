// The field parser: comma-separated fields, one at a time, from a buffer
// that holds one block of the input. Internal to the converter; TextInput
// (text_input.h) reads the blocks.
#ifndef CONVERTER_FIELD_PARSER_H_
#define CONVERTER_FIELD_PARSER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/byte_string.h"
#include "base/failure.h"
#include "base/places.h"
#include "converter/padded_view.h"
#include "converter/stop_scan.h"
#include "converter/text_bytes.h"

// Under AddressSanitizer the field buffer has a poisoned chunk in front of
// its block and one behind the block's room, so that a parse that reads
// before a field's start or past the room fails there, instead of reading
// the buffer's other members unseen.
#if defined(__SANITIZE_ADDRESS__)
#define VORMAKEL_GUARD_ROOM 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORMAKEL_GUARD_ROOM 1
#endif
#endif

namespace vormakel::converter {

/// Where the buffer's blocks come from.
class BlockSource {
 public:
  /// Reads the next block into `bytes`, which has room for
  /// FieldBuffer::kMaxBlockSize; returns its size, 0 at the end of data.
  virtual std::size_t ReadBlock(unsigned char* bytes) = 0;

 protected:
  ~BlockSource() = default;
};

/// Whether a parse stays within the block (fast) or may read blocks, gather
/// the raw text in the scratch string and classify chunks (slow).
enum class ParsePath { kFast, kSlow };

template <ParsePath kPath>
class FieldParser;

struct FastPathAccess;

/// One block of the input, the bitmasks of its chunks, the read position,
/// and a scratch string for a field that is not one run of the block.
///
/// A block is read over the whole buffer, and only once every byte of the
/// one before has been taken: nothing is carried over. A field that runs
/// over the end of a block is gathered in the scratch string, and its parse
/// goes on in the next block.
class FieldBuffer {
 public:
  static constexpr std::size_t kMaxBlockSize = std::size_t{128} * 1024;

  // Every field's view may be read kViewReadAhead bytes from its start:
  // the block has room behind its end, and PadScratch() pads the scratch
  // string.
  static_assert(kViewReadAhead <= kChunkSize,
                "the block's room behind its end is one chunk");

  explicit FieldBuffer(BlockSource& source);
  FieldBuffer(const FieldBuffer&) = delete;
  FieldBuffer& operator=(const FieldBuffer&) = delete;
#if defined(VORMAKEL_GUARD_ROOM)
  ~FieldBuffer();
#endif

  /// The next field (see ReadFieldView() in text_input.h), viewed in the
  /// block or in the scratch string; valid until the next field is parsed.
  /// AtEnd() keeps it valid: a field that ends the block is kept in the
  /// scratch string.
  [[gnu::always_inline]] PaddedView NextField();

  /// True when no byte is left: the block is used up and the next one is
  /// empty. Reads that next block when the block is used up.
  bool AtEnd() { return pos_ == end_ && !ReadNextBlock(); }

  /// Where the next parse starts in the block last read.
  std::size_t ReadPosition() const { return pos_; }

 private:
  template <ParsePath>
  friend class FieldParser;
  friend struct FastPathAccess;  // the record copy's fast path

  // The parse that may read blocks, out of line.
  [[gnu::noinline]] PaddedView NextFieldSlow();

  // Refill() for the buffer's own cursor; false at the end of data.
  bool ReadNextBlock();
  // Reads the next block over the buffer once the cursor (`pos`, `end`) has
  // taken every byte of this one; returns its size, 0 at the end of data.
  // Either way the cursor goes to {0, size}: a read cut at an end mark may
  // have put bytes into the buffer that are not data.
  std::size_t Refill(std::size_t pos, std::size_t end);

  // Classifies up to `chunks` chunks from the one that holds `at`, never
  // beyond the chunk that holds the end of data `end`; a byte from `end` on
  // is marked in both bitmasks.
  void Classify(std::size_t at, std::size_t chunks, std::size_t end);
  // Where a quoted value's search stands at `at`, in a chunk not classified:
  // passes over the whole chunks without '"' or NUL, unclassified, and
  // classifies from the first that may hold one. Returns where the search
  // goes on; the bytes before it belong to the value.
  std::size_t ClassifyForQuotedValue(std::size_t at, std::size_t end);
  // Marks every byte of the chunks classified so far in both bitmasks.
  void ForgetMasks();

  void CopyToScratch(std::size_t begin, std::size_t end);
  void AppendToScratch(std::size_t begin, std::size_t end);
  std::string_view KeepInScratch(std::string_view value);
  // A value in the scratch string with kViewReadAhead bytes behind it.
  std::string_view PadScratch(std::string_view value);

  // Chunks classified at a time, from where a slow search stands.
  static constexpr std::size_t kClassifyRun = 256;
  // Chunks classified where a long quoted value may end.
  static constexpr std::size_t kClassifyAtQuotedEnd = 4;
  static_assert(kClassifyAtQuotedEnd <= kClassifyRun);
  // The longest raw text a fast parse can take, which makes a length check
  // needless there: chunks are classified only from the chunk where a slow
  // search stands (never behind the end of its field) and at most
  // kClassifyRun chunks on, and a fast parse takes raw text only from
  // classified chunks, from its field's start, behind every such search.
  // (One chunk more, to spare.)
  static constexpr std::size_t kMaxFastRawText =
      (kClassifyRun + 1) * kChunkSize;
  static_assert(kMaxFastRawText < base::kMaxStringLength - 1,
                "a fast parse must never take raw text too long for a "
                "string, quoted (one byte shorter) or plain");

  // The chunks of a full block and the one that holds its end of data,
  // rounded up to whole groups of 8 for SetAllBits.
  static constexpr std::size_t kChunks = kMaxBlockSize / kChunkSize + 8;
  // Bit i of word k: byte i of chunk k ends a run of a quoted value ('"',
  // NUL), or of a plain field (',', CR, LF, NUL). A chunk not classified
  // has every bit set (see FieldParser::ClassifyAt).
  alignas(kChunkSize) std::uint64_t quote_masks_[kChunks];
  alignas(kChunkSize) std::uint64_t delimiter_masks_[kChunks];
#if defined(VORMAKEL_GUARD_ROOM)
  alignas(kChunkSize) unsigned char guard_before_[kChunkSize];
#endif
  // Behind the block is room for the chunk that holds the end of data; its
  // bytes from the end of data on are never taken.
  alignas(kChunkSize) unsigned char bytes_[kMaxBlockSize + kChunkSize]{};
#if defined(VORMAKEL_GUARD_ROOM)
  alignas(kChunkSize) unsigned char guard_behind_[kChunkSize];
#endif
  // The cursor between parses; a parse works on its own copy.
  std::size_t pos_ = 0;  // the read position
  std::size_t end_ = 0;  // the end of data in the block
  std::size_t classified_end_ = kChunks;  // no chunk from here on classified
  BlockSource& source_;
  base::String scratch_;
};

/// One parse of a field. It works on its own copy of the buffer's cursor
/// (the read position and the end of data), kept in registers, and hands it
/// back when it goes: at every exit, failures included. Each rule of the
/// field syntax is one member.
///
/// The fast parse is inline in the record copy and takes nearly every
/// field: it reads nothing, copies nothing, classifies nothing and calls
/// nothing that returns. Where a block would have to be read, the raw text
/// gathered (a byte left out inside it) or a chunk classified, it falls back
/// to the slow path: it goes to the end of data, ends there soon and leaves
/// the buffer as it was, and the slow parse takes the field again from its
/// start. A field that ends the block is taken by the slow parse too, which
/// keeps it in the scratch string.
///
/// The ends of the runs of ordinary bytes are found in the bitmasks: a
/// search takes the mask of the chunk it starts in and steps to the lowest
/// set bit, chunk after chunk. Spaces are looked at byte by byte; where they
/// matter there are few.
template <ParsePath kPath>
class FieldParser {
 public:
  explicit FieldParser(FieldBuffer& buffer)
      : buffer_(buffer), pos_(buffer.pos_), end_(buffer.end_) {}
  ~FieldParser() {
    if (kSlow || !FellBack()) buffer_.pos_ = pos_;
    if constexpr (kSlow) buffer_.end_ = end_;
  }
  FieldParser(const FieldParser&) = delete;
  FieldParser& operator=(const FieldParser&) = delete;

  [[gnu::always_inline]] std::string_view Field();

  /// A fast parse ends at the end of data exactly when it fell back, or
  /// when its field ends the block: either way its field is not taken.
  bool FellBack() const { return pos_ == end_; }

 private:
  static constexpr bool kSlow = kPath == ParsePath::kSlow;
  enum class Mask { kQuote, kDelimiter };

  // All of it is inline, so that the cursor stays in registers.
  [[gnu::always_inline]] std::string_view QuotedField();
  [[gnu::always_inline]] std::string_view PlainField();
  [[gnu::always_inline]] bool SkipSpaces();
  [[gnu::always_inline]] static std::size_t LeadingSpaces(
      const unsigned char* bytes);
  [[gnu::always_inline]] bool EndsPlainField(bool after_line_feed);
  [[gnu::always_inline]] void SkipLineFeedAfterCr();
  template <Mask kMask>
  [[gnu::always_inline]] std::size_t NextMarked() const;
  template <Mask kMask>
  [[gnu::always_inline]] bool ClassifyAt(std::size_t limit);
  [[gnu::always_inline]] void ExtendRawText(std::size_t run_end,
                                            std::size_t limit);
  [[gnu::always_inline]] void CopyRawTextToScratch();
  [[gnu::always_inline]] bool Refill();
  [[gnu::always_inline]] void FallBack();
  [[gnu::always_inline]] std::string_view RawText() const;
  [[gnu::always_inline]] static std::string_view PlainValue(
      std::string_view raw);

  // The highest of the bytes that a plain field's raw text may begin with
  // and that PlainValue() must look at: the bytes of its stops (an empty
  // raw text lies at one), a space, a tab, a quote. NUL, which ends the
  // scratch string, is the lowest byte of all.
  static constexpr unsigned char kHighestSpecialStart = [] {
    unsigned char highest = 0;
    for (const char byte : {kSeparator, kCarriageReturn, kLineFeed, kSentinel,
                            kSpace, kTab, kQuote}) {
      if (static_cast<unsigned char>(byte) > highest) {
        highest = static_cast<unsigned char>(byte);
      }
    }
    return highest;
  }();

  char Byte() const { return static_cast<char>(buffer_.bytes_[pos_]); }

  static constexpr std::size_t kNowhere = ~std::size_t{0};

  FieldBuffer& buffer_;
  std::size_t pos_;
  std::size_t end_;
  // The raw text: the bytes from raw_begin_ to raw_end_ while it is one run
  // of the block; once it is not (a byte left out inside it, or a block read
  // behind it), the scratch string.
  std::size_t raw_begin_ = 0;
  std::size_t raw_end_ = 0;
  bool in_scratch_ = false;
  // Where the slow parse last classified chunks, in this block.
  std::size_t classified_at_ = kNowhere;
};

inline PaddedView FieldBuffer::NextField() {
  {
    FieldParser<ParsePath::kFast> parser(*this);
    const std::string_view field = parser.Field();
    // (A view in the block: the room behind the block's end is there.)
    if (!parser.FellBack()) [[likely]] return PaddedView(field);
  }
  return NextFieldSlow();
}

// Fails with "Input past end of file" when only spaces are left.
template <ParsePath kPath>
inline std::string_view FieldParser<kPath>::Field() {
  if (!SkipSpaces()) base::Raise(base::kInputPastEndOfFile, kReadField);
  raw_begin_ = raw_end_ = pos_;
  in_scratch_ = false;
  const std::string_view value = Byte() == kQuote ? QuotedField() : PlainField();
  // The next refill would overwrite a field that ends the block.
  if (kSlow && pos_ == end_ && !in_scratch_) {
    return buffer_.KeepInScratch(value);
  }
  return value;
}

// A quoted field: its value is every byte after the opening quote up to the
// next quote or the end of data, NUL left out; CR, LF and comma are ordinary
// bytes in it. Behind the closing quote spaces are skipped; then a comma, or
// a CR with an LF directly behind it, belongs to the field, and any other
// byte begins the next one.
template <ParsePath kPath>
inline std::string_view FieldParser<kPath>::QuotedField() {
  // The raw text holds the opening quote before the value.
  constexpr std::size_t kLimit = base::kMaxStringLength - 1;
  raw_begin_ = raw_end_ = ++pos_;
  ExtendRawText(NextMarked<Mask::kQuote>(), kLimit);
  while (Byte() != kQuote) {  // (the sentinel is no quote)
    if (pos_ == end_) {
      if (!Refill()) return RawText();  // no closing quote
    } else if (Byte() == kSentinel) {
      ++pos_;
    } else if (!ClassifyAt<Mask::kQuote>(kLimit)) {
      return RawText();
    }
    ExtendRawText(NextMarked<Mask::kQuote>(), kLimit);
  }
  ++pos_;
  // (Spaces behind a closing quote are rare, so the fast parse tests for one
  // before it counts them; the slow one may have to read a block for them.)
  if ((!kSlow && Byte() != kSpace) || SkipSpaces()) {
    if (Byte() == kSeparator) {
      ++pos_;
    } else if (Byte() == kCarriageReturn) {
      ++pos_;
      SkipLineFeedAfterCr();
    }
  }
  return RawText();
}

// A plain field runs from its first byte up to a comma, a CR or the end of
// data. An LF is left out and ends nothing, and so is a CR directly behind
// left-out LFs; the byte after that CR is judged afresh, so a second CR ends
// the field. A NUL is left out; it still stands between an LF and a CR, so
// a CR behind "LF NUL" ends the field.
template <ParsePath kPath>
inline std::string_view FieldParser<kPath>::PlainField() {
  constexpr std::size_t kLimit = base::kMaxStringLength;
  ExtendRawText(NextMarked<Mask::kDelimiter>(), kLimit);
  // (The first stop is judged on its own: no LF stands before it.)
  if (!EndsPlainField(/*after_line_feed=*/false)) {
    bool after_line_feed = false;
    do {
      const char stop = Byte();
      if (pos_ == end_) {
        if (!Refill()) break;
      } else if (stop == kLineFeed || stop == kCarriageReturn ||
                 stop == kSentinel) {
        ++pos_;
        after_line_feed = stop == kLineFeed;
      } else if (!ClassifyAt<Mask::kDelimiter>(kLimit)) {
        break;
      }
      const std::size_t run_end = NextMarked<Mask::kDelimiter>();
      if (run_end != pos_) {
        ExtendRawText(run_end, kLimit);
        after_line_feed = false;
      }
    } while (!EndsPlainField(after_line_feed));
  }
  return PlainValue(RawText());
}

// True, the delimiter taken, when the byte at a stop of a plain field ends
// it: a comma, or a CR not directly behind left-out LFs (with an LF
// directly behind it). (The sentinel is neither.)
template <ParsePath kPath>
inline bool FieldParser<kPath>::EndsPlainField(bool after_line_feed) {
  const char stop = Byte();
  if (stop == kSeparator) {
    ++pos_;
    return true;
  }
  if (stop == kCarriageReturn && !after_line_feed) {
    ++pos_;
    SkipLineFeedAfterCr();
    return true;
  }
  return false;
}

// Skips spaces (0x20 only); false when the end of data comes first. The
// sentinel is no space, so the look stops there: the fast parse goes on from
// there as from any other byte, and falls back soon.
template <ParsePath kPath>
inline bool FieldParser<kPath>::SkipSpaces() {
  for (;;) {
    std::size_t spaces;
    do {
      spaces = LeadingSpaces(buffer_.bytes_ + pos_);
      pos_ += spaces;
    } while (spaces == 8);
    if (!kSlow || pos_ < end_) return true;
    if (!Refill()) return false;
  }
}

// How many of the 8 bytes from `bytes` are spaces before the first that is
// not: with one load, and no branch that the data decides (whether a field
// begins with a space is such a branch, mispredicted often).
template <ParsePath kPath>
inline std::size_t FieldParser<kPath>::LeadingSpaces(
    const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  // A zero byte for each space; countr_zero(0) is 64. (Unsigned, so that
  // the division is one shift, with no sign to extend.)
  constexpr std::uint64_t kSpaces =
      0x0101010101010101 * static_cast<unsigned char>(kSpace);
  return static_cast<unsigned>(std::countr_zero(word ^ kSpaces)) / 8;
}

// Takes an LF directly behind the CR that ends a field. (The sentinel is no
// LF: the fast parse ends at the end of data there.)
template <ParsePath kPath>
inline void FieldParser<kPath>::SkipLineFeedAfterCr() {
  if (kSlow && pos_ == end_ && !Refill()) return;
  if (Byte() == kLineFeed) ++pos_;
}

// The position of the first byte marked in the mask from the read position
// on: in the 57 to 64 bytes from the read position, then in the chunks
// behind them until one has a mark (the chunk that holds the end of data
// has one, classified or not). The first look takes the bits of the 64 from
// the byte of the mask that holds the read position's, so that a stop in
// the next chunk needs no second step: whether a field runs over a chunk's
// end is a branch that the data decides, mispredicted often.
template <ParsePath kPath>
template <typename FieldParser<kPath>::Mask kMask>
inline std::size_t FieldParser<kPath>::NextMarked() const {
  const std::uint64_t* const masks = kMask == Mask::kQuote
                                         ? buffer_.quote_masks_
                                         : buffer_.delimiter_masks_;
  std::size_t at = pos_;
  // (There is always a word behind the read position's: the chunk that
  // holds the end of data has a mark, and kChunks leaves room behind it.)
  std::uint64_t bits;
  if constexpr (std::endian::native == std::endian::little) {
    // The words of consecutive chunks lie in order, and so do their bits.
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(masks) + at / 8,
                sizeof word);
    bits = word >> (at % 8);
  } else {
    // (The next word moved in two steps: a shift by 64 is undefined.)
    const std::size_t shift = at % kChunkSize;
    bits = masks[at / kChunkSize] >> shift |
           (masks[at / kChunkSize + 1] << 1) << (kChunkSize - 1 - shift);
  }
  if (bits == 0) [[unlikely]] {
    // On from the chunk that holds the first byte not looked at.
    at = (at + kChunkSize) & ~(kChunkSize - 1);
    while ((bits = masks[at / kChunkSize]) == 0) at += kChunkSize;
  }
  return at + LowestBit(bits);
}

// At a marked byte that is an ordinary one: its chunk is not classified, as
// every byte of such a chunk is marked. The fast parse falls back (false);
// the slow one classifies from here (a quoted value takes the bytes of the
// chunks it passes over) and searches again. A marked byte it then finds is
// a true stop.
template <ParsePath kPath>
template <typename FieldParser<kPath>::Mask kMask>
inline bool FieldParser<kPath>::ClassifyAt(std::size_t limit) {
  if constexpr (!kSlow) {
    FallBack();
    return false;
  } else {
    // Once classified, the chunk marks no ordinary byte, so the search goes
    // on past it. Coming back here would be a fault of the classification,
    // and the parse would never end.
    base::CheckInvariant(pos_ != classified_at_,
                         "a classified chunk holds a stop at an ordinary byte");
    classified_at_ = pos_;
    if constexpr (kMask == Mask::kQuote) {
      ExtendRawText(buffer_.ClassifyForQuotedValue(pos_, end_), limit);
    } else {
      buffer_.Classify(pos_, FieldBuffer::kClassifyRun, end_);
    }
    return true;
  }
}

// Takes the bytes from the read position up to `run_end` into the raw text,
// which may hold `limit` bytes: a run that would make it longer fails with
// "Illegal function call", before any further block is read. (A fast parse
// needs no check: see FieldBuffer::kMaxFastRawText.)
template <ParsePath kPath>
inline void FieldParser<kPath>::ExtendRawText(std::size_t run_end,
                                              std::size_t limit) {
  if (raw_end_ == pos_ && !in_scratch_) [[likely]] {
    if (kSlow && run_end - raw_begin_ > limit) {
      base::Raise(base::kIllegalFunctionCall, kFieldTooLong);
    }
    raw_end_ = run_end;
  } else if (run_end != pos_) {
    if constexpr (!kSlow) {
      FallBack();
      return;
    } else {
      CopyRawTextToScratch();
      if (run_end - pos_ > limit - buffer_.scratch_.size()) {
        base::Raise(base::kIllegalFunctionCall, kFieldTooLong);
      }
      buffer_.AppendToScratch(pos_, run_end);
    }
  }
  pos_ = run_end;
}

template <ParsePath kPath>
inline void FieldParser<kPath>::CopyRawTextToScratch() {
  if (in_scratch_) return;
  buffer_.CopyToScratch(raw_begin_, raw_end_);
  in_scratch_ = true;
}

// Reads the next block, the raw text so far copied to the scratch string
// first; false at the end of data. The fast parse falls back instead.
template <ParsePath kPath>
inline bool FieldParser<kPath>::Refill() {
  if constexpr (!kSlow) {
    FallBack();
    return false;
  } else {
    CopyRawTextToScratch();
    end_ = buffer_.Refill(pos_, end_);
    pos_ = 0;
    classified_at_ = kNowhere;
    return end_ != 0;
  }
}

// The fast parse goes to the end of data, where it sees the sentinel and
// nothing more, so that it ends soon; its raw text lies there too, empty.
template <ParsePath kPath>
inline void FieldParser<kPath>::FallBack() {
  pos_ = raw_begin_ = raw_end_ = end_;
}

template <ParsePath kPath>
inline std::string_view FieldParser<kPath>::RawText() const {
  if (in_scratch_) return buffer_.scratch_;
  return std::string_view(
      reinterpret_cast<const char*>(buffer_.bytes_) + raw_begin_,
      raw_end_ - raw_begin_);
}

// The value of a plain field's raw text: its leading spaces and tabs
// skipped; then the bytes after a double quote up to the next one, or the
// rest without its trailing spaces.
template <ParsePath kPath>
inline std::string_view FieldParser<kPath>::PlainValue(std::string_view raw) {
  const char* const text = raw.data();
  const std::size_t size = raw.size();
  // Most fields begin with a byte above every byte that makes a raw text's
  // start special (kHighestSpecialStart): so the raw text is not empty, and
  // its value is the raw text without its trailing spaces, of which the
  // first byte is none. (An empty raw text lies at its stop, at the
  // sentinel or at the NUL that ends the scratch string.)
  if (static_cast<unsigned char>(text[0]) > kHighestSpecialStart) [[likely]] {
    std::size_t end = size;
    while (text[end - 1] == kSpace) --end;
    return std::string_view(text, end);
  }
  std::size_t first = 0;
  while (first < size && (text[first] == kSpace || text[first] == kTab)) {
    ++first;
  }
  // (Empty, at the raw text's end: the view has bytes behind it too.)
  if (first == size) return raw.substr(size);
  if (text[first] == kQuote) {
    // (A loop, not a call: the fast parse calls nothing that returns, so it
    // keeps everything in registers it need not save.)
    std::size_t close = ++first;
    while (close < size && text[close] != kQuote) ++close;
    return std::string_view(text + first, close - first);
  }
  std::size_t end = size;
  while (text[end - 1] == kSpace) --end;
  return std::string_view(text + first, end - first);
}

}  // namespace vormakel::converter

#endif  // CONVERTER_FIELD_PARSER_H_
