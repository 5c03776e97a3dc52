// vormakel-check: the converter's own text input and record copy, followed
// byte by byte.
//
// Where each thing is decided:
// - Which fields there are, where each one ends, which of them a run
//   writes, where the copy stops and which failure ends it: the converter's
//   code alone. The check opens InFile with OpenForReading (or takes
//   standard input into a TextInput), reads it with ReadFieldView and runs
//   the record copy's own loop (converter::CopyFields); the field handed to
//   be written is only counted, as if OutFile were the null device. At a
//   record's start the converter's fast path, counting (FastPath::Count),
//   may take whole records that hold nothing to report: no form it leaves
//   to the parser, three fields to a line end, no CR or LF alone inside
//   quotes. The scan moves on behind them.
// - What each byte of a field is: InputScan, which TextInput tells of every
//   block (TextInput::BlockTap) and which is handed, after every field, the
//   position where the parser ended it. Between the end of one field and
//   the end of the next, the bytes are the spaces the parser skips, the
//   field, and its delimiter, and which is which follows from the field
//   syntax of converter/field_parser.h: a field is quoted when its first
//   byte is '"', its value then runs to the next '"'; a plain field's text
//   runs to its delimiter, and every LF in it, a NUL, and a CR directly
//   behind an LF are left out of it (FieldParser::PlainField). The scan
//   never decides where a field ends: it is told.
#include "check/input_check.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "base/failure.h"
#include "base/file_table.h"
#include "base/places.h"
#include "check/report.h"
#include "converter/command_line.h"
#include "converter/fast_path.h"
#include "converter/record_copy.h"
#include "converter/stop_scan.h"
#include "converter/text_bytes.h"
#include "converter/text_input.h"
#include "filelib/file_probe.h"
#include "platform/console.h"
#include "platform/file_name.h"
#include "platform/file_system.h"
#include "stringlib/split_words.h"
#include "stringlib/word_list.h"

namespace vormakel::check {

namespace {

using converter::kCarriageReturn;
using converter::kLineFeed;
using converter::kQuote;
using converter::kSentinel;  // a NUL in the input
using converter::kSeparator;
using converter::kSpace;
using converter::kTab;
using converter::TextInput;

constexpr std::size_t kBlockRoom = TextInput::kFileBlockSize;
// The words of a full block, and one for a window's load behind them.
constexpr std::size_t kWords = kBlockRoom / converter::kChunkSize + 2;

// How a field ended, as the bytes behind its text show it.
enum class Delimiter {
  kComma,
  kLineEnd,    // a CR, with the LF behind it when there is one
  kEndOfData,  // the end of the input, or a quote never closed
  kNextField,  // a byte behind a closing quote, which begins the next field
};

struct FieldInfo {
  Position start;      // its first byte, behind the spaces skipped
  Position delimiter;  // its comma or CR
  Delimiter ends = Delimiter::kEndOfData;
  std::uint64_t raw = 0;  // the length of its raw text (the parser's limit)
  bool quoted = false;
  bool runs_on = false;  // plain, and an LF left out: it runs over lines
};

// A line on standard error, when it is the console and the check takes a
// while: how far the input has been read.
class Progress {
 public:
  Progress(std::string name, std::uint64_t total)
      : name_(std::move(name)),
        total_(total),
        shown_(platform::StderrIsConsole()),
        next_(Clock::now() + std::chrono::seconds(2)) {}

  void Update(std::uint64_t done) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(250);
    std::string line = "\rvormakel-check: " + name_ + ": " +
                       std::to_string(done >> 20) + " MB read";
    if (total_ != 0) {
      line += " of " + std::to_string(total_ >> 20) + " MB (" +
              std::to_string(std::min<std::uint64_t>(done * 100 / total_, 100)) +
              " %)";
    }
    line += "  ";
    width_ = std::max(width_, line.size());
    platform::WriteStderr(line);
  }

  // Takes the line away again.
  void Clear() {
    if (width_ == 0) return;
    // (Built in place: GCC 12 warns of an overlap, wrongly, in the
    // concatenation with a temporary.)
    std::string blank(width_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    platform::WriteStderr(blank);
    width_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::string name_;
  std::uint64_t total_;  // 0 when unknown
  bool shown_;
  Clock::time_point next_;
  std::size_t width_ = 0;
};

// Follows the parse through the bytes of the input: lines and columns, and
// what each byte of each field is, from where the parser ends the fields.
class InputScan final : public TextInput::BlockTap {
 public:
  InputScan(Report& report, Progress& progress)
      : report_(report), progress_(progress) {}

  void BlockEnds() override {
    if (block_ == nullptr) return;
    // Every byte left in the block belongs to the field being parsed.
    if (!draining_) ScanTo(size_);
    base_ += size_;
    block_ = nullptr;
    size_ = cursor_ = 0;
  }

  void BlockRead(const unsigned char* bytes, std::size_t size,
                 std::size_t read) override {
    block_ = bytes;
    size_ = size;
    cursor_ = 0;
    if (read > size) {
      mark_seen_ = true;
      after_mark_ = read - size - 1;
    }
    for (std::size_t i = 0; first_count_ < 3 && i < size; ++i) {
      first_[first_count_++] = bytes[i];
      if (first_count_ == 3 && std::memcmp(first_, "\xEF\xBB\xBF", 3) == 0) {
        report_.Add(Trap::kByteOrderMark, Position{},
                    "UTF-8 byte-order mark; the converter takes its three "
                    "bytes as text of the first field, so a first field in "
                    "quotes is read as a plain one, quotes and all, and a "
                    "comma inside it ends it: save the file without a "
                    "byte-order mark");
      }
    }
    if (!draining_) Classify();
    progress_.Update(base_ + read);
  }

  // The field that the parser has just returned, its parse ended at
  // `position` in the block it holds.
  [[gnu::always_inline]] const FieldInfo& FieldRead(std::size_t position) {
    if (phase_ != Phase::kBetween || cr_pending_ || after_quote_pending_ ||
        !QuickField(position)) [[unlikely]] {
      ScanTo(position);
      FinishField();
    }
    return field_;
  }

  // The field last read.
  const FieldInfo& field() const { return field_; }

  // Whether the scan stands at `position` of its block with nothing of the
  // field before still to be told (a CR or a closing quote at the end of
  // the block before): where the fast path may take records over.
  bool Settled(std::size_t position) const {
    return block_ != nullptr && cursor_ == position && phase_ == Phase::kBetween &&
           !cr_pending_ && !after_quote_pending_;
  }

  // Goes on at `to`, behind `records` whole records that the fast path
  // took, with nothing in them to report: three fields each, the third
  // ended by a line end, and `quoted_lines` CR LFs inside their quotes.
  // The last field's line end stands before `to`; of that field only its
  // end is known.
  void RecordsTaken(std::size_t to, std::size_t records, std::size_t quoted_lines) {
    const std::size_t cr = to - 2;
    // Where the last line begins: behind the LF before the last line end,
    // or where the scan's line began when there is none from here.
    std::uint64_t last_line_start = line_start_;
    for (std::size_t i = cr; i > cursor_;) {
      if (block_[--i] == kLineFeed) {
        last_line_start = base_ + i + 1;
        break;
      }
    }
    line_ += records + quoted_lines;
    const Position end{base_ + cr, line_ - 1, base_ + cr - last_line_start + 1};
    field_ = FieldInfo{};
    field_.start = end;
    field_.delimiter = end;
    field_.ends = Delimiter::kLineEnd;
    line_start_ = base_ + to;
    previous_ = kLineFeed;
    cursor_ = to;
  }

  // Scans up to where a parse that failed stopped.
  void ScanToFailure(std::size_t position) {
    if (block_ != nullptr) ScanTo(std::min(position, size_));
  }

  // The first byte of the field being parsed; where the scan stands when it
  // has not met it yet.
  Position FieldStart() const {
    return phase_ == Phase::kBetween ? Here() : field_.start;
  }

  // Where the scan stands.
  Position Here() const {
    const std::uint64_t offset = base_ + cursor_;
    return {offset, line_, offset - line_start_ + 1};
  }

  // Reads the rest of the input behind the parser, past the stop of the
  // copy, counting it. Returns whether it holds anything that a field would
  // make text of (a byte other than a space, a tab, a comma, CR, LF, NUL).
  bool Drain(TextInput& input) {
    draining_ = true;
    bool data = false;
    if (block_ != nullptr) {
      data = DrainBytes(block_ + cursor_, size_ - cursor_);
      cursor_ = size_;
    }
    std::unique_ptr<unsigned char[]> room(new unsigned char[kBlockRoom]);
    try {
      for (std::size_t got; (got = input.ReadOn(room.get())) > 0;) {
        data = DrainBytes(room.get(), got) || data;
        cursor_ = size_;
      }
    } catch (const base::Failure&) {
      // A read that fails behind the stop ends the count there; a run
      // never reads so far.
    }
    return data;
  }

  // The last line of the input: the line of its last byte.
  std::uint64_t LastLine() const {
    return previous_ == kLineFeed ? line_ - 1 : line_;
  }

  // The end of the data the scan has been through.
  std::uint64_t End() const { return base_ + cursor_; }

  bool mark_seen() const { return mark_seen_; }
  std::uint64_t after_mark() const { return after_mark_; }

 private:
  enum class Phase {
    kBetween,     // spaces before a field
    kPlain,       // a plain field's text
    kQuoted,      // a quoted value, behind its opening quote
    kAfterQuote,  // spaces behind a closing quote
    kAfterCr,     // behind the CR that ends a field: an LF is taken
    kEnded,       // behind the delimiter
  };

  void Classify() {
    const std::size_t chunks =
        (size_ + converter::kChunkSize - 1) / converter::kChunkSize;
    converter::ClassifyChunks(block_, chunks, quote_masks_, special_);
    for (std::size_t k = 0; k < chunks; ++k) special_[k] |= quote_masks_[k];
  }

  // The first byte from `from` before `to` that `masks` mark; `to` when
  // there is none.
  static std::size_t NextMarked(const std::uint64_t* masks, std::size_t from,
                                std::size_t to) {
    constexpr std::size_t kBits = converter::kChunkSize;
    std::size_t word = from / kBits;
    std::uint64_t bits = masks[word] & (~std::uint64_t{0} << (from % kBits));
    while (bits == 0) {
      if (++word * kBits >= to) return to;
      bits = masks[word];
    }
    return std::min(to, word * kBits + converter::LowestBit(bits));
  }

  // The first byte from `from` before `to` that is '"', NUL, ',', CR or LF;
  // `to` when there is none.
  std::size_t NextSpecial(std::size_t from, std::size_t to) const {
    return NextMarked(special_, from, to);
  }

  // The bits of `masks` for the bytes from `at` on: 57 of them at least.
  static std::uint64_t Window(const std::uint64_t* masks, std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(masks) + at / 8,
                sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
      // (Words in memory order, their bits from the lowest: the bytes of
      // the load are those of two words, taken apart again.)
      const std::size_t shift = at % converter::kChunkSize;
      const std::size_t first = at / converter::kChunkSize;
      return masks[first] >> shift |
             (masks[first + 1] << 1) << (converter::kChunkSize - 1 - shift);
    }
    return word >> (at % 8);
  }

  // Most fields, scanned at once: in this block, shorter than 57 bytes with
  // the spaces before them, a plain field without a quote, LF, CR or NUL,
  // or a quoted value without LF, CR or NUL with its delimiter right behind
  // its closing quote; the delimiter a comma or CR LF. False, nothing done,
  // for any other.
  [[gnu::always_inline]] bool QuickField(std::size_t end) {
    std::size_t at = cursor_;
    if (end - at > 57) return false;
    while (block_[at] == kSpace) {
      if (++at == end) return false;
    }
    const std::size_t length = end - at;
    const std::uint64_t in_field = (std::uint64_t{1} << length) - 1;
    const std::uint64_t special = Window(special_, at) & in_field;
    const std::uint64_t quotes = Window(quote_masks_, at) & in_field;
    // The delimiter's bits, at the end.
    Delimiter ends;
    std::uint64_t delimiter;
    std::size_t text_end;  // from `at`: where the delimiter begins
    if (block_[end - 1] == kSeparator) {
      ends = Delimiter::kComma;
      text_end = length - 1;
      delimiter = std::uint64_t{1} << text_end;
    } else if (length >= 2 && block_[end - 1] == kLineFeed &&
               block_[end - 2] == kCarriageReturn) {
      ends = Delimiter::kLineEnd;
      text_end = length - 2;
      delimiter = std::uint64_t{3} << text_end;
    } else {
      return false;
    }
    const bool quoted = block_[at] == kQuote;
    if (!quoted) {
      // Nothing special but the delimiter.
      if (special != delimiter || (special & ~delimiter & quotes) != 0) {
        return false;
      }
    } else {
      // Two quotes (no NUL), the second right before the delimiter, and
      // between them nothing special but commas.
      const std::uint64_t close = std::uint64_t{1} << (text_end - 1);
      if (quotes != (close | 1) || block_[at + text_end - 1] != kQuote ||
          (special & ~quotes & ~delimiter & ~(close - 1)) != 0) {
        return false;
      }
      for (std::uint64_t inner = special & ~quotes & (close - 1); inner != 0;
           inner &= inner - 1) {
        if (block_[at + converter::LowestBit(inner)] != kSeparator) return false;
      }
    }
    text_end += at;
    const std::uint64_t column = base_ - line_start_ + 1;
    field_.start = {base_ + at, line_, column + at};
    field_.delimiter = {base_ + text_end, line_, column + text_end};
    field_.ends = ends;
    // (Far shorter than the longest field: its length is not needed.)
    field_.raw = 0;
    field_.quoted = quoted;
    field_.runs_on = false;
    if (ends == Delimiter::kLineEnd) {
      ++line_;
      line_start_ = base_ + end;
      previous_ = kLineFeed;
    } else {
      previous_ = kSeparator;
    }
    cursor_ = end;
    return true;
  }

  void ScanTo(std::size_t to) {
    while (cursor_ < to) {
      if (phase_ == Phase::kPlain || phase_ == Phase::kQuoted) {
        const std::size_t next = NextSpecial(cursor_, to);
        if (next != cursor_) {
          Ordinary(next);
          continue;
        }
      }
      Byte(block_[cursor_]);
      ++cursor_;
    }
  }

  // Bytes of text up to `to`, none of them special, in a plain field or a
  // quoted value.
  void Ordinary(std::size_t to) {
    ResolveCarriageReturn(block_[cursor_]);
    if (phase_ == Phase::kPlain) {
      after_line_feed_ = false;
      if (leading_blanks_) {
        while (cursor_ < to && (block_[cursor_] == kSpace || block_[cursor_] == kTab)) {
          ++field_.raw;
          ++cursor_;
        }
        if (cursor_ < to) leading_blanks_ = false;
      }
    }
    field_.raw += to - cursor_;
    if (to != cursor_) cursor_ = to;
    previous_ = block_[to - 1];
  }

  // A CR whose next byte was still to come: a trap unless it is an LF.
  void ResolveCarriageReturn(unsigned char next) {
    if (!cr_pending_) return;
    cr_pending_ = false;
    if (next == kLineFeed) return;
    if (cr_trap_ == Trap::kCarriageReturnAlone) {
      report_.Add(cr_trap_, cr_at_,
                  "CR without LF; the converter ends the field here as at a "
                  "line end, where an editor may show none: give the file "
                  "CR LF line ends");
    } else {
      report_.Add(cr_trap_, cr_at_,
                  "CR without LF inside quotes; the converter keeps it in "
                  "the value, and OutFile gets it inside that line: give "
                  "the file CR LF line ends");
    }
  }

  void Byte(unsigned char b) {
    ResolveCarriageReturn(b);
    const Position at = Here();
    switch (phase_) {
      case Phase::kBetween:
        if (b == kSpace) break;
        BeginField(b, at);
        if (phase_ == Phase::kPlain) Plain(b, at);
        break;
      case Phase::kPlain:
        Plain(b, at);
        break;
      case Phase::kQuoted:
        Quoted(b, at);
        break;
      case Phase::kAfterQuote:
        // (Any other byte begins the next field: the parser ends this one
        // before it, so the scan never meets it here.)
        if (b == kSeparator) {
          field_.ends = Delimiter::kComma;
          field_.delimiter = at;
          phase_ = Phase::kEnded;
        } else if (b == kCarriageReturn) {
          field_.ends = Delimiter::kLineEnd;
          field_.delimiter = cr_at_ = at;
          phase_ = Phase::kAfterCr;
        }
        break;
      case Phase::kAfterCr:
        if (b == kLineFeed) phase_ = Phase::kEnded;
        break;
      case Phase::kEnded:
        break;
    }
    if (b == kLineFeed) {
      ++line_;
      line_start_ = at.offset + 1;
    }
    previous_ = b;
  }

  void BeginField(unsigned char b, const Position& at) {
    field_ = FieldInfo{};
    field_.start = at;
    after_line_feed_ = false;
    leading_blanks_ = true;
    quote_in_field_ = false;
    if (after_quote_pending_) {
      after_quote_pending_ = false;
      if (b == kQuote) {
        QuoteTrap(Trap::kDoubledQuote, at,
                  "doubled quote inside a quoted field; the converter ends "
                  "the field at the first quote and reads the rest as "
                  "further fields, so every later field moves: write the "
                  "field without quotes inside it");
      } else if (b != kLineFeed) {
        QuoteTrap(Trap::kTextAfterQuote, at,
                  "text after a closing quote; the converter ends the field "
                  "at the quote and takes the text as the next field, so "
                  "every later field moves: put the whole field in quotes");
      }
    }
    if (b == kQuote) {
      field_.quoted = true;
      field_.raw = 1;
      phase_ = Phase::kQuoted;
    } else {
      phase_ = Phase::kPlain;
    }
  }

  void Plain(unsigned char b, const Position& at) {
    switch (b) {
      case kSeparator:
        field_.ends = Delimiter::kComma;
        field_.delimiter = at;
        phase_ = Phase::kEnded;
        return;
      case kCarriageReturn:
        // Left out behind left-out LFs; any other CR ends the field.
        if (after_line_feed_) {
          after_line_feed_ = false;
          return;
        }
        field_.ends = Delimiter::kLineEnd;
        field_.delimiter = cr_at_ = at;
        phase_ = Phase::kAfterCr;
        return;
      case kLineFeed:
        field_.runs_on = true;
        if (previous_ != kCarriageReturn) {
          report_.Add(Trap::kLineFeedInField, at,
                      "LF without CR; the converter leaves it out, and the "
                      "field runs on into the next line: give the file CR LF "
                      "line ends (sed 's/\\r*$/\\r/')");
        }
        after_line_feed_ = true;
        return;
      case kSentinel:
        Nul(at);
        after_line_feed_ = false;
        return;
      default:
        break;
    }
    ++field_.raw;
    after_line_feed_ = false;
    if (b == kQuote && !quote_in_field_) {
      quote_in_field_ = true;
      if (leading_blanks_) {
        QuoteTrap(Trap::kQuoteInPlainField, at,
                  "double quote that does not open the field (a tab, an LF "
                  "or a NUL stands before it); the converter reads the field "
                  "as a plain one up to the next comma and keeps only the "
                  "text between its first two quotes: remove what stands "
                  "before the quote");
      } else {
        QuoteTrap(Trap::kQuoteInPlainField, at,
                  "double quote inside a field that does not begin with "
                  "one; the converter keeps it as an ordinary byte, and a "
                  "comma behind it still ends the field: put the whole "
                  "field in quotes, without quotes inside");
      }
    }
    if (b != kSpace && b != kTab) leading_blanks_ = false;
  }

  void Quoted(unsigned char b, const Position& at) {
    switch (b) {
      case kQuote:
        phase_ = Phase::kAfterQuote;
        return;
      case kSentinel:
        Nul(at);
        return;
      case kLineFeed:
        if (previous_ != kCarriageReturn) {
          report_.Add(Trap::kLineFeedInQuotes, at,
                      "LF without CR inside quotes; the converter keeps it "
                      "in the value, and OutFile gets it inside that line: "
                      "give the file CR LF line ends");
        }
        break;
      case kCarriageReturn:
        cr_pending_ = true;
        cr_trap_ = Trap::kCarriageReturnInQuotes;
        cr_at_ = at;
        break;
      default:
        break;
    }
    ++field_.raw;
  }

  void Nul(const Position& at) {
    report_.Add(Trap::kNul, at,
                "NUL byte; the converter leaves it out of the field: check "
                "the file's encoding (text in UTF-16 has a NUL in every "
                "other byte)");
  }

  // A quote that moves the fields: one a line, the first, since the others
  // of that line follow from it.
  void QuoteTrap(Trap trap, const Position& at, const char* text) {
    if (at.line == quote_trap_line_) return;
    quote_trap_line_ = at.line;
    report_.Add(trap, at, text);
  }

  void FinishField() {
    switch (phase_) {
      case Phase::kPlain:
        field_.ends = Delimiter::kEndOfData;
        field_.delimiter = Here();
        break;
      case Phase::kQuoted:
        field_.ends = Delimiter::kEndOfData;
        field_.delimiter = Here();
        report_.Add(Trap::kUnclosedQuote, field_.start,
                    "double quote without a closing one; the converter "
                    "takes everything from here to the end of the input "
                    "into this field: close the quote");
        break;
      case Phase::kAfterQuote:
        // Text behind the quote, if any, begins the next field.
        field_.ends = Delimiter::kNextField;
        field_.delimiter = Here();
        after_quote_pending_ = true;
        break;
      case Phase::kAfterCr:
        // No LF behind the CR: it is alone, unless the input ends there.
        cr_pending_ = true;
        cr_trap_ = Trap::kCarriageReturnAlone;
        break;
      case Phase::kEnded:
        break;
      case Phase::kBetween:
        base::CheckInvariant(false, "a field the scan found no byte of");
    }
    phase_ = Phase::kBetween;
  }

  bool DrainBytes(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return false;
    bool data = false;
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned char b = bytes[i];
      if (b == kLineFeed) {
        ++line_;
        line_start_ = base_ + i + 1;
      } else if (b != kSpace && b != kTab && b != kSeparator && b != kCarriageReturn && b != kSentinel) {
        data = true;
      }
    }
    previous_ = bytes[size - 1];
    return data;
  }

  Report& report_;
  Progress& progress_;

  // The block the parser holds, and how far it is scanned.
  const unsigned char* block_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cursor_ = 0;
  std::uint64_t base_ = 0;  // the offset of the block's first byte
  bool draining_ = false;
  // Bit i of word k: byte 64 k + i of the block is '"', NUL, ',', CR or LF.
  alignas(converter::kChunkSize) std::uint64_t special_[kWords] = {};
  alignas(converter::kChunkSize) std::uint64_t quote_masks_[kWords] = {};

  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // the offset of the line's first byte
  int previous_ = -1;             // the byte before the scan's; -1 at first

  Phase phase_ = Phase::kBetween;
  FieldInfo field_;
  bool after_line_feed_ = false;  // plain: the byte before was a left-out LF
  bool leading_blanks_ = true;    // plain: only tabs and spaces so far
  bool quote_in_field_ = false;   // plain: a quote met
  bool cr_pending_ = false;
  Trap cr_trap_ = Trap::kCarriageReturnAlone;
  Position cr_at_;
  bool after_quote_pending_ = false;
  std::uint64_t quote_trap_line_ = 0;

  unsigned char first_[3] = {};
  std::size_t first_count_ = 0;
  bool mark_seen_ = false;
  std::uint64_t after_mark_ = 0;  // bytes behind the mark in its block
};

// The record copy's loop with the scan beside it: what a run would write,
// and the traps of the records.
class RecordCheck {
 public:
  RecordCheck(Report& report, InputScan& scan, TextInput& input)
      : report_(report), scan_(scan), input_(input) {}

  // Runs the check; returns the end of the summary (behind "the copy stops").
  std::string Run();

  std::uint64_t fields() const { return fields_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  [[gnu::always_inline]] std::string_view Read(TextInput& input);
  void Write(std::string_view field) {
    ++fields_;
    bytes_ += field.size() + 2;
  }
  std::string Failed(const base::Failure& failure);

  void TakeRecords();

  // The loop's steps, inline in it. At each record's start the
  // converter's fast path, counting, takes the whole records that hold
  // nothing to report (FastPath::Count); the field parser reads the rest,
  // the scan beside it.
  struct TakeCounted {
    RecordCheck& check;
    [[gnu::always_inline]] unsigned operator()() const {
      check.TakeRecords();
      return 0;
    }
  };
  struct ReadField {
    RecordCheck& check;
    [[gnu::always_inline]] std::string_view operator()(TextInput& input) const {
      return check.Read(input);
    }
  };
  struct WriteField {
    RecordCheck& check;
    [[gnu::always_inline]] void operator()(std::string_view field) const {
      check.Write(field);
    }
  };
  std::uint64_t BytesBehindMark();

  Report& report_;
  InputScan& scan_;
  TextInput& input_;
  converter::FastPath fast_path_;
  std::uint64_t reads_ = 0;
  std::uint64_t index_ = 0;  // of the next field read in its record
  bool line_ended_ = false;  // the field last read ended its line
  Position line_end_;        // where, then
  Position record_start_;
  std::uint64_t fields_ = 0;  // handed to be written
  std::uint64_t bytes_ = 0;   // of their lines
};

inline std::string_view RecordCheck::Read(TextInput& input) {
  const std::uint64_t index = index_;
  const std::string_view field = converter::ReadFieldView(input);
  const FieldInfo& info = scan_.FieldRead(input.BlockPosition());
  ++reads_;
  index_ = index == 2 ? 0 : index + 1;
  // (A record that runs over lines with LFs left out has its LF reported;
  // how its fields then fall follows from that.)
  if (index > 0 && line_ended_) [[unlikely]] {
    report_.Add(Trap::kShortLine, line_end_,
                "line ends after " + Counted(index, "field") +
                    " of a record; the converter takes the next field as "
                    "field " +
                    std::to_string(index + 1) +
                    " of this record, so every later field moves: give each "
                    "line three fields");
  }
  if (index == 0) record_start_ = info.start;
  if (index == 2 && info.ends == Delimiter::kComma && !info.runs_on) {
    report_.Add(Trap::kFourthField, scan_.Here(),
                "fourth field of a record; the converter takes it as the "
                "first field of the next record, so every later field "
                "moves, and a blank one stops the copy: give each line "
                "three fields");
  }
  if (info.raw == base::kMaxStringLength) {
    report_.Add(Trap::kLongestField, info.start,
                "field of 32767 bytes, the longest the converter takes; one "
                "byte more stops the run with \"Illegal function call\"");
  }
  line_ended_ = info.ends == Delimiter::kLineEnd && !info.runs_on;
  if (line_ended_) line_end_ = info.delimiter;
  return field;
}

void RecordCheck::TakeRecords() {
  if (!scan_.Settled(input_.BlockPosition())) return;
  const converter::FastCount taken = fast_path_.Count(input_);
  if (taken.records == 0) return;
  const std::uint64_t fields = std::uint64_t{taken.records} * 3;
  reads_ += fields;
  fields_ += fields;
  bytes_ += taken.bytes;
  // Behind a record's third field, its line ended.
  scan_.RecordsTaken(input_.BlockPosition(), taken.records, taken.quoted_lines);
  line_ended_ = true;
  line_end_ = scan_.field().delimiter;
}

std::uint64_t RecordCheck::BytesBehindMark() {
  // The input ends at the mark; what follows it in the file is read here,
  // only to be counted.
  std::uint64_t behind = scan_.after_mark();
  std::unique_ptr<unsigned char[]> room(new unsigned char[kBlockRoom]);
  for (;;) {
    std::size_t got = 0;
    if (input_.file_system().Read(input_.handle(), room.get(), kBlockRoom,
                                  &got) != platform::FileError::kNone ||
        got == 0) {
      return behind;
    }
    behind += got;
  }
}

std::string RecordCheck::Failed(const base::Failure& failure) {
  const std::uint64_t index = index_;
  const std::string text = base::FailureText(failure.number());
  const std::string stops = "stops with \"" + text + "\" (exit status 1)";
  Position at;
  if (failure.number() == base::kInputPastEndOfFile) {
    // Behind the last field: where the spaces before the end begin.
    Position spaces;
    if (reads_ != 0) {
      const FieldInfo& last = scan_.field();
      spaces = last.delimiter;
      if (last.ends == Delimiter::kComma) {
        ++spaces.offset;
        ++spaces.column;
      } else if (last.ends == Delimiter::kLineEnd) {
        ++spaces.offset;
        ++spaces.line;
        spaces.column = 1;
      }
    }
    scan_.ScanToFailure(input_.BlockPosition());
    if (index != 0) {
      at = record_start_;
      report_.Add(Trap::kShortLastRecord, at,
                  "last record of " + Counted(index, "field") +
                      "; the converter writes " +
                      (index == 1 ? "it" : "both") + ", then " + stops +
                      ": give it three fields (a comma at the end of the "
                      "line makes an empty one)",
                  true);
    } else {
      at = spaces;
      report_.Add(Trap::kRunFails, at,
                  reads_ == 0 ? "no field in the input; the converter " + stops
                              : "nothing but spaces behind the last record; "
                                "the converter " +
                                    stops + ": remove them",
                  true);
    }
  } else if (failure.number() == base::kIllegalFunctionCall) {
    scan_.ScanToFailure(input_.BlockPosition());
    at = scan_.FieldStart();
    report_.Add(Trap::kRunFails, at,
                "field longer than 32767 bytes; the converter " + stops +
                    ": split the field",
                true);
  } else {
    scan_.ScanToFailure(input_.BlockPosition());
    at = scan_.Here();
    report_.Add(Trap::kRunFails, at,
                "the input cannot be read on here; the converter " + stops,
                true);
  }
  return ": \"" + text + "\" at line " + std::to_string(at.line);
}

std::string RecordCheck::Run() {
  converter::CopyEnd end;
  try {
    end = converter::CopyFields(input_, TakeCounted{*this}, ReadField{*this},
                                WriteField{*this});
  } catch (const base::Failure& failure) {
    return Failed(failure);
  } catch (const std::bad_alloc&) {
    return Failed(base::Failure(base::kOutOfStringSpace, converter::kStringSpace));
  }
  switch (end) {
    case converter::CopyEnd::kBlankField: {
      const Position blank = scan_.field().start;
      if (scan_.Drain(input_)) {
        const std::uint64_t lines = scan_.LastLine() - blank.line + 1;
        report_.Add(Trap::kBlankFirstField, blank,
                    "blank first field before the end of the data; the copy "
                    "stops here, and the " +
                        Counted(lines, "line") + " (" +
                        Counted(scan_.End() - blank.offset, "byte") +
                        ") from here to the end stay unconverted: give the "
                        "record a first field, or remove the line");
      }
      return " at line " + std::to_string(blank.line) + ": a blank first field";
    }
    case converter::CopyEnd::kLoneField:
      report_.Add(Trap::kShortLastRecord, scan_.field().start,
                  "last record of 1 field; the converter reads it and writes "
                  "nothing of it, without a message: give it three fields");
      break;
    case converter::CopyEnd::kWholeRecord:
      break;
  }
  if (scan_.mark_seen()) {
    const std::uint64_t behind = BytesBehindMark();
    if (behind != 0) {
      report_.Add(Trap::kEndMark, scan_.Here(),
                  "end mark (0x1A); the converter ends the input here and "
                  "never reads the " +
                      Counted(behind, "byte") +
                      " behind it: remove the mark, or cut the file there");
    }
  }
  return ": the input ends";
}

void WriteUsage() {
#if defined(_WIN32)
  platform::WriteStdout("usage: VORMAKEL-CHECK.EXE InFile\r\n");
#else
  platform::WriteStdout("usage: vormakel-check InFile\n");
#endif
}

int Check(const base::String& typed) {
  const bool from_stdin = typed == "-";
  Report report(from_stdin ? "<stdin>" : platform::InCapitals(typed));
  TextInput* input = nullptr;
  std::uint64_t size = 0;
  try {
    if (from_stdin) {
      const platform::FileHandle handle = platform::DuplicateStandardInput();
      if (handle == platform::kNoHandle) {
        report.Write("nothing would be read: standard input is closed");
        return kNotRead;
      }
      input = &base::OpenFiles().Enter(
          converter::kInFileNumber,
          base::MakeFileEntry<TextInput>(
              converter::kOpenInput,
              base::OpenedHandle(platform::HostFileSystem(), handle, "-")));
    } else {
      // As the converter's command line: the probe first, then the opening.
      if (filelib::FileExists(typed) != -1) {
        report.Write(
            "nothing would be written; the converter cannot open it and "
            "ends with its missing-file message, \"File Not Found\" (exit "
            "status 2)");
        return kNotRead;
      }
      input = &converter::OpenForReading(platform::DefaultFileSystem(), typed,
                                         converter::kInFileNumber);
    }
  } catch (const base::Failure& failure) {
    report.Write(std::string("nothing would be written; the converter "
                             "cannot open it and stops with \"") +
                 base::FailureText(failure.number()) + "\" (exit status 1)");
    return kNotRead;
  }
  // (The text input knows the size of a regular file; only the progress
  // line asks for it.)
  if (input->Unread() > 0) size = static_cast<std::uint64_t>(input->Unread());
  Progress progress(report.name(), size);
  InputScan scan(report, progress);
  input->Tap(&scan);
  RecordCheck records(report, scan, *input);
  std::string end;
  try {
    end = records.Run();
  } catch (const base::BreakRequest&) {
    input->Tap(nullptr);
    platform::ClearBreak();
    progress.Clear();
    report.Write("the check was broken off at line " +
                 std::to_string(scan.Here().line));
    return kNotRead;
  }
  input->Tap(nullptr);
  progress.Clear();
  // A record is counted when a field of it is written.
  const std::uint64_t records_written = (records.fields() + 2) / 3;
  report.Write(Counted(records_written, "record") + ", " +
               Counted(records.fields(), "field") + " (" +
               Counted(records.bytes(), "byte") +
               ") would be written; the copy stops" + end);
  return report.Empty() ? kNoTrap : kTrapFound;
}

}  // namespace

int CheckCommandLine() {
  int status = kNotRead;
  try {
    base::CheckBreak();
    // InFile as the converter takes it: the first word of the command text.
    const base::String typed =
        converter::CommandTextAsTyped(platform::CommandTail());
    stringlib::WordList words(3);
    stringlib::SplitWords(typed, words);
    if (words[0].empty()) {
      WriteUsage();
    } else {
      status = Check(words[0]);
    }
  } catch (const base::BreakRequest&) {
    platform::ClearBreak();
  } catch (const std::bad_alloc&) {
    platform::WriteStdout("vormakel-check: out of memory\n");
  }
  try {
    base::OpenFiles().CloseAll();
  } catch (...) {
    // A close that fails changes nothing of what was found.
  }
  return status;
}

}  // namespace vormakel::check
