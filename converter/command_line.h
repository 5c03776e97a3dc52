// The converter's command line: the command text, its checks, the messages.
#ifndef CONVERTER_COMMAND_LINE_H_
#define CONVERTER_COMMAND_LINE_H_

#include <string_view>

#include "base/byte_string.h"
#include "converter/end_of_run.h"

namespace vormakel::converter {

/// The command text made from a command tail as typed: from its first byte
/// that is not a space up to its first CR or NUL, at most as long as a
/// string.
base::String CommandTextAsTyped(std::string_view tail);

/// The command text made from a command tail: CommandTextAsTyped() with
/// letters a to z in capitals.
base::String PrepareCommandText(std::string_view tail);

/// Writes the text and CR LF to standard output. Allocates nothing.
void WriteConsoleLine(std::string_view text);

/// Takes InFile and OutFile from the command text, checks them in
/// capitals, and hands them as typed to the probe and the record copy. Returns kMessage after the misuse or the
/// missing-file message, kNormal after the record copy.
EndReason RunCommandLine();

}  // namespace vormakel::converter

#endif  // CONVERTER_COMMAND_LINE_H_
