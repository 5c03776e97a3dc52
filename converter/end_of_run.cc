// How every run ends: the failure report, the break, closing, the key prompt.
#include "converter/end_of_run.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

#include "base/file_table.h"
#include "base/places.h"
#include "platform/break_flag.h"
#include "platform/console.h"

namespace vormakel::converter {

namespace {

int ExitStatus(EndReason reason) {
  switch (reason) {
    case EndReason::kNormal: return 0;
    case EndReason::kMessage: return 2;
    case EndReason::kFailure:
    case EndReason::kBreak: return 1;
  }
  return 1;
}

// The longest report: the longest text, the longer location, the address.
constexpr std::size_t kReportRoom = 128;

// The location names the module and the place of the step. No module has
// line numbers: the file library's line table holds one line 0 for each of
// its steps, so its reports read "line 0 of"; the others have no line at all.
// The address is the module's number and the step's, four hex digits each.
// The report is put together in `room` and takes nothing from the heap, so
// that running out of memory can be reported too.
std::string_view FormatReportInto(const base::Failure& failure,
                                  char (&room)[kReportRoom]) {
  const base::Place place = failure.place();
  const int length = std::snprintf(
      room, sizeof room, "\r\n%s in line %smodule %s at address %04X:%04X\r\n",
      base::FailureText(failure.number()),
      place.module == base::Module::kZumfile ? "0 of " : "No line number in ",
      base::ModuleName(place.module), static_cast<unsigned>(place.module),
      unsigned{place.step});
  return {room, std::min(static_cast<std::size_t>(length), sizeof room - 1)};
}

void WriteFailureReport(const base::Failure& failure) {
  char room[kReportRoom];
  platform::WriteStdout(FormatReportInto(failure, room));
}

// Closes every open file, pending output written first.
void CloseAllFiles() { base::OpenFiles().CloseAll(); }

// The break request acted on: typed keys discarded, "*Break*" written with
// no line end, and the run ended with the files closed.
// A signal that asks the run to end (SIGXCPU at a soft limit on processor
// time) stops it as a break does, so the copy has written the blocks of
// OutFile's buffer that a writer of 512-byte blocks would have written by
// then. What such a writer would have lost to the signal is lost here: the
// block being filled stays unwritten, nothing is shown, no file is closed,
// and the process ends by the signal, as it ended before (status 128 plus
// the signal's number in a shell, a core dump where the limit on core
// files allows one).
[[noreturn]] void EndWithBreak() {
  if (const int signal = platform::PendingEndSignal(); signal != 0) {
    platform::RestoreSettings();
    platform::EndBySignal(signal);
  }
  platform::ClearBreak();
  platform::DiscardTypedKeys();
  platform::WriteStdout("*Break*");
  EndRun(EndReason::kBreak);
}

}  // namespace

void EndRun(EndReason reason) {
  // A file whose writing back or closing fails leaves the table before the
  // failure is raised, so every round closes at least one file and the loop
  // ends; no file is reported twice.
  for (;;) {
    try {
      CloseAllFiles();
      break;
    } catch (const base::Failure& failure) {
      WriteFailureReport(failure);
      reason = EndReason::kFailure;
    } catch (const base::BreakRequest&) {
      // A break that stopped a write-back: that file is released; the
      // others are still closed.
      platform::ClearBreak();
    }
  }
  // A signal that asked the run to end while it was ending (see
  // EndWithBreak) ends it too, once the files are closed.
  if ((reason == EndReason::kFailure || reason == EndReason::kBreak) &&
      platform::StdinIsConsole() && platform::StdoutIsConsole() &&
      platform::PendingEndSignal() == 0) {
    platform::WriteStdout("\r\nHit any key to return to system");
    platform::WaitForKey();
    platform::WriteStdout("\r\n");
  }
  platform::RestoreSettings();
  if (const int signal = platform::PendingEndSignal(); signal != 0) {
    platform::EndBySignal(signal);
  }
  platform::EndProcess(ExitStatus(reason));
}

void ReportFailure(const base::Failure& failure) {
  WriteFailureReport(failure);
  EndRun(EndReason::kFailure);
}

void RunToEnd(EndReason (*body)()) {
  EndReason reason = EndReason::kNormal;
  try {
    reason = body();
  } catch (const base::Failure& failure) {
    ReportFailure(failure);
  } catch (const base::BreakRequest&) {
    EndWithBreak();
  } catch (const std::bad_alloc&) {
    ReportFailure(base::Failure(base::kOutOfStringSpace, kStringSpace));
  }
  EndRun(reason);
}

}  // namespace vormakel::converter
