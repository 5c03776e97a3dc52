// The record copy's fast path: runs of records in the common forms, taken a
// chunk of 64 bytes at a time and written as lines straight into the
// output's buffer. Everything else is left to the field parser, which stays
// the one statement of the field rules (field_parser.h).
#ifndef CONVERTER_FAST_PATH_H_
#define CONVERTER_FAST_PATH_H_

#include <cstddef>

namespace vormakel::converter {

class TextInput;
class TextOutput;

/// The blank of the record copy's test of a record's first field: a first
/// field that holds nothing else ends the copy.
inline constexpr char kBlank = ' ';

/// The input and output of one fast run, as the kernel sees them.
struct FastRun {
  /// The input's block, aligned to kChunkSize, with a chunk of room behind
  /// its end of data `end`.
  const unsigned char* bytes;
  /// In: a record's start. Out: where the field parser goes on, behind the
  /// last field taken.
  std::size_t pos;
  std::size_t end;
  /// The output's buffer; `fill` bytes of it are taken, and no byte from
  /// `limit` on may be stored.
  char* out;
  std::size_t fill;
  std::size_t limit;
  /// Out: how many fields of the record at `pos` were written (0 to 2).
  unsigned fields;
  /// Out, counted (FastPath::Count): how many records were taken, and the
  /// line ends inside their quotes.
  std::size_t records;
  std::size_t quoted_lines;
};

/// What FastPath::Count() took: whole records, each ended by the line end
/// of its third field.
struct FastCount {
  std::size_t records = 0;
  std::size_t quoted_lines = 0;  // CR LFs inside their quotes
  std::size_t bytes = 0;  // of their lines, as they would be written
};

/// Friend of the input's buffer and of the output, for the fast path alone.
struct FastPathAccess;

/// The fast path of one copy: the kernel of the byte classification that
/// runs here, and how long to wait after runs that took nothing.
class FastPath {
 public:
  FastPath();

  /// From a record's start: copies the records in the common forms that lie
  /// whole in the input's block, lines stored in the output's buffer as far
  /// as it has room, and stops at the last whole field before anything
  /// else (any other form, the block's last byte, a break request, a value
  /// near the longest string). Returns how many fields of the record it
  /// stops in it wrote, 0 to 2; the field parser takes the rest of that
  /// record. Never reads a block, writes a file or raises.
  unsigned Copy(TextInput& input, TextOutput& output) {
    if (wait_ != 0) {
      --wait_;
      return 0;
    }
    return Run(input, output);
  }

  /// For vormakel-check, from a record's start: takes what Copy() would,
  /// but only whole records whose fields end with a comma, a comma and a
  /// CR LF (and that hold no CR or LF alone inside quotes), and stores
  /// nothing: says how many and the bytes of their lines. The input goes
  /// on behind the last record taken.
  FastCount Count(TextInput& input) {
    if (wait_ != 0) {
      --wait_;
      return {};
    }
    return RunCount(input);
  }

 private:
  unsigned Run(TextInput& input, TextOutput& output);
  FastCount RunCount(TextInput& input);
  // After a run that moved from `pos` to `taken`: the wait before the next.
  void Waits(std::size_t pos, std::size_t taken);

  void (*copy_run_)(FastRun& run);
  void (*count_run_)(FastRun& run);
  // Records left to the field parser before the next try, and how many
  // tries in a row took nothing.
  unsigned wait_ = 0;
  unsigned misses_ = 0;
};

}  // namespace vormakel::converter

#endif  // CONVERTER_FAST_PATH_H_
