// The record copy: the fields of InFile appended to OutFile, one per line.
#include "converter/record_copy.h"

#include "base/failure.h"
#include "converter/text_input.h"
#include "converter/text_output.h"
#include "stringlib/trim_blanks.h"

namespace converter {

void CopyRecords(const base::String& in_file, const base::String& out_file) {
  base::CheckBreak();
  TextInput& input = OpenForReading(in_file, kInFileNumber);
  base::CheckBreak();
  TextOutput& output = OpenForAppending(out_file, kOutFileNumber);
  for (;;) {
    base::CheckBreak();
    base::String field = ReadField(input);
    // A blank first field ends the copy unwritten, and so does a first field
    // with nothing behind it.
    if (stringlib::TrimBlanks(field).empty() || AtEnd(input)) break;
    base::CheckBreak();
    WriteLine(output, field);
    for (int i = 0; i < 2; ++i) {
      base::CheckBreak();
      field = ReadField(input);
      base::CheckBreak();
      WriteLine(output, field);
    }
    if (AtEnd(input)) break;
  }
  CloseFile(output);
  CloseFile(input);
}

}  // namespace converter
