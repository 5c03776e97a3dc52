// Text files opened for reading, read one comma-separated field at a time.
#include "converter/text_input.h"

#include <cstring>
#include <memory>
#include <utility>

#include "base/failure.h"
#include "base/file_failures.h"
#include "base/file_open.h"
#include "converter/places.h"
#include "converter/stop_scan.h"

namespace converter {

namespace {

constexpr int kEnd = -1;

constexpr std::size_t kRawLimit = base::kMaxStringLength;
// A quoted field's raw text holds its opening quote before the value, so
// the value itself may hold one byte less.
constexpr std::size_t kQuotedLimit = base::kMaxStringLength - 1;

// Appends a byte to the raw text of a field. The raw text is a string, and
// may hold up to the 32,767 bytes of the longest string: the byte that would
// make it longer fails the read.
void AppendRaw(base::String& raw, int byte, std::size_t limit) {
  if (raw.size() >= limit) {
    base::Raise(base::kIllegalFunctionCall, kFieldTooLong);
  }
  raw.push_back(static_cast<char>(byte));
}

// After a CR that ends a field, an LF directly behind it belongs to the line
// end; any other byte is given back.
void ConsumeLineFeed(TextInput& input) {
  const int next = input.ReadByte();
  if (next != kEnd && next != '\n') input.GiveBack();
}

// Collects a quoted field's value: every byte after the opening quote up to
// the next quote or the end of the input, NUL left out. What follows the
// closing quote decides where the next field begins.
void CollectQuoted(TextInput& input, base::String& value) {
  int byte;
  for (;;) {
    input.TakeRun(value, TextInput::Run::kQuoted, kQuotedLimit);
    byte = input.ReadByte();
    if (byte == kEnd) return;
    if (byte == '"') break;
    if (byte != 0) AppendRaw(value, byte, kQuotedLimit);
  }
  do {
    byte = input.ReadByte();
  } while (byte == ' ');
  if (byte == '\r') {
    ConsumeLineFeed(input);
  } else if (byte != ',' && byte != kEnd) {
    input.GiveBack();
  }
}

// Collects a plain field from its first byte up to a comma, a CR or the end
// of the input. An LF is left out and ends nothing, and so is a CR directly
// behind left-out LFs; the byte after that CR is judged afresh, so a second
// CR ends the field. A NUL is left out; it still stands between an LF and a
// CR, so a CR behind "LF NUL" ends the field.
void CollectPlain(TextInput& input, base::String& raw, int byte) {
  bool after_line_feed = false;
  for (;; byte = input.ReadByte()) {
    switch (byte) {
      case kEnd:
      case ',':
        return;
      case '\r':
        if (!after_line_feed) {
          ConsumeLineFeed(input);
          return;
        }
        after_line_feed = false;
        break;
      case '\n':
        after_line_feed = true;
        break;
      case '\0':
        after_line_feed = false;
        break;
      default:
        after_line_feed = false;
        AppendRaw(raw, byte, kRawLimit);
        input.TakeRun(raw, TextInput::Run::kPlain, kRawLimit);
        break;
    }
  }
}

// The value of a plain field's raw text: leading spaces and tabs passed
// over; then either the bytes after a double quote up to the next one, or
// the rest without its trailing spaces.
std::string_view ValueOf(std::string_view raw) {
  std::size_t first = 0;
  while (first < raw.size() && (raw[first] == ' ' || raw[first] == '\t')) {
    ++first;
  }
  if (first == raw.size()) return {};
  if (raw[first] == '"') {
    const std::string_view quoted = raw.substr(first + 1);
    return quoted.substr(0, quoted.find('"'));
  }
  std::size_t end = raw.size();
  while (raw[end - 1] == ' ') --end;
  return raw.substr(first, end - first);
}

}  // namespace

TextInput::TextInput(base::OpenedHandle opened)
    : OpenFile(std::move(opened)),
      device_(platform::IsCharacterDevice(handle_kind())) {
  if (device_) file_system().SetRawMode(handle());
}

void TextInput::TakeRun(base::String& text, Run kind, std::size_t limit) {
  // A device's bytes come one at a time, and its end mark is no stop.
  if (device_) return;
  const std::size_t end =
      kind == Run::kPlain
          ? FindStop<',', '\r', '\n', '\0', kEndMark>(buffer_, pos_, count_)
          : FindStop<'"', '\0', kEndMark>(buffer_, pos_, count_);
  const std::size_t run = end - pos_;
  if (run == 0) return;
  if (run > limit - text.size()) {
    base::Raise(base::kIllegalFunctionCall, kFieldTooLong);
  }
  text.append(reinterpret_cast<const char*>(buffer_ + pos_), run);
  pos_ = end;
}

bool TextInput::ReadBlockBehind() {
  if (device_ || at_end_ || count_ - pos_ > kCarryRoom) return false;
  return ReadBlock();
}

bool TextInput::ReadBlock() {
  base::CheckBreak();
  const std::size_t left = count_ - pos_;
  std::memmove(buffer_ + kCarryRoom - left, buffer_ + pos_, left);
  pos_ = kCarryRoom - left;
  count_ = kCarryRoom;
  std::size_t got = 0;
  unsigned char* const block = buffer_ + kCarryRoom;
  const platform::FileError error =
      device_ ? file_system().Read(handle(), block, 1, &got)
              : file_system().ReadSequential(handle(), block, kBlockSize, &got);
  if (error != platform::FileError::kNone) {
    base::RaiseFileError(error, kReadBlock);
  }
  count_ += got;
  if (got == 0) at_end_ = true;
  return got != 0;
}

int TextInput::ReadByteSlow() {
  if (at_end_) return kEnd;
  if (pos_ == count_ && !ReadBlock()) return kEnd;
  if (device_ || buffer_[pos_] != kEndMark) return buffer_[pos_++];
  // The next byte is the end mark: it stays unread, and the input has ended.
  count_ = pos_;
  at_end_ = true;
  return kEnd;
}

void TextInput::Close() { CloseHandle(kCloseInput); }

TextInput& OpenForReading(const base::String& name, int number) {
  base::CheckBreak();
  auto file = std::make_unique<TextInput>(base::OpenNamedFile(
      name, number, base::OpenPurpose::kRead, {kOpenInput, kOpenInput}));
  TextInput& input = *file;
  base::OpenFiles().Enter(number, std::move(file));
  return input;
}

namespace {

// The byte-by-byte way through a field.
std::string_view ReadFieldByBytes(TextInput& input) {
  int byte;
  do {
    byte = input.ReadByte();
  } while (byte == ' ');
  if (byte == kEnd) base::Raise(base::kInputPastEndOfFile, kReadField);
  base::String& raw = input.scratch();
  raw.clear();
  if (byte == '"') {
    CollectQuoted(input, raw);
    return raw;
  }
  CollectPlain(input, raw, byte);
  return ValueOf(raw);
}

}  // namespace

std::string_view ReadFieldSlowWay(TextInput& input, TextInput::Take take) {
  std::string_view value;
  if (take == TextInput::Take::kRunsOver && input.ReadBlockBehind() &&
      input.TakeFieldInBlock(&value) == TextInput::Take::kTaken) {
    return value;
  }
  return ReadFieldByBytes(input);
}

base::String ReadField(TextInput& input) {
  return base::String(ReadFieldView(input));
}

void CloseFile(TextInput& input) { base::OpenFiles().Close(input); }

}  // namespace converter
