// How every run ends: the failure report, the break, closing, the key prompt.
#ifndef CONVERTER_END_OF_RUN_H_
#define CONVERTER_END_OF_RUN_H_

#include "base/failure.h"

namespace vormakel::converter {

/// Why a run ends. It decides the key prompt and the exit status.
enum class EndReason {
  kNormal,   // the record copy finished: status 0
  kMessage,  // the misuse or missing-file message: status 2, nothing done
  kFailure,  // a failure report: status 1
  kBreak,    // the user's break: status 1
};

/// Closes the open files (reporting a failure met on the way), shows the key
/// prompt after a failure or a break when both standard input and standard
/// output are the console, puts back the settings changed at the start, and
/// exits. Does not return.
[[noreturn]] void EndRun(EndReason reason);

/// Writes the failure report and ends the run. Does not return.
[[noreturn]] void ReportFailure(const base::Failure& failure);

/// Runs the program's logic and ends the run the way it ended: normally with
/// the reason that `body` returns, or through a failure or a break raised in
/// it. Does not return.
[[noreturn]] void RunToEnd(EndReason (*body)());

}  // namespace vormakel::converter

#endif  // CONVERTER_END_OF_RUN_H_
