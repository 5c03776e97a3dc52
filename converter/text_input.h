// Text files opened for reading, read one comma-separated field at a time.
#ifndef CONVERTER_TEXT_INPUT_H_
#define CONVERTER_TEXT_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "base/file_table.h"
#include "platform/file_services.h"

namespace converter {

/// A text file opened for reading, with its 512-byte block buffer. The input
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

  TextInput(platform::FileHandle handle, std::string full_path, bool device);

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

  /// The quick way through a field that lies whole in the buffer. When the
  /// spaces before the next field, the field, what ends it and one byte more
  /// are in the buffer, and the field holds no byte that is left out, sets
  /// `*value` to the field's value, viewed in the buffer, moves the read
  /// position past the field's end and returns true. Otherwise returns false
  /// and moves nothing. The view stays valid until the input is read again;
  /// AtEnd() keeps it, since a byte is left in the buffer.
  bool TakeFieldInBlock(std::string_view* value);

  /// Storage for a field that does not lie whole in the buffer.
  base::String& scratch() { return scratch_; }

  void Close() override;

 private:
  int ReadByteSlow();

  // The block, and room behind it for the last 16-byte look of a run scan,
  // whose bytes beyond the block's count are never taken.
  static constexpr std::size_t kScanWidth = 16;
  unsigned char buffer_[kBlockSize + kScanWidth]{};
  std::size_t count_ = 0;  // bytes in the buffer that belong to the input
  std::size_t pos_ = 0;    // read position in the buffer
  bool at_end_ = false;
  bool device_;
  base::String scratch_;
};

/// Opens an existing file for reading as file `number`; nothing is created
/// and nothing is read yet. Fails with "Path not found", "Path/File access
/// error", "Permission denied" (a lock), a device failure, or "File not
/// found" for every other refusal.
TextInput& OpenForReading(const base::String& name, int number);

/// The next field, as a new string: passes over spaces, then reads a quoted
/// field (the bytes between its quotes) or a plain field (up to a comma or a
/// line end, without its leading spaces and tabs and its trailing spaces). NUL bytes are left out. Fails with "Input
/// past end of file" when no field is left, and with "Illegal function call"
/// when the field's raw text outgrows a string.
base::String ReadField(TextInput& input);

/// The next field, read as ReadField() reads it, as a view that stays valid
/// until the input is read again (AtEnd() keeps it valid).
std::string_view ReadFieldView(TextInput& input);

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
