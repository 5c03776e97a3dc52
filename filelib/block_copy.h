// The block-wise copy of one file into another.
#ifndef FILELIB_BLOCK_COPY_H_
#define FILELIB_BLOCK_COPY_H_

#include <cstdint>

#include "base/byte_string.h"

namespace vormakel::filelib {

/// Copies the bytes of `source` into `destination`, 4096 bytes at a time,
/// through one buffer; no byte has a meaning to the copy. Returns
///   0 when the source was copied: the destination (created empty first when
///     missing, never emptied when opened) holds exactly the source's bytes;
///   1 when FileExists says the source cannot be opened for reading;
///   2 when both names are equal once TrimBlanks has trimmed them.
/// Statuses 1 and 2 open, create and change nothing. Both names are used
/// exactly as passed and are not changed.
///
/// Each file is opened separately for byte access under the lowest free
/// file number, the source first: read-write, else write-only, else
/// read-only. Both are closed at the end, the destination first. Every
/// other outcome is a base::Failure raised with its place in module ZUMFILE
/// (a read-only destination, for one, gives 75 "Path/File access error"; a
/// full disk 61 "Disk full"; a position of 2^31, 63 "Bad record number").
/// Then the blocks already written stay, and what was opened stays open in
/// base::OpenFiles() until the caller closes it, except after a failed
/// write, which closes the destination at once. A break request raises
/// base::BreakRequest.
std::int16_t CopyFileBinary(const base::String& source,
                            const base::String& destination);

}  // namespace vormakel::filelib

#endif  // FILELIB_BLOCK_COPY_H_
