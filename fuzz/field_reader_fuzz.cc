// Fuzzes the field reader with arbitrary input files.
//
// Properties: no field is longer than a string may be, none holds an end
// mark or a NUL, the at-end state never goes back once reached, and the only
// failures are "Input past end of file" (after which the input is at its
// end) and "Illegal function call" (a field too long).
#include <cstddef>
#include <cstdint>

#include "base/failure.h"
#include "base/file_table.h"
#include "converter/text_input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz::WriteWholeFile("IN", data, size);
  converter::TextInput& input = converter::OpenForReading("IN", 1);
  bool ended = false;
  try {
    // Every field consumes at least one byte, so the loop is bounded.
    for (std::size_t fields = 0; fields <= size + 1; ++fields) {
      const bool at_end = converter::AtEnd(input);
      FUZZ_CHECK(!ended || at_end);
      ended = at_end;
      const base::String field = converter::ReadField(input);
      FUZZ_CHECK(!ended);
      FUZZ_CHECK(field.size() <= base::kMaxStringLength);
      FUZZ_CHECK(field.find('\x1A') == base::String::npos);
      FUZZ_CHECK(field.find('\0') == base::String::npos);
    }
    FUZZ_CHECK(false);  // more fields than bytes
  } catch (const base::Failure& failure) {
    if (failure.number() == base::kInputPastEndOfFile) {
      FUZZ_CHECK(converter::AtEnd(input));
      bool failed_again = false;
      try {
        converter::ReadField(input);
      } catch (const base::Failure& again) {
        failed_again = again.number() == base::kInputPastEndOfFile;
      }
      FUZZ_CHECK(failed_again);
    } else {
      FUZZ_CHECK(failure.number() == base::kIllegalFunctionCall);
    }
  }
  base::OpenFiles().CloseAll();
  return 0;
}
