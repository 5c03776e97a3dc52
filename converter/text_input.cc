// Text files opened for reading, read one comma-separated field at a time.
#include "converter/text_input.h"

#include <memory>
#include <utility>

#include "base/failure.h"
#include "converter/places.h"

namespace converter {

namespace {

constexpr int kEnd = -1;

// A refused open means a missing file unless the system says why otherwise:
// a missing directory, refused access, or a condition of the device.
int FailureForOpen(platform::FileError error) {
  using platform::FileError;
  if (error == FileError::kPathNotFound || error == FileError::kAccessDenied ||
      base::IsDeviceCondition(error)) {
    return base::FailureNumberFor(error);
  }
  return base::kFileNotFound;
}

[[noreturn]] void FailOpen(platform::FileError error) {
  if (error == platform::FileError::kInterrupted) throw base::BreakRequest();
  base::Raise(FailureForOpen(error), kOpenInput);
}

// Appends a byte to the raw text of a field. The raw text is a string, and
// may hold up to the 32,767 bytes of the longest string: the byte that would
// make it longer fails the read.
void AppendRaw(base::String& raw, int byte) {
  if (raw.size() == base::kMaxStringLength) {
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

// Collects a quoted field: the opening quote, then every byte up to the next
// quote or the end of the input, NUL left out. What follows the closing quote
// decides where the next field begins.
void CollectQuoted(TextInput& input, base::String& raw) {
  AppendRaw(raw, '"');
  int byte;
  while ((byte = input.ReadByte()) != kEnd && byte != '"') {
    if (byte != 0) AppendRaw(raw, byte);
  }
  if (byte == kEnd) return;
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
  for (; byte != kEnd && byte != ','; byte = input.ReadByte()) {
    if (byte == '\r') {
      if (!after_line_feed) {
        ConsumeLineFeed(input);
        return;
      }
      after_line_feed = false;
      continue;
    }
    if (byte == '\n') {
      after_line_feed = true;
      continue;
    }
    after_line_feed = false;
    if (byte != 0) AppendRaw(raw, byte);
  }
}

// The value of a field from its raw text: leading spaces and tabs passed
// over; then either the bytes after a double quote up to the next one, or
// the rest without its trailing spaces.
base::String ValueOf(const base::String& raw) {
  const std::size_t first = raw.find_first_not_of(" \t");
  if (first == base::String::npos) return {};
  if (raw[first] == '"') {
    const std::size_t close = raw.find('"', first + 1);
    const std::size_t end = close == base::String::npos ? raw.size() : close;
    return raw.substr(first + 1, end - first - 1);
  }
  const std::size_t last = raw.find_last_not_of(' ');
  return raw.substr(first, last - first + 1);
}

}  // namespace

TextInput::TextInput(platform::FileHandle handle, std::string full_path,
                     bool device)
    : OpenFile(base::OpenKind::kInput, handle, std::move(full_path)),
      device_(device) {}

int TextInput::ReadByteSlow() {
  if (at_end_) return kEnd;
  if (pos_ == count_) {
    base::CheckBreak();
    std::size_t got = 0;
    const platform::FileError error =
        platform::Read(handle(), buffer_, device_ ? 1 : kBlockSize, &got);
    if (error != platform::FileError::kNone) {
      base::RaiseFileError(error, kReadBlock);
    }
    pos_ = 0;
    count_ = got;
    if (got == 0) {
      at_end_ = true;
      return kEnd;
    }
    if (device_ || buffer_[0] != kEndMark) return buffer_[pos_++];
  }
  // The next byte is the end mark: it stays unread, and the input has ended.
  count_ = pos_;
  at_end_ = true;
  return kEnd;
}

void TextInput::Close() { CloseHandle(kCloseInput); }

TextInput& OpenForReading(const base::String& name, int number) {
  base::CheckBreak();
  platform::ResolvedName resolved;
  platform::FileError error = platform::ResolveName(name, &resolved);
  if (error != platform::FileError::kNone) FailOpen(error);
  if (resolved.kind == platform::NameKind::kDeviceWord) {
    base::Raise(base::kFileNotFound, kOpenInput);
  }
  if (base::OpenFiles().IsOpen(number)) {
    base::Raise(base::kFileAlreadyOpen, kOpenInput);
  }
  platform::FileHandle handle = platform::kNoHandle;
  error = platform::OpenExisting(resolved, platform::Access::kRead, &handle);
  if (error != platform::FileError::kNone) FailOpen(error);
  const bool device = platform::IsCharacterDevice(handle);
  if (device) platform::SetRawMode(handle);
  auto file = std::make_unique<TextInput>(handle, resolved.full_path, device);
  TextInput& input = *file;
  base::OpenFiles().Enter(number, std::move(file));
  return input;
}

base::String ReadField(TextInput& input) {
  base::CheckBreak();
  int byte;
  do {
    byte = input.ReadByte();
  } while (byte == ' ');
  if (byte == kEnd) base::Raise(base::kInputPastEndOfFile, kReadField);
  base::String& raw = input.raw_text();
  raw.clear();
  if (byte == '"') {
    CollectQuoted(input, raw);
  } else {
    CollectPlain(input, raw, byte);
  }
  return ValueOf(raw);
}

bool AtEnd(TextInput& input) {
  if (input.ReadByte() == kEnd) return true;
  input.GiveBack();
  return false;
}

void CloseFile(TextInput& input) { base::OpenFiles().Close(input); }

}  // namespace converter
