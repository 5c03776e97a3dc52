// The end mark of the converter's text files.
#ifndef CONVERTER_END_MARK_H_
#define CONVERTER_END_MARK_H_

namespace vormakel::converter {

/// The byte 0x1A: a text file's input ends at its first one, and appending
/// starts at one near the end of the file. A character device takes it as an
/// ordinary byte when reading and is never sent one.
inline constexpr char kEndMark = '\x1A';

}  // namespace vormakel::converter

#endif  // CONVERTER_END_MARK_H_
