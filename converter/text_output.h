// Text files opened for appending, written one line at a time.
#ifndef CONVERTER_TEXT_OUTPUT_H_
#define CONVERTER_TEXT_OUTPUT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "base/failure.h"
#include "base/file_table.h"
#include "converter/padded_view.h"
#include "converter/text_bytes.h"
#include "platform/file_system.h"

namespace vormakel::converter {

struct FastPathAccess;

/// A text file opened for appending, with its buffer. The file's own
/// position is the writing position. Everything that can be seen of the
/// writing is as if the lines went out in blocks of 512 bytes, one write a
/// block when it is full and another byte is to be stored, and the rest at
/// the close: the report and the step where a full disk or a limit on the
/// size of files is met, and the bytes stored, as far as the file system
/// stores the same for one large write as for blocks (see WriteOut()). A
/// regular file is written in batches of 128 KB, one write each; from the
/// first write that stores less than it was given, the rest goes out in
/// blocks of 512 bytes. A pipe and the null device take blocks of 512
/// bytes; any other character device takes its bytes one at a time and no
/// end mark (0x1A).
class TextOutput : public base::OpenFile {
 public:
  static constexpr std::size_t kBlockSize = 512;
  static constexpr std::size_t kBatchSize = 256 * kBlockSize;
  /// How many bytes back from its end opening a file looks for an end mark.
  static constexpr std::int64_t kLookBackSize = 128;

  /// Takes over the opened handle; a character device other than the null
  /// device is written a byte at a time, and every one in raw mode.
  explicit TextOutput(base::OpenedHandle opened);

  /// Stores the bytes in the buffer. A full buffer is written when another
  /// byte is to be stored.
  void Put(std::string_view bytes);

  /// Stores the text and the line end (CR LF, kLineEnd). Most lines fit in the room the buffer has
  /// left and are copied at once; the others, and every line for a device
  /// (which has no room), go through Put().
  void PutLine(std::string_view text) { StoreLine<false>(text); }

  /// PutLine() for a field's view, which may be read kViewReadAhead bytes
  /// from its start (PaddedView, from ReadFieldView()). A line that fits
  /// takes one copy of kViewReadAhead bytes, whatever its size, and a second
  /// copy only when it is longer; the bytes copied behind the line lie in
  /// the buffer's slack, and the next line overwrites them.
  // (By value, as a std::string_view is passed: two words in registers.)
  // cppcheck-suppress passedByValue
  void PutPaddedLine(PaddedView text) { StoreLine<true>(text.view()); }

  /// Writes the blocks that writing block by block would have written by
  /// now: every block of the buffer but the one still being filled, which a
  /// block's writer writes only when another byte comes. The copy calls it
  /// when a failure or a break stops it, so that a block that does not fit
  /// fails before that stop is reported, as it would have failed when it was
  /// written.
  void WriteFilledBlocks();

  /// Writes the pending bytes, then closes the file.
  void Close() override;

  /// Sets the writing position of a file: the first end mark among its last
  /// 128 bytes, or its end when there is none there.
  void PlaceAtEndMark();

 private:
  friend struct FastPathAccess;  // the record copy's fast path

  void WriteOut(std::size_t size, base::Place last);
  void WriteToDevice(std::string_view bytes);
  [[noreturn]] void FailWrite(platform::FileError error, base::Place place);

  // PutLine() and PutPaddedLine(): `kPadded` copies kViewReadAhead bytes
  // first, whatever the text's size; only a PaddedView's text has them.
  template <bool kPadded>
  void StoreLine(std::string_view text) {
    const std::size_t size = text.size();
    // (The fill is read once and written once: the copy's stores might be
    // taken to change it.)
    const std::size_t fill = fill_;
    const std::size_t new_fill = fill + size + kLineEndSize;
    if (new_fill <= limit_) [[likely]] {
      char* const to = buffer_ + fill;
      if constexpr (kPadded) {
        std::memcpy(to, text.data(), kViewReadAhead);
        if (size > kViewReadAhead) [[unlikely]] {
          std::memcpy(to + kViewReadAhead, text.data() + kViewReadAhead,
                      size - kViewReadAhead);
        }
      } else {
        CopyText(to, text.data(), size);
      }
      // (One store of a constant: a local copy made as it compiles, which
      // the compiler folds into the store, where the array of namespace
      // scope would be loaded from memory first.)
      constexpr std::array<char, kLineEndSize> kEnd = std::to_array(kLineEnd);
      std::memcpy(to + size, kEnd.data(), kLineEndSize);
      fill_ = new_fill;
      return;
    }
    Put(text);
    Put(std::string_view(kLineEnd, kLineEndSize));
  }

  // Copies a line's text. Texts of up to 32 bytes, which most lines hold,
  // take two moves of one fixed size that overlap as far as needed (the
  // sizes from 8 up are tested first); longer ones are left to memcpy. Only
  // the text's own bytes are read.
  static void CopyText(char* to, const char* from, std::size_t size) {
    if (size >= 8) {
      if (size >= 16) {
        if (size > 32) {
          std::memcpy(to, from, size);
          return;
        }
        std::memcpy(to, from, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
        return;
      }
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size > 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }

  // Behind the batch, room for what PutPaddedLine() copies beyond a line.
  char buffer_[kBatchSize + kViewReadAhead]{};
  std::size_t fill_ = 0;
  // How many bytes the buffer takes before it is written: a batch, a block,
  // or none for a device written a byte at a time.
  std::size_t limit_;
  // The file's offset of the buffer's first byte.
  std::int64_t position_ = 0;
  // A character device other than the null device: its bytes go out one at
  // a time, and its end marks not at all.
  bool byte_at_a_time_;
};

/// Opens a file of `file_system` for appending as file `number`, creating it
/// empty when it is missing; it is never shortened. Writing begins at the
/// first end mark in its last 128 bytes, or at its end. The file is held
/// against other writers until it is closed; one that another run holds is
/// left as it is, with "Permission denied". Fails with "File already open"
/// when an open file is the same file, and as the name, the path or the
/// system refuses: "Bad file name", "Device unavailable", "Path not found",
/// "Too many files", "Bad file mode", "Path/File access error", "Permission
/// denied".
TextOutput& OpenForAppending(platform::FileSystem& file_system,
                             const base::String& name, int number);

/// Writes the text's bytes unchanged, then the line end (CR LF).
inline void WriteLine(TextOutput& output, std::string_view text) {
  base::CheckBreak();
  output.PutLine(text);
}

/// WriteLine() for a field's view from ReadFieldView(), which may be read
/// behind its end (TextOutput::PutPaddedLine()). A plain view goes to
/// WriteLine(): it does not convert to a PaddedView.
// cppcheck-suppress passedByValue
inline void WriteFieldLine(TextOutput& output, PaddedView field) {
  base::CheckBreak();
  output.PutPaddedLine(field);
}

/// Writes the pending bytes, closes the file and frees its number.
void CloseFile(TextOutput& output);

}  // namespace vormakel::converter

#endif  // CONVERTER_TEXT_OUTPUT_H_
