// Text files opened for reading, read one comma-separated field at a time.
#ifndef CONVERTER_TEXT_INPUT_H_
#define CONVERTER_TEXT_INPUT_H_

#include <cstddef>
#include <string>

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

  /// The raw text of the field being read, kept here to reuse its storage.
  base::String& raw_text() { return raw_text_; }

  void Close() override;

 private:
  int ReadByteSlow();

  unsigned char buffer_[kBlockSize]{};
  std::size_t count_ = 0;  // bytes in the buffer that belong to the input
  std::size_t pos_ = 0;    // read position in the buffer
  bool at_end_ = false;
  bool device_;
  base::String raw_text_;
};

/// Opens an existing file for reading as file `number`; nothing is created
/// and nothing is read yet. Fails with "Path not found", "Path/File access
/// error", "Permission denied" (a lock), a device failure, or "File not
/// found" for every other refusal.
TextInput& OpenForReading(const base::String& name, int number);

/// The next field: passes over spaces, then reads a quoted field (the bytes
/// between its quotes) or a plain field (up to a comma or a line end, without
/// its leading spaces and tabs and its trailing spaces). NUL bytes are left
/// out. Fails with "Input past end of file" when no field is left, and with
/// "Illegal function call" when the field's raw text outgrows a string.
base::String ReadField(TextInput& input);

/// True when no byte of the input is left. Consumes nothing.
bool AtEnd(TextInput& input);

/// Closes the file and frees its number. Nothing is written.
void CloseFile(TextInput& input);

}  // namespace converter

#endif  // CONVERTER_TEXT_INPUT_H_
