// The converter's entry: settle the host, then run to the end.
#include "converter/command_line.h"
#include "converter/end_of_run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  vormakel::platform::StartRun(argc, argv);
  vormakel::converter::RunToEnd(vormakel::converter::RunCommandLine);
}
