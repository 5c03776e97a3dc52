// The fast path's kernel, written once over the chunk type of the byte
// classification (stop_scan_kernel.h); each kernel file instantiates it
// with its own. Included by those files only.
//
// Each chunk of 64 bytes is taken as bitmasks, one bit a byte, and the
// structure of its fields comes from bit operations on them, with no branch
// on the bytes:
//   - the bytes inside quotes are the prefix XOR of the quotes, carried from
//     chunk to chunk;
//   - a field ends at a comma outside quotes or at the LF of a CR LF
//     outside quotes; the next one starts behind it;
//   - a value starts at its field's first byte that is not a space (the add
//     of the field's start bit to the run of spaces there carries to the
//     byte behind the run), or behind that byte when it is a quote; it ends
//     at its closing quote, or at the comma or CR that ends a plain field;
//   - every byte where a form begins that the fast path does not take is
//     marked, and the fields are taken only up to the first mark.
// Then the fields up to the first mark are written a line each, straight
// into the output's buffer: packed, a chunk at a time, where the chunk type
// can (StoreLines), else by a loop over the bits of their ends.
//
// The forms taken, each field as the field parser would read it:
//   [spaces] plain   (no quote, NUL, end mark, tab, lone CR or LF in it,
//                     no space before its end)
//   [spaces] "value" (no NUL or end mark in the value; a comma or CR LF
//                     directly behind the closing quote)
// each ended by a comma or a CR LF, and a record's first field neither empty
// nor beginning with kBlank (it might be blank). Anything else is marked,
// and so is the block's last byte, so that a byte is always left behind the
// last field taken (the end test behind a record's first or third field
// answers false then, without a read).
//
// The count mode (CountRun, for vormakel-check) runs the same steps and
// stores nothing: it adds up the lines' bytes, and takes only whole records
// whose three fields end with a comma, a comma and a CR LF.
// It marks as well every line end that ends a record's first or second
// field, every comma that ends its third, and a CR or LF alone inside
// quotes, so that the check's own scan meets every one of them (the pass
// over whole chunks inside quotes stops before one), and counts the line
// ends inside quotes of the records it takes.
#ifndef CONVERTER_FAST_PATH_KERNEL_H_
#define CONVERTER_FAST_PATH_KERNEL_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_string.h"
#include "converter/fast_path.h"
#include "converter/stop_scan.h"
#include "converter/stop_scan_kernel.h"
#include "converter/text_bytes.h"
#include "platform/break_flag.h"

namespace vormakel::converter::stop_scan {

/// Bit i set when an odd number of the bits 0 to i of `bits` are: with the
/// chunk type's carry-less multiply where it has one, else in six steps.
template <class Chunk>
std::uint64_t PrefixXor(std::uint64_t bits) {
  if constexpr (requires { Chunk::PrefixXor(bits); }) {
    return Chunk::PrefixXor(bits);
  } else {
    for (unsigned shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
    return bits;
  }
}

/// All bits set when the last bit of `bits` is (what a chunk hands on of a
/// state that its last byte is in).
inline std::uint64_t AllIfLast(std::uint64_t bits) { return 0 - (bits >> 63); }

/// How many bytes of a value a line's first copy moves, whatever its size:
/// the room asked of the output's buffer holds it, and the block has a
/// chunk of room behind its end of data.
inline constexpr std::size_t kFastCopySize = 32;
static_assert(kFastCopySize <= kChunkSize);

/// The longest value the fast path takes: a quoted value may be one byte
/// shorter than a string (its raw text holds the opening quote), and the
/// field parser fails a longer one.
inline constexpr std::size_t kMaxFastValue = base::kMaxStringLength - 1;

/// The fields of a record.
inline constexpr unsigned kFieldsPerRecord = 3;
/// Bit k set for every k that is a multiple of kFieldsPerRecord.
inline constexpr std::uint64_t kEveryRecord = [] {
  std::uint64_t bits = 0;
  for (unsigned k = 0; k < 64; k += kFieldsPerRecord) bits |= std::uint64_t{1} << k;
  return bits;
}();

/// The bytes that the lines of a chunk's bits take: a byte for each bit of
/// `keep`, a line end for each bit of `line_ends`.
inline std::size_t LinesSize(std::uint64_t keep, std::uint64_t line_ends) {
  return static_cast<std::size_t>(std::popcount(keep)) +
         std::size_t{kLineEndSize} * static_cast<std::size_t>(std::popcount(line_ends));
}

/// Whether the chunk type stores a chunk's lines packed, all at once:
///   std::size_t StoreLines(char* to, std::uint64_t keep,
///                          std::uint64_t line_ends) const;
/// stores in order each byte whose bit is set in `keep` and a line end for
/// each bit of `line_ends`, writing at most 2 * kChunkSize bytes from `to`,
/// and returns how many it stored; and
///   static std::uint64_t Deposit(std::uint64_t bits, std::uint64_t mask);
/// puts the low bits of `bits` in order at the set bits of `mask` (pdep).
template <class Chunk>
inline constexpr bool kStoresLines =
    requires(const Chunk& chunk, char* to, std::uint64_t bits) {
      chunk.StoreLines(to, bits, bits);
      Chunk::Deposit(bits, bits);
    };

/// The fast path's run: copies, or counts when `kCount` (see above).
template <class Chunk, bool kCount>
void Run(FastRun& run) {
  using std::uint64_t;
  constexpr bool kPacked = kStoresLines<Chunk>;
  const unsigned char* const bytes = run.bytes;
  const std::size_t pos = run.pos;
  // The block's last byte is taken as a form of its own, so that a byte is
  // always left behind the fields taken.
  if (pos + 1 >= run.end) return;
  const std::size_t last = run.end - 1;
  char* const out = run.out;
  const std::size_t limit = run.limit;
  std::size_t fill = run.fill;

  // Where the run stops: behind the last field taken.
  std::size_t taken_pos = pos;
  std::size_t taken_fill = fill;
  unsigned taken_fields = 0;
  // Counted: the whole records taken, and the LFs inside quotes before
  // their end; all the LFs inside quotes so far.
  std::size_t taken_records = 0, taken_quoted_lines = 0, quoted_lines = 0;
  uint64_t quoted_cr_carry = 0;
  unsigned fields = 0;  // of the record being copied

  // What each chunk hands to the next: whether it ends inside quotes, and
  // the bits of its last byte that tell the next chunk's first.
  uint64_t inside_quotes = 0;  // all bits set when it does
  uint64_t cr_carry = 0, close_carry = 0, space_carry = 0, end_carry = 0;
  uint64_t quoted_carry = 0;
  bool run_carry = false;  // a run of spaces at a field's start goes on
  // A value begun (its first byte) or ended in a chunk before, whose field
  // ends later.
  bool has_start = false, has_end = false;
  std::size_t start = 0, value_end = 0;
  // For lines stored packed: all bits set when the chunk before ends inside
  // a value.
  uint64_t inside_value = 0;

  // The room a chunk's lines need in the output, beside the bytes of the
  // values under way when they are stored at their ends: each line needs
  // at least one byte of its own, its end. (Packed, the lines of each chunk
  // are stored as it is taken, a value under way included.)
  constexpr std::size_t room =
      kCount    ? 0
      : kPacked ? kChunkSize * kLineEndSize
                : kChunkSize * kLineEndSize + kFastCopySize;

  // The first chunk counts from the record's start.
  uint64_t from = ~uint64_t{0} << (pos % kChunkSize);
  uint64_t entry = uint64_t{1} << (pos % kChunkSize);
  for (std::size_t base = pos - pos % kChunkSize;; base += kChunkSize) {
    // The chunks inside a quoted value begun before them that hold no
    // quote or NUL (nor the block's last byte) belong to the value whole,
    // and hand on only that the next one starts inside it too: the other
    // carries are of bytes outside quotes, and are 0 behind a chunk that
    // ends inside them. They are passed over as far as the value may grow
    // and its lines fit, as the field parser passes over them
    // (QuoteStops). An end mark among them is an ordinary byte of the
    // value there too: the text input cuts a block at its first end mark,
    // except from a character device, which takes end marks as ordinary
    // bytes.
    // (The tests are taken together, in one branch that is seldom taken:
    // that a chunk ends inside quotes is as likely as not in short fields,
    // so the pass begins only when the value has filled a whole chunk.)
    if ((inside_quotes != 0) & (quoted_carry == 0) & (base - start >= kChunkSize) &
        (fill + room <= limit)) {
      std::size_t pass_end = std::min(last, start + kMaxFastValue);
      if constexpr (kPacked) {
        pass_end = std::min(pass_end, base + (limit - room - fill) / kChunkSize * kChunkSize);
      } else {
        pass_end = std::min(pass_end, start + (limit - room - fill));
      }
      while (base + kChunkSize <= pass_end) {
        const Chunk passed(bytes + base);
        if (passed.Holds(QuoteStops{})) break;
        if constexpr (kCount) {
          // A CR or LF alone is looked at bit by bit, below.
          const uint64_t cr_in = passed.Find(ByteSet<kCarriageReturn>{});
          const uint64_t lf_in = passed.Find(ByteSet<kLineFeed>{});
          if (((cr_in << 1 | quoted_cr_carry) ^ lf_in) != 0) break;
          quoted_cr_carry = cr_in >> 63;
          quoted_lines += static_cast<std::size_t>(std::popcount(lf_in));
        }
        if constexpr (kPacked) {
          if constexpr (!kCount) std::memcpy(out + fill, bytes + base, kChunkSize);
          fill += kChunkSize;
        }
        base += kChunkSize;
      }
    }
    // A break is acted on by the field parser, at its next step.
    if (platform::BreakPending()) break;
    // The bytes of the values that may end in this chunk.
    const std::size_t first = has_start ? start : base;
    const std::size_t values = base + kChunkSize - first;
    if (values > kMaxFastValue) break;
    if (fill + room + (kPacked ? 0 : values) > limit) break;

    const Chunk chunk(bytes + base);
    const uint64_t quote = chunk.Find(ByteSet<kQuote>{}) & from;
    const uint64_t comma = chunk.Find(ByteSet<kSeparator>{}) & from;
    const uint64_t cr = chunk.Find(ByteSet<kCarriageReturn>{}) & from;
    const uint64_t lf = chunk.Find(ByteSet<kLineFeed>{}) & from;
    const uint64_t space = chunk.Find(ByteSet<kSpace>{}) & from;
    const uint64_t tab = chunk.Find(ByteSet<kTab>{}) & from;
    const uint64_t never = chunk.Find(ByteSet<kSentinel, kEndMark>{}) & from;

    const uint64_t inside = PrefixXor<Chunk>(quote) ^ inside_quotes;
    inside_quotes = AllIfLast(inside);
    const uint64_t outside = ~inside;
    const uint64_t opening = quote & inside;
    const uint64_t closing = quote & outside;
    const uint64_t comma_out = comma & outside;
    const uint64_t cr_out = cr & outside;
    const uint64_t lf_out = lf & outside;
    const uint64_t after_cr = cr_out << 1 | cr_carry;
    cr_carry = cr_out >> 63;
    // The last byte of each field, and the first of the next.
    const uint64_t line_end = lf_out & after_cr;
    const uint64_t field_end = comma_out | line_end;
    const uint64_t field_start = field_end << 1 | end_carry | entry;
    end_carry = field_end >> 63;
    // The first byte that is not a space from each field's start.
    uint64_t sum;
    bool carry = __builtin_add_overflow(space, field_start, &sum);
    carry |= __builtin_add_overflow(sum, uint64_t{run_carry}, &sum);
    run_carry = carry;
    const uint64_t value_at = sum & ~space;

    const uint64_t after_close = closing << 1 | close_carry;
    close_carry = closing >> 63;
    const uint64_t space_out = space & outside;
    const uint64_t after_space = space_out << 1 | space_carry;
    space_carry = space_out >> 63;
    // Where a form begins that is not taken: a NUL or end mark anywhere; a
    // tab outside quotes; a CR outside quotes without an LF behind it, and
    // an LF outside quotes without a CR before it; a quote that opens
    // anywhere but at a value's start; a closing quote without a comma or
    // CR directly behind it; a space directly before a plain field's end.
    uint64_t odd = never | (tab & outside) | (after_cr ^ lf_out) |
                   (opening & ~value_at) | (after_close & ~(comma_out | cr_out)) |
                   (after_space & (comma_out | cr_out));
    // Counted, a CR or LF alone inside quotes is marked too (a CR at the
    // byte behind it).
    const std::size_t quoted_lines_before = quoted_lines;
    uint64_t quoted_lf = 0;
    if constexpr (kCount) {
      const uint64_t quoted_cr = cr & inside;
      quoted_lf = lf & inside;
      odd |= (quoted_cr << 1 | quoted_cr_carry) ^ quoted_lf;
      quoted_cr_carry = quoted_cr >> 63;
      quoted_lines += static_cast<std::size_t>(std::popcount(quoted_lf));
    }
    if (base + kChunkSize > last) odd |= ~uint64_t{0} << (last - base);

    const uint64_t quoted_at = value_at & quote;
    uint64_t starts = (value_at & ~quote) | quoted_at << 1 | quoted_carry;
    quoted_carry = quoted_at >> 63;
    uint64_t ends = closing | ((comma_out | cr_out) & ~after_close);
    // Counted, the fields that end a record's line: a record's k-th field
    // among the chunk's is its third when fields + k + 1 is a multiple of
    // kFieldsPerRecord. Every other field end that is a line end, and
    // every third field's that is not, is marked. (Without the pdep, each
    // field's end is looked at where it is taken, below.)
    uint64_t record_ends = 0;
    if constexpr (kCount && kPacked) {
      record_ends = Chunk::Deposit(kEveryRecord << (kFieldsPerRecord - 1 - fields),
                                   field_end);
      odd |= record_ends ^ line_end;
    }
    odd &= from;
    // The fields whose last byte lies before the first mark.
    uint64_t taken = field_end & (odd - 1) & ~odd;
    from = ~uint64_t{0};
    entry = 0;

    if constexpr (kPacked) {
      // The record's first fields among the chunk's: its k-th field is one
      // when fields + k is a multiple of kFieldsPerRecord. That field's
      // value start is the chunk's k-th, or its (k - 1)-th when the chunk's
      // first field started before it (and was looked at there); one that
      // may be blank (empty, or beginning with a space) stops the run
      // before its field.
      static_assert(kBlank == kSpace, "the values that may be blank are "
                    "found with the spaces' bitmask");
      const unsigned phase = (kFieldsPerRecord - fields) % kFieldsPerRecord;
      const uint64_t blank = starts & (ends | space);
      const uint64_t blank_first =
          Chunk::Deposit((kEveryRecord << phase) >> has_start, starts) & blank;
      taken &= (blank_first - 1) & ~blank_first;
      const bool stops = (odd | blank_first) != 0;
      // The bytes of the values, from each start to its end (an empty
      // value's start and end are one bit, and cancel).
      const uint64_t in_value = PrefixXor<Chunk>(starts ^ ends) ^ inside_value;
      inside_value = AllIfLast(in_value);
      // Up to the last byte of the last field taken; where the run stops,
      // nothing behind it is stored.
      const uint64_t upto = taken == 0 ? 0 : ~uint64_t{0} >> std::countl_zero(taken);
      const uint64_t stored = stops ? upto : ~uint64_t{0};
      const uint64_t keep = in_value & stored;
      const uint64_t line_ends = ends & stored;
      const std::size_t before = fill;
      if constexpr (kCount) {
        fill += LinesSize(keep, line_ends);
        // Up to the end of the last whole record taken.
        const uint64_t records = record_ends & taken;
        if (records != 0) {
          const uint64_t through = ~uint64_t{0} >> std::countl_zero(records);
          taken_pos = base + kChunkSize - std::countl_zero(records);
          taken_fill = before + LinesSize(keep & through, line_ends & through);
          taken_records += static_cast<std::size_t>(std::popcount(records));
          taken_quoted_lines =
              quoted_lines_before + static_cast<std::size_t>(std::popcount(quoted_lf & through));
        }
        fields = (fields + std::popcount(taken)) % kFieldsPerRecord;
      } else {
        fill += chunk.StoreLines(out + fill, keep, line_ends);
        if (taken != 0) {
          taken_pos = base + kChunkSize - std::countl_zero(taken);
          taken_fill = before + LinesSize(keep & upto, line_ends & upto);
          fields = (fields + std::popcount(taken)) % kFieldsPerRecord;
          taken_fields = fields;
        }
      }
      if (stops) break;
      // At most one value is under way behind the chunk's last field end.
      const uint64_t later =
          field_end == 0 ? ~uint64_t{0} : ~(~uint64_t{0} >> std::countl_zero(field_end));
      // (Without branches: whether a value is under way is as likely as
      // not.)
      const uint64_t new_start = starts & later;
      start = new_start != 0 ? base + static_cast<std::size_t>(std::countr_zero(new_start))
                             : start;
      has_start = new_start != 0 || (has_start && field_end == 0);
      continue;
    }

    // The next position of a kind: the one carried over from the chunk
    // before, if any, else the lowest bit of the chunk's own mask (cleared).
    const auto next_of = [base](bool& carried, std::size_t at,
                                uint64_t& mask) -> std::size_t {
      if (carried) {
        carried = false;
        return at;
      }
      const std::size_t own = base + LowestBit(mask);
      mask &= mask - 1;
      return own;
    };
    while (taken != 0) {
      const std::size_t value_start = next_of(has_start, start, starts);
      const std::size_t value_stop = next_of(has_end, value_end, ends);
      const std::size_t next = base + LowestBit(taken) + 1;
      taken &= taken - 1;
      const std::size_t size = value_stop - value_start;
      // A record's first field that may be blank is left to the record
      // copy's own test.
      if (fields == 0 && (size == 0 || bytes[value_start] == kBlank)) {
        goto stop;
      }
      if constexpr (kCount) {
        // A record's third field ends its line, and no other field does.
        const bool third = fields + 1 == kFieldsPerRecord;
        if ((bytes[next - 1] == kLineFeed) != third) goto stop;
        fill += size + kLineEndSize;
        fields = third ? 0 : fields + 1;
        if (third) {
          taken_pos = next;
          taken_fill = fill;
          ++taken_records;
          const uint64_t through =
              next - base == kChunkSize ? ~uint64_t{0} : (uint64_t{1} << (next - base)) - 1;
          taken_quoted_lines =
              quoted_lines_before + static_cast<std::size_t>(std::popcount(quoted_lf & through));
        }
        continue;
      }
      char* const to = out + fill;
      std::memcpy(to, bytes + value_start, kFastCopySize);
      if (size > kFastCopySize) [[unlikely]] {
        std::memcpy(to + kFastCopySize, bytes + value_start + kFastCopySize,
                    size - kFastCopySize);
      }
      std::memcpy(to + size, kLineEnd, kLineEndSize);
      fill += size + kLineEndSize;
      fields = fields + 1 == kFieldsPerRecord ? 0 : fields + 1;
      taken_pos = next;
      taken_fill = fill;
      taken_fields = fields;
    }
    if (odd != 0) break;
    // At most one value is under way behind the last field end. (Without
    // a branch: that one is, is as likely as not.)
    start = starts != 0 ? base + static_cast<std::size_t>(std::countr_zero(starts)) : start;
    has_start = has_start || starts != 0;
    if (ends != 0) {
      value_end = base + LowestBit(ends);
      has_end = true;
    }
  }
stop:
  run.pos = taken_pos;
  run.fill = taken_fill;
  run.fields = taken_fields;
  run.records = taken_records;
  run.quoted_lines = taken_quoted_lines;
}

template <class Chunk>
void CopyRun(FastRun& run) {
  Run<Chunk, false>(run);
}

template <class Chunk>
void CountRun(FastRun& run) {
  Run<Chunk, true>(run);
}

}  // namespace vormakel::converter::stop_scan

#endif  // CONVERTER_FAST_PATH_KERNEL_H_
