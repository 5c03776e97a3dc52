// The converter's command line: the command text, its checks, the messages.
#include "converter/command_line.h"

#include "base/failure.h"
#include "converter/record_copy.h"
#include "filelib/file_probe.h"
#include "platform/console.h"
#include "platform/file_name.h"
#include "stringlib/split_words.h"
#include "stringlib/word_list.h"

namespace vormakel::converter {

namespace {

constexpr char kUsageLine[] = "  VORMAKEL.EXE InFile OutFile";

void WriteMessage(const char* what) {
  base::CheckBreak();
  WriteConsoleLine("");
  WriteConsoleLine(what);
  WriteConsoleLine(kUsageLine);
  WriteConsoleLine("");
}

}  // namespace

// The host that the command line comes from cut it at its own length. A
// joined argument list can be far longer, so the text is cut where a string
// ends: the two names come first, and words after them never count.
base::String PrepareCommandText(std::string_view tail) {
  std::size_t i = tail.find_first_not_of(' ');
  base::String text;
  for (; i < tail.size() && text.size() < base::kMaxStringLength; ++i) {
    const char byte = tail[i];
    if (byte == '\r' || byte == '\0') break;
    text.push_back(platform::AsciiUpper(byte));
  }
  return text;
}

base::String ReadCommandTail() {
  return PrepareCommandText(platform::CommandTail());
}

void WriteConsoleLine(std::string_view text) {
  // Every console line ends with CR LF, on a terminal as well as redirected.
  // The two are written one after the other rather than joined, which
  // would take memory: a message is written whole even where none is left.
  platform::WriteStdout(text);
  platform::WriteStdout("\r\n");
}

EndReason RunCommandLine() {
  base::CheckBreak();
  const base::String command = ReadCommandTail();
  base::CheckBreak();
  stringlib::WordList words(3);
  stringlib::SplitWords(command, words);
  const base::String in_file = words[0];
  const base::String out_file = words[1];

  base::CheckBreak();
  if (in_file.empty() || out_file.empty() || in_file == out_file) {
    WriteMessage("Syntax Error");
    return EndReason::kMessage;
  }
  base::CheckBreak();
  if (filelib::FileExists(in_file) != -1) {
    WriteMessage("File Not Found");
    return EndReason::kMessage;
  }
  CopyRecords(in_file, out_file);
  return EndReason::kNormal;
}

}  // namespace vormakel::converter
