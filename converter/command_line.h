// The converter's command line: the command text, its checks, the messages.
#ifndef CONVERTER_COMMAND_LINE_H_
#define CONVERTER_COMMAND_LINE_H_

#include <string_view>

#include "base/byte_string.h"
#include "converter/end_of_run.h"

namespace vormakel::converter {

/// The command text made from a command tail: from its first byte that is
/// not a space up to its first CR or NUL, letters a to z in capitals, and
/// at most as long as a string. Never fails.
base::String PrepareCommandText(std::string_view tail);

/// The command text of this run's command tail.
base::String ReadCommandTail();

/// Writes the text and CR LF to standard output. Allocates nothing.
void WriteConsoleLine(std::string_view text);

/// Takes InFile and OutFile from the command text, checks them, and hands
/// them to the record copy. Returns kMessage after the misuse or the
/// missing-file message, kNormal after the record copy.
EndReason RunCommandLine();

}  // namespace vormakel::converter

#endif  // CONVERTER_COMMAND_LINE_H_
