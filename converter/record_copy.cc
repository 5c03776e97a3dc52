// The record copy: the fields of InFile appended to OutFile, one per line.
#include "converter/record_copy.h"

#include <string_view>

#include "base/file_table.h"
#include "converter/fast_path.h"
#include "converter/text_input.h"
#include "converter/text_output.h"

namespace vormakel::converter {

namespace {

// A field is blank when trimming its blanks would leave nothing, that is when
// it holds nothing but spaces. The test looks at the field where it lies
// instead of building the trimmed copy.
bool IsBlank(std::string_view field) {
  if (!field.empty() && field.front() != kBlank) return false;  // most fields
  return field.find_first_not_of(kBlank) == std::string_view::npos;
}

}  // namespace

void CopyRecords(platform::FileSystem& file_system, const base::String& in_file,
                 const base::String& out_file) {
  // Each open, read and write looks for a break request first thing, so a
  // break is seen before every one of them.
  TextInput& input = OpenForReading(file_system, in_file, kInFileNumber);
  TextOutput& output = OpenForAppending(file_system, out_file, kOutFileNumber);
  // A failure or a break that stops the copy finds lines in the output's
  // buffer that writing in blocks would have written by then; they are
  // written before the stop goes on, so that a block of them that does not
  // fit is reported in its place. A failed write has closed OutFile
  // already, and it is gone from the table.
  FastPath fast_path;
  try {
    for (;;) {
      // The fast path takes what it can of the records from here, and
      // leaves the rest of the record it stops in to the field parser; the
      // end tests behind the fields it took would have answered false.
      const unsigned written = fast_path.Copy(input, output);
      // Each field is written before the next one is read, so a view of it
      // serves; the end test does not disturb it.
      if (written == 0) {
        const PaddedView first = ReadFieldView(input);
        // A blank first field ends the copy unwritten, and so does a first
        // field with nothing behind it.
        if (IsBlank(first) || AtEnd(input)) break;
        WriteFieldLine(output, first);
      }
      // (The two other fields written out, not in a loop: the reads are
      // inline, and a loop of two costs as much as the read of a field.)
      if (written < 2) WriteFieldLine(output, ReadFieldView(input));
      WriteFieldLine(output, ReadFieldView(input));
      if (AtEnd(input)) break;
    }
  } catch (...) {
    if (base::OpenFiles().IsOpen(kOutFileNumber)) output.WriteFilledBlocks();
    throw;
  }
  CloseFile(output);
  CloseFile(input);
}

}  // namespace vormakel::converter
