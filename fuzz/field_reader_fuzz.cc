// Fuzzes the field reader with arbitrary inputs, each read twice: as a
// regular file, in large blocks, and through a FIFO whose writer hands the
// bytes over in chunks of odd sizes, so that the reader meets the ends of
// its blocks everywhere in the fields.
//
// Properties: every field, the end of the input and every failure are those
// of a plain model that reads the bytes one at a time from memory; no field
// is longer than a string may be, none holds an end mark or a NUL, the
// at-end state never goes back once reached, and the only failures are
// "Input past end of file" (after which the input is at its end) and
// "Illegal function call" (a field too long). The record copy of the input,
// from a file and from a pipe, ends the same with every kernel's fast path
// as with the field parser alone (the same failure at the same step, the
// same OutFile); and each kernel's counted run (vormakel-check's) takes
// whole records that its copying run takes the same way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/file_table.h"
#include "converter/text_bytes.h"
#include "converter/fast_path_testing.h"
#include "converter/text_input.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/fifo_feed.h"
#include "testsupport/temp_dir.h"

namespace {

using vormakel::converter::kCarriageReturn;
using vormakel::converter::kEndMark;
using vormakel::converter::kLineFeed;
using vormakel::converter::kQuote;
using vormakel::converter::kSentinel;
using vormakel::converter::kSeparator;
using vormakel::converter::kSpace;
using vormakel::converter::kTab;

// The reading rules, one byte at a time, over the whole input in memory, in
// the bytes that converter/text_bytes.h names.
class Model {
 public:
  Model(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {
    // A file's input ends at its first end mark.
    bytes_ = bytes_.substr(0, bytes_.find(kEndMark));
  }

  bool AtEnd() const { return pos_ == bytes_.size(); }

  // The next field, or nothing with the failure number in `*failure`.
  std::optional<std::string> Field(vormakel::base::FailureNumber* failure) {
    while (Peek() == kSpace) ++pos_;
    if (AtEnd()) {
      *failure = vormakel::base::kInputPastEndOfFile;
      return std::nullopt;
    }
    std::string raw;
    if (Peek() == kQuote) {
      ++pos_;
      while (!AtEnd() && Peek() != kQuote) {
        const char byte = bytes_[pos_++];
        if (byte == kSentinel) continue;
        if (raw.size() == vormakel::base::kMaxStringLength - 1) return TooLong(failure);
        raw.push_back(byte);
      }
      if (AtEnd()) return raw;
      ++pos_;  // the closing quote
      while (Peek() == kSpace) ++pos_;
      if (Peek() == kSeparator) {
        ++pos_;
      } else if (Peek() == kCarriageReturn) {
        ++pos_;
        if (Peek() == kLineFeed) ++pos_;
      }
      return raw;
    }
    bool after_line_feed = false;
    while (!AtEnd()) {
      const char byte = bytes_[pos_++];
      if (byte == kSeparator) break;
      if (byte == kCarriageReturn && !after_line_feed) {
        if (Peek() == kLineFeed) ++pos_;
        break;
      }
      after_line_feed = byte == kLineFeed;
      if (byte == kCarriageReturn || byte == kLineFeed || byte == kSentinel) continue;
      if (raw.size() == vormakel::base::kMaxStringLength) return TooLong(failure);
      raw.push_back(byte);
    }
    return ValueOf(raw);
  }

 private:
  int Peek() const { return AtEnd() ? -1 : bytes_[pos_]; }

  static std::optional<std::string> TooLong(
      vormakel::base::FailureNumber* failure) {
    *failure = vormakel::base::kIllegalFunctionCall;
    return std::nullopt;
  }

  // Leading spaces and tabs go; then a quote starts a value that ends at
  // the next quote, and otherwise the trailing spaces go.
  static std::string ValueOf(const std::string& raw) {
    constexpr char kBlanks[] = {kSpace, kTab};
    const std::size_t first =
        raw.find_first_not_of(std::string_view(kBlanks, sizeof kBlanks));
    if (first == std::string::npos) return {};
    if (raw[first] == kQuote) {
      const std::string quoted = raw.substr(first + 1);
      return quoted.substr(0, quoted.find(kQuote));
    }
    return raw.substr(first, raw.find_last_not_of(kSpace) + 1 - first);
  }

  std::string bytes_;
  std::size_t pos_ = 0;
};

// Reads the input under `name` field by field beside the model.
void CheckFields(const char* name, const std::uint8_t* data, std::size_t size) {
  vormakel::converter::TextInput& input = vormakel::converter::OpenForReading(
      vormakel::platform::HostFileSystem(), name, 1);
  Model model(data, size);
  bool ended = false;
  try {
    // Every field consumes at least one byte, so the loop is bounded.
    for (std::size_t fields = 0; fields <= size + 1; ++fields) {
      const bool at_end = vormakel::converter::AtEnd(input);
      FUZZ_CHECK(at_end == model.AtEnd());
      FUZZ_CHECK(!ended || at_end);
      ended = at_end;
      vormakel::base::FailureNumber expected_failure{};
      const std::optional<std::string> expected = model.Field(&expected_failure);
      try {
        const std::string_view field = vormakel::converter::ReadFieldView(input);
        // The end test may read the next block; the view stays valid.
        vormakel::converter::AtEnd(input);
        FUZZ_CHECK(expected && field == *expected);
        FUZZ_CHECK(!ended);
        FUZZ_CHECK(field.size() <= vormakel::base::kMaxStringLength);
        FUZZ_CHECK(field.find(kEndMark) == std::string_view::npos);
        FUZZ_CHECK(field.find(kSentinel) == std::string_view::npos);
      } catch (const vormakel::base::Failure& failure) {
        FUZZ_CHECK(!expected && failure.number() == expected_failure);
        throw;
      }
    }
    FUZZ_CHECK(false);  // more fields than bytes
  } catch (const vormakel::base::Failure& failure) {
    if (failure.number() == vormakel::base::kInputPastEndOfFile) {
      FUZZ_CHECK(vormakel::converter::AtEnd(input));
      bool failed_again = false;
      try {
        vormakel::converter::ReadFieldView(input);
      } catch (const vormakel::base::Failure& again) {
        failed_again = again.number() == vormakel::base::kInputPastEndOfFile;
      }
      FUZZ_CHECK(failed_again);
    } else {
      FUZZ_CHECK(failure.number() == vormakel::base::kIllegalFunctionCall);
    }
  }
  vormakel::base::OpenFiles().CloseAll();
}

// The sizes of the chunks that the FIFO's writer hands over, in turn: single
// bytes, odd sizes and sizes about the reader's 512-byte blocks.
const std::vector<std::size_t> kChunks = {1, 511, 3, 512, 2, 1000, 7, 513, 64};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vormakel::fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  vormakel::testsupport::WriteBytes(
      "IN", std::string(reinterpret_cast<const char*>(data), size));
  CheckFields("IN", data, size);
  // The first byte picks where in the turn of chunk sizes the writer begins.
  std::vector<std::size_t> chunks = kChunks;
  if (size > 0) {
    std::rotate(chunks.begin(), chunks.begin() + data[0] % chunks.size(),
                chunks.end());
  }
  {
    vormakel::testsupport::FifoFeed feed("IN.FIFO",
                               std::string(reinterpret_cast<const char*>(data), size),
                               chunks);
    CheckFields("IN.FIFO", data, size);
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  using Kind = vormakel::testsupport::FakeFileSystem::Kind;
  FUZZ_CHECK(vormakel::converter::fast_path_testing::FastPathDisagreement(bytes)
                 .empty());
  FUZZ_CHECK(vormakel::converter::fast_path_testing::FastPathDisagreement(
                 bytes, Kind::kStream)
                 .empty());
  FUZZ_CHECK(vormakel::converter::fast_path_testing::CountDisagreement(bytes).empty());
  return 0;
}
