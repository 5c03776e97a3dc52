// Fuzzes opening for appending over arbitrary old file contents.
//
// The first byte of the input chooses the new lines, the rest is the old
// content. Properties: the file never shrinks; every old byte before the
// writing position (the first end mark among the last 128 bytes, or the end)
// is unchanged; the new lines follow there, and old bytes beyond them stay.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_table.h"
#include "converter/text_bytes.h"
#include "converter/text_output.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/temp_dir.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vormakel::fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const int lines = data[0] % 4;
  const std::string old(reinterpret_cast<const char*>(data + 1), size - 1);
  vormakel::testsupport::WriteBytes("OUT", old);

  vormakel::converter::TextOutput& output =
      vormakel::converter::OpenForAppending(
          vormakel::platform::HostFileSystem(), "OUT", 2);
  std::string added;
  for (int i = 0; i < lines; ++i) {
    const vormakel::base::String text(static_cast<std::size_t>(data[0]) * (i + 1), 'x');
    vormakel::converter::WriteLine(output, text);
    added += text;
    added.append(vormakel::converter::kLineEnd,
                 vormakel::converter::kLineEndSize);
  }
  vormakel::converter::CloseFile(output);
  FUZZ_CHECK(vormakel::base::OpenFiles().LowestFree() == 1);

  const std::string now = vormakel::testsupport::ReadBytes("OUT");
  FUZZ_CHECK(now.size() >= old.size());
  const std::size_t window = old.size() > 128 ? old.size() - 128 : 0;
  const std::size_t mark = old.find(vormakel::converter::kEndMark, window);
  const std::size_t at = mark == std::string::npos ? old.size() : mark;
  FUZZ_CHECK(now.compare(0, at, old, 0, at) == 0);
  FUZZ_CHECK(now.compare(at, added.size(), added) == 0);
  const std::size_t behind = at + added.size();
  if (behind < old.size()) {
    FUZZ_CHECK(now.size() == old.size());
    FUZZ_CHECK(now.compare(behind, std::string::npos, old, behind) == 0);
  } else {
    FUZZ_CHECK(now.size() == behind);
  }
  return 0;
}
