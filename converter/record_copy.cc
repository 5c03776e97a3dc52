// The record copy: the fields of InFile appended to OutFile, one per line.
#include "converter/record_copy.h"

#include <string_view>

#include "base/file_table.h"
#include "converter/fast_path.h"
#include "converter/text_input.h"
#include "converter/text_output.h"

namespace vormakel::converter {

namespace {

// The loop's steps, inline in it. (Lambdas would be called: their call
// operators take no always_inline.)
struct TakeFast {
  FastPath& fast_path;
  TextInput& input;
  TextOutput& output;
  [[gnu::always_inline]] unsigned operator()() const {
    return fast_path.Copy(input, output);
  }
};

struct ReadField {
  [[gnu::always_inline]] PaddedView operator()(TextInput& input) const {
    return ReadFieldView(input);
  }
};

struct WriteField {
  TextOutput& output;
  [[gnu::always_inline]] void operator()(PaddedView field) const {
    WriteFieldLine(output, field);
  }
};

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
    CopyFields(input, TakeFast{fast_path, input, output}, ReadField{},
               WriteField{output});
  } catch (...) {
    if (base::OpenFiles().IsOpen(kOutFileNumber)) output.WriteFilledBlocks();
    throw;
  }
  CloseFile(output);
  CloseFile(input);
}

}  // namespace vormakel::converter
