// The record copy: the fields of InFile appended to OutFile, one per line.
#ifndef CONVERTER_RECORD_COPY_H_
#define CONVERTER_RECORD_COPY_H_

#include <string_view>

#include "base/byte_string.h"
#include "converter/fast_path.h"
#include "converter/text_input.h"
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

/// A field is blank when trimming its blanks would leave nothing, that is
/// when it holds nothing but spaces. The test looks at the field where it
/// lies instead of building the trimmed copy.
inline bool IsBlank(std::string_view field) {
  if (!field.empty() && field.front() != kBlank) return false;  // most fields
  return field.find_first_not_of(kBlank) == std::string_view::npos;
}

/// Where the record copy's loop stopped.
enum class CopyEnd {
  kBlankField,   // a record's first field was blank (not written)
  kLoneField,    // the input ended behind a record's first field (not written)
  kWholeRecord,  // the input ended behind a whole record
};

/// The record copy's loop: at each record's start `take()` may copy
/// records another way and returns how many fields of the record it stops
/// in it wrote, 0 to 2 (the converter's fast path; vormakel-check's counted
/// one takes whole records only, and returns 0). The rest is read
/// with `read(input)` and handed to `write`, three fields to a record,
/// until a record's first field is blank or the input ends. CopyRecords and
/// vormakel-check (check/) both run it, so that they stop at the same
/// field. A read that fails raises, as ReadFieldView() does.
template <typename Take, typename Read, typename Write>
[[gnu::always_inline]] inline CopyEnd CopyFields(TextInput& input, Take take,
                                                 Read read, Write write) {
  for (;;) {
    // The end tests behind the fields that `take` wrote would have answered
    // false.
    const unsigned written = take();
    // Each field is written before the next one is read, so a view of it
    // serves; the end test does not disturb it.
    if (written == 0) {
      const auto first = read(input);
      // A blank first field ends the copy unwritten, and so does a first
      // field with nothing behind it.
      if (IsBlank(first)) return CopyEnd::kBlankField;
      if (AtEnd(input)) return CopyEnd::kLoneField;
      write(first);
    }
    // (The two other fields written out, not in a loop: the reads are
    // inline, and a loop of two costs as much as the read of a field.)
    if (written < 2) write(read(input));
    write(read(input));
    if (AtEnd(input)) return CopyEnd::kWholeRecord;
  }
}

}  // namespace vormakel::converter

#endif  // CONVERTER_RECORD_COPY_H_
