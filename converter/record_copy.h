// The record copy: the fields of InFile appended to OutFile, one per line.
#ifndef CONVERTER_RECORD_COPY_H_
#define CONVERTER_RECORD_COPY_H_

#include "base/byte_string.h"
#include "platform/file_system.h"

namespace vormakel::converter {

/// The converter's file numbers.
inline constexpr int kInFileNumber = 1;
inline constexpr int kOutFileNumber = 2;

/// Opens InFile for reading and OutFile for appending, files of
/// `file_system`, each name as typed
/// on the command line (its file looked up as typed first, then in
/// capitals; a missing OutFile made in capitals), then copies records
/// of three fields, each field as one line, until a record's first field is
/// blank or the input ends; closes OutFile, then InFile. Every failure is
/// raised to the end of the run.
void CopyRecords(platform::FileSystem& file_system, const base::String& in_file,
                 const base::String& out_file);

}  // namespace vormakel::converter

#endif  // CONVERTER_RECORD_COPY_H_
