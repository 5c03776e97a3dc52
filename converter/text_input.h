// Text files opened for reading, read one comma-separated field at a time.
#ifndef CONVERTER_TEXT_INPUT_H_
#define CONVERTER_TEXT_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_string.h"
#include "base/failure.h"
#include "base/file_table.h"
#include "converter/field_parser.h"

namespace vormakel::converter {

/// A text file opened for reading, parsed field by field
/// (converter/field_parser.h).
///
/// It reads its blocks as they come: a regular file 128 KB at a time; a
/// pipe, a FIFO or a character device up to 512 bytes at a time. The input
/// ends at the file's end or, for anything but a character device, at its
/// first end mark (0x1A): a block is cut at the mark as it is read, so the
/// parser never meets it. A character device takes 0x1A as an ordinary byte
/// and ends only when it delivers nothing. A regular file ends, at the
/// latest, at the size it had when it was opened: bytes added to it later
/// are not read (see ReadBlock()).
class TextInput : public base::OpenFile, private BlockSource {
 public:
  static constexpr std::size_t kFileBlockSize = FieldBuffer::kMaxBlockSize;
  static constexpr std::size_t kStreamBlockSize = 512;

  /// Takes over the opened handle; a character device is read in raw mode.
  /// Fails as a read fails when a regular file's size cannot be told.
  explicit TextInput(base::OpenedHandle opened);

  /// The next field, as ReadFieldView() tells it.
  [[gnu::always_inline]] PaddedView NextField() {
    return fields_.NextField();
  }

  /// True when no byte of the input is left. Consumes nothing; reads the
  /// next block when every byte of this one has been taken.
  bool AtEnd() { return fields_.AtEnd(); }

  void Close() override;

 private:
  friend struct FastPathAccess;  // the record copy's fast path

  std::size_t ReadBlock(unsigned char* bytes) override;

  FieldBuffer fields_{*this};
  std::size_t block_size_;
  // The bytes of a regular file not read yet, of the size it had when it
  // was opened; -1 for no bound (anything else, or a file of no size).
  std::int64_t unread_ = -1;
  bool at_end_ = false;  // no block is read any more
  bool character_device_;  // of either kind: raw, and 0x1A an ordinary byte
};

/// Opens an existing file of `file_system` for reading as file `number`;
/// nothing is created and nothing is read yet. Fails with "Path not found",
/// "Path/File access error", "Permission denied" (a lock), a device failure,
/// or "File not found" for every other refusal.
TextInput& OpenForReading(platform::FileSystem& file_system,
                          const base::String& name, int number);

/// The next field, as a view that stays valid until the next field is read
/// (AtEnd() keeps it valid): skips spaces, then reads a quoted field (the
/// bytes between its quotes) or a plain field (up to a comma or a line end,
/// without its leading spaces and tabs and its trailing spaces). NUL bytes
/// are left out. The kViewReadAhead bytes from the view's start may be read,
/// also behind its end (PaddedView). Fails with "Input past end of file"
/// when no field is left, and with "Illegal function call" when the field's
/// raw text outgrows a string.
[[gnu::always_inline]] inline PaddedView ReadFieldView(TextInput& input) {
  base::CheckBreak();
  return input.NextField();
}

/// True when no byte of the input is left. Consumes nothing.
inline bool AtEnd(TextInput& input) { return input.AtEnd(); }

/// Closes the file and frees its number. Nothing is written.
void CloseFile(TextInput& input);

}  // namespace vormakel::converter

#endif  // CONVERTER_TEXT_INPUT_H_
