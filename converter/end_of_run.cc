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
[[noreturn]] void EndWithBreak() {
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
  if ((reason == EndReason::kFailure || reason == EndReason::kBreak) &&
      platform::StdinIsConsole() && platform::StdoutIsConsole()) {
    platform::WriteStdout("\r\nHit any key to return to system");
    platform::WaitForKey();
    platform::WriteStdout("\r\n");
  }
  platform::RestoreSettings();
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
