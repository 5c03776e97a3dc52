// vormakel-check's entry: settle the host as the converter does, check
// InFile, end with the check's status.
#include "check/input_check.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  vormakel::platform::StartRun(argc, argv);
  const int status = vormakel::check::CheckCommandLine();
  vormakel::platform::RestoreSettings();
  vormakel::platform::ExitProcess(status);
}
