// Text files opened for reading, read one comma-separated field at a time.
#ifndef CONVERTER_TEXT_INPUT_H_
#define CONVERTER_TEXT_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "base/failure.h"
#include "base/file_table.h"
#include "converter/stop_scan.h"
#include "platform/file_system.h"

namespace converter {

/// A text file opened for reading, read in blocks of 512 bytes. The input
/// ends at the file's first end mark (0x1A) or its physical end; a character
/// device is read a byte at a time and only ends when it delivers nothing.
class TextInput : public base::OpenFile {
 public:
  static constexpr std::size_t kBlockSize = 512;
  static constexpr unsigned char kEndMark = 0x1A;

  /// Which bytes end a run of ordinary bytes in a field.
  enum class Run : std::uint8_t {
    kPlain,   // comma, CR, LF, NUL, end mark
    kQuoted,  // double quote, NUL, end mark
  };

  /// Takes over the opened handle; a character device is read a byte at a
  /// time, in raw mode.
  explicit TextInput(base::OpenedHandle opened);

  /// The next byte of the input, or -1 at its end. Once the end is met it
  /// stays met.
  int ReadByte() {
    if (pos_ < count_) {
      const unsigned char byte = buffer_[pos_];
      if (byte != kEndMark || device_) {
        ++pos_;
        return byte;
      }
    }
    return ReadByteSlow();
  }

  /// Gives back the byte that ReadByte() delivered last, so that the next
  /// call delivers it again. Only right after a byte was delivered.
  void GiveBack() { --pos_; }

  /// Appends to `text` the bytes that follow in the buffer up to the first
  /// one that ends a run of this kind, exactly as ReadByte() would deliver
  /// them one by one; the byte that ends the run stays unread. Nothing is
  /// read from the file, and a device, read a byte at a time, gives no run.
  /// A text that would grow beyond `limit` bytes fails with "Illegal
  /// function call".
  void TakeRun(base::String& text, Run kind, std::size_t limit);

  /// How the quick way through a field came out.
  enum class Take : std::uint8_t {
    kTaken,     // the field is taken
    kRunsOver,  // reading the field byte by byte would read the next block
    kByBytes,   // the field is left to be read byte by byte
  };

  /// The quick way through a field that lies whole in the buffer. When the
  /// spaces before the next field, the field, what ends it and one byte more
  /// are in the buffer, and the field holds no byte that is left out, sets
  /// `*value` to the field's value, viewed in the buffer, moves the read
  /// position past the field's end and returns kTaken. Otherwise moves
  /// nothing and tells whether the field runs over the end of the buffer.
  /// The view stays valid until the input is read again; AtEnd() keeps it,
  /// since a byte is left in the buffer.
  Take TakeFieldInBlock(std::string_view* value);

  /// Reads the next block of a file behind the bytes not read yet, for a
  /// field that runs over into it; the byte-by-byte way would read that
  /// block while reading the field, so nothing is read sooner. Returns false
  /// and reads nothing for a device, at the input's end, and when the bytes
  /// not read yet are too many to move.
  bool ReadBlockBehind();

  /// Storage for a field that does not lie whole in the buffer.
  base::String& scratch() { return scratch_; }

  void Close() override;

 private:
  int ReadByteSlow();

  // Reads the next block into its place in the buffer, moving the bytes
  // not read yet up to just before it. Returns false at the input's end.
  bool ReadBlock();

  // Each block is read behind room for the start of a field that runs over
  // into it from the block before: those bytes, still unread, are moved to
  // just before the block, so that the field lies whole in the buffer. A
  // longer start is read byte by byte, as the field is long anyway. Behind
  // the block is room for the last 16-byte look of a run scan, whose bytes
  // beyond the count are never taken.
  static constexpr std::size_t kCarryRoom = 128;
  static constexpr std::size_t kScanWidth = 16;
  unsigned char buffer_[kCarryRoom + kBlockSize + kScanWidth]{};
  std::size_t count_ = 0;  // bytes in the buffer that belong to the input
  std::size_t pos_ = 0;    // read position in the buffer
  bool at_end_ = false;
  bool device_;
  base::String scratch_;
};

// A device's buffer holds at most one unread byte, too few for any field to
// lie whole in it, so a device always takes the byte-by-byte way.
[[gnu::always_inline]] inline TextInput::Take TextInput::TakeFieldInBlock(
    std::string_view* value) {
  const unsigned char* const bytes = buffer_;
  const std::size_t count = count_;
  std::size_t first = pos_;
  while (first < count && bytes[first] == ' ') ++first;
  if (first == count) return Take::kRunsOver;
  const auto* chars = reinterpret_cast<const char*>(bytes);
  std::size_t next;
  if (bytes[first] == '"') {
    const std::size_t close =
        FindStop<'"', '\0', kEndMark>(bytes, first + 1, count);
    if (close == count) return Take::kRunsOver;
    if (bytes[close] != '"') return Take::kByBytes;
    std::size_t after = close + 1;
    while (after < count && bytes[after] == ' ') ++after;
    if (after == count) return Take::kRunsOver;
    next = after;  // any other byte begins the next field
    if (bytes[after] == ',') {
      next = after + 1;
    } else if (bytes[after] == '\r') {
      if (after + 1 == count) return Take::kRunsOver;  // an LF may follow
      next = bytes[after + 1] == '\n' ? after + 2 : after + 1;
    }
    *value = std::string_view(chars + first + 1, close - first - 1);
  } else {
    // A field that begins with a CR or a comma is empty; one that begins
    // with an LF, a NUL or the end mark is left to the byte-by-byte way.
    const std::size_t end =
        FindStop<',', '\r', '\n', '\0', kEndMark>(bytes, first, count);
    if (end == count) return Take::kRunsOver;
    switch (bytes[end]) {
      case ',':
        next = end + 1;
        break;
      case '\r':
        if (end + 1 == count) return Take::kRunsOver;  // an LF may follow
        next = bytes[end + 1] == '\n' ? end + 2 : end + 1;
        break;
      default:
        return Take::kByBytes;  // a left-out byte inside, or the end mark
    }
    // A tab in front is passed over, and a quote behind it counts: left
    // to the byte-by-byte way. Otherwise only the trailing spaces go.
    if (bytes[first] == '\t') return Take::kByBytes;
    std::size_t last = end;
    while (last > first && bytes[last - 1] == ' ') --last;
    *value = std::string_view(chars + first, last - first);
  }
  // The field ends the buffer: looking at the byte behind it would read the
  // next block over the view.
  if (next == count) return Take::kByBytes;
  pos_ = next;
  return Take::kTaken;
}

/// Opens an existing file for reading as file `number`; nothing is created
/// and nothing is read yet. Fails with "Path not found", "Path/File access
/// error", "Permission denied" (a lock), a device failure, or "File not
/// found" for every other refusal.
TextInput& OpenForReading(const base::String& name, int number);

/// The next field, as a new string: passes over spaces, then reads a quoted
/// field (the bytes between its quotes) or a plain field (up to a comma or a
/// line end, without its leading spaces and tabs and its trailing spaces).
/// NUL bytes are left out. Fails with "Input past end of file" when no field
/// is left, and with "Illegal function call" when the field's raw text
/// outgrows a string.
base::String ReadField(TextInput& input);

/// The way through a field that TakeFieldInBlock() did not take, as
/// `take` tells: a field that runs over into the next block is looked at
/// again with that block read behind it, and every other is read byte by
/// byte.
[[gnu::noinline]] std::string_view ReadFieldSlowWay(TextInput& input,
                                                    TextInput::Take take);

/// The next field, read as ReadField() reads it, as a view that stays valid
/// until the input is read again (AtEnd() keeps it valid).
inline std::string_view ReadFieldView(TextInput& input) {
  base::CheckBreak();
  std::string_view value;
  const TextInput::Take take = input.TakeFieldInBlock(&value);
  if (take == TextInput::Take::kTaken) [[likely]] return value;
  return ReadFieldSlowWay(input, take);
}

/// True when no byte of the input is left. Consumes nothing.
inline bool AtEnd(TextInput& input) {
  if (input.ReadByte() < 0) return true;
  input.GiveBack();
  return false;
}

/// Closes the file and frees its number. Nothing is written.
void CloseFile(TextInput& input);

}  // namespace converter

#endif  // CONVERTER_TEXT_INPUT_H_
