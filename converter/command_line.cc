// The converter's command line: the command text, its checks, the messages.
#include "converter/command_line.h"

#include "base/failure.h"
#include "converter/record_copy.h"
#include "filelib/file_probe.h"
#include "platform/console.h"
#include "platform/file_name.h"
#include "platform/file_system.h"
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
base::String CommandTextAsTyped(std::string_view tail) {
  std::size_t i = tail.find_first_not_of(' ');
  base::String text;
  for (; i < tail.size() && text.size() < base::kMaxStringLength; ++i) {
    const char byte = tail[i];
    if (byte == '\r' || byte == '\0') break;
    text.push_back(byte);
  }
  return text;
}

base::String PrepareCommandText(std::string_view tail) {
  return platform::InCapitals(CommandTextAsTyped(tail));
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
  // Split as typed: turning a to z into capitals moves no space, so the
  // words are those of the command text in capitals, in their own case.
  const base::String typed = CommandTextAsTyped(platform::CommandTail());
  base::CheckBreak();
  stringlib::WordList words(3);
  stringlib::SplitWords(typed, words);
  // The names are checked in capitals; the files are looked up as typed
  // first, then in capitals (a missing OutFile is made in capitals).
  const base::String& in_typed = words[0];
  const base::String& out_typed = words[1];
  const base::String in_file = platform::InCapitals(in_typed);
  const base::String out_file = platform::InCapitals(out_typed);

  base::CheckBreak();
  if (in_file.empty() || out_file.empty() || in_file == out_file) {
    WriteMessage("Syntax Error");
    return EndReason::kMessage;
  }
  base::CheckBreak();
  if (filelib::FileExists(in_typed) != -1) {
    WriteMessage("File Not Found");
    return EndReason::kMessage;
  }
  // The probe's file system is the default; the copy is handed the same.
  CopyRecords(platform::DefaultFileSystem(), in_typed, out_typed);
  return EndReason::kNormal;
}

}  // namespace vormakel::converter
