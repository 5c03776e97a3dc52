// Uses both libraries: tidies a line of text with the string functions, then
// copies a file with CopyFileBinary.
//
//   consumer SOURCE DESTINATION
//
// Prints one line per result and exits with the copy's status, or with 3
// after a failure, whose number is printed.
#include <cstdint>
#include <cstdio>

#include "base/failure.h"

#include <vormakel/base/byte_string.h>
#include <vormakel/base/failure.h>
#include <vormakel/base/file_table.h>
#include <vormakel/filelib/block_copy.h>
#include <vormakel/filelib/file_probe.h>
#include <vormakel/stringlib/char_strip.h>
#include <vormakel/stringlib/split_words.h>
#include <vormakel/stringlib/trim_blanks.h>
#include <vormakel/stringlib/word_list.h>

namespace {

namespace base = vormakel::base;
namespace filelib = vormakel::filelib;
namespace stringlib = vormakel::stringlib;

void Show(const char* what, const base::String& text) {
  std::printf("%s: [%s]\n", what, text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: consumer SOURCE DESTINATION\n");
    return 64;
  }
  const base::String line = "  --one,two,,three--  ";
  const base::String trimmed = stringlib::TrimBlanks(line);
  Show("TrimBlanks", trimmed);
  Show("StripLeadingChar", stringlib::StripLeadingChar(trimmed, "-"));
  Show("StripTrailingChar", stringlib::StripTrailingChar(trimmed, "-"));
  const base::String stripped = stringlib::StripChar(trimmed, "-");
  Show("StripChar", stripped);
  const base::String spaced = stringlib::ReplaceChar(stripped, ",", " ");
  Show("ReplaceChar", spaced);
  stringlib::WordList words(3);
  const std::int16_t count = stringlib::SplitWords(spaced, words);
  std::printf("SplitWords: %d [%s] [%s] [%s] [%s]\n", count, words[0].c_str(),
              words[1].c_str(), words[2].c_str(), words[3].c_str());

  const base::String source = argv[1];
  const base::String destination = argv[2];
  try {
    std::printf("FileExists: %d\n", filelib::FileExists(source));
    const std::int16_t status = filelib::CopyFileBinary(source, destination);
    std::printf("CopyFileBinary: %d\n", status);
    return status;
  } catch (const base::Failure& failure) {
    // A failed copy leaves its files open for the caller to close.
    consumer::ReportFailure(static_cast<int>(failure.number()));
    try {
      base::OpenFiles().CloseAll();
    } catch (const base::Failure&) {
    }
    return 3;
  }
}
