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

  /// Told of every block as it is read (vormakel-check follows the parse
  /// so): BlockEnds() just before the block last told of is read over,
  /// BlockRead() with the bytes of the new one, which stay there until the
  /// next BlockEnds(). `read` is what the read delivered: more than `size`
  /// when the block was cut at an end mark (the mark at bytes[size]).
  class BlockTap {
   public:
    virtual void BlockEnds() = 0;
    virtual void BlockRead(const unsigned char* bytes, std::size_t size,
                           std::size_t read) = 0;

   protected:
    ~BlockTap() = default;
  };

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

  /// Tells `tap` of every block from here on; nullptr tells none.
  void Tap(BlockTap* tap) { tap_ = tap; }

  /// The bytes of a regular file still to be read, of the size it had when
  /// it was opened; -1 for anything else.
  std::int64_t Unread() const { return unread_; }

  /// Where the next field's parse starts in the block last read.
  std::size_t BlockPosition() const { return fields_.ReadPosition(); }

  /// Reads the block behind the one the parser holds into `bytes` (room for
  /// kFileBlockSize), as the parser would read it, and tells the tap; 0 at
  /// the end of the input. For reading on where the parse has stopped.
  std::size_t ReadOn(unsigned char* bytes) { return ReadBlock(bytes); }

  void Close() override;

 private:
  friend struct FastPathAccess;  // the record copy's fast path

  std::size_t ReadBlock(unsigned char* bytes) override;

  FieldBuffer fields_{*this};
  BlockTap* tap_ = nullptr;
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
