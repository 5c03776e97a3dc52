// vormakel-check's report: the diagnostics of the traps found, in the form
// compilers use (NAME:LINE:COLUMN: warning: ...), the first ten of each
// kind, then how many there were, then the summary.
#ifndef CHECK_REPORT_H_
#define CHECK_REPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vormakel::check {

/// A byte of the input: its offset from the start, and its line and column
/// (both from 1; a line ends at every LF, a column counts bytes).
struct Position {
  std::uint64_t offset = 0;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

/// The kinds of trap, each with the name that the count of its kind shows.
#define VORMAKEL_TRAPS(X)                                          \
  X(kByteOrderMark, "byte-order mark")                             \
  X(kLineFeedInField, "LF without CR")                             \
  X(kLineFeedInQuotes, "LF without CR inside quotes")              \
  X(kCarriageReturnAlone, "CR without LF")                         \
  X(kCarriageReturnInQuotes, "CR without LF inside quotes")        \
  X(kNul, "NUL byte")                                              \
  X(kQuoteInPlainField, "quote inside a plain field")              \
  X(kDoubledQuote, "doubled quote")                                \
  X(kTextAfterQuote, "text after a closing quote")                 \
  X(kUnclosedQuote, "quote without a closing one")                 \
  X(kFourthField, "record of more than three fields")              \
  X(kShortLine, "line of fewer than three fields")                 \
  X(kBlankFirstField, "blank first field before the end of data")  \
  X(kShortLastRecord, "last record of fewer than three fields")    \
  X(kEndMark, "end mark before the end")                           \
  X(kLongestField, "field at the length limit")                    \
  X(kRunFails, "failure report")

enum class Trap : std::uint8_t {
#define VORMAKEL_TRAP_KIND(name, text) name,
  VORMAKEL_TRAPS(VORMAKEL_TRAP_KIND)
#undef VORMAKEL_TRAP_KIND
};

inline constexpr std::size_t kTrapKinds = 0
#define VORMAKEL_TRAP_COUNT(name, text) +1
    VORMAKEL_TRAPS(VORMAKEL_TRAP_COUNT)
#undef VORMAKEL_TRAP_COUNT
    ;

/// The diagnostics of one input. Keeps the first kShown of each kind and
/// counts the others, so that its memory does not grow with the input.
class Report {
 public:
  static constexpr std::size_t kShown = 10;

  /// `name`: the input's name as the diagnostics begin with it.
  explicit Report(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  /// Adds a trap at `at`: `text` is its sentence. `error`: a run ends with
  /// a failure report there; any other trap is a warning.
  void Add(Trap trap, const Position& at, std::string text,
           bool error = false);

  /// True when no trap was added.
  bool Empty() const;

  /// Writes to standard output the diagnostics kept, in the order of the
  /// input, a note for each kind with more than were kept, and then the
  /// summary line `summary`, which follows the name. Lines end with LF (CR
  /// LF on Windows).
  void Write(std::string_view summary) const;

 private:
  struct Entry {
    Position at;
    Trap trap;
    bool error;
    std::string text;
  };

  std::string name_;
  std::vector<Entry> entries_;
  std::array<std::uint64_t, kTrapKinds> counts_{};
};

/// "1 field", "3 fields": the count and the noun, its plural with an s.
std::string Counted(std::uint64_t count, std::string_view noun);

}  // namespace vormakel::check

#endif  // CHECK_REPORT_H_
