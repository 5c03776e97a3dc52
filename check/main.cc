// vormakel-check's entry: settle the host as the converter does, check
// InFile, end with the check's status.
#include "check/input_check.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  vormakel::platform::StartRun(argc, argv);
  const int status = vormakel::check::CheckCommandLine();
  vormakel::platform::RestoreSettings();
  // A signal that asked the run to end (as a break does) ends it by that
  // signal, as it ends the converter.
  if (const int signal = vormakel::platform::PendingEndSignal(); signal != 0) {
    vormakel::platform::EndBySignal(signal);
  }
  vormakel::platform::EndProcess(status);
}
