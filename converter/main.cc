// The converter's entry: settle the host, then run to the end.
#include "converter/command_line.h"
#include "converter/end_of_run.h"
#include "platform/console.h"

#if defined(__linux__)
namespace {

// The C library calls the functions of .preinit_array before every
// constructor of the program and of the libraries it is linked with, so a
// break from there on is caught; before it, the system is still loading the
// program.
void CatchBreaksBeforeConstructors(int /*argc*/, char** /*argv*/,
                                   char** /*envp*/) {
  vormakel::platform::CatchBreaks();
}

[[gnu::used, gnu::section(".preinit_array")]] void (
    *catch_breaks_first)(int, char**, char**) = CatchBreaksBeforeConstructors;

}  // namespace
#endif

int main(int argc, char** argv) {
  vormakel::platform::StartRun(argc, argv);
  vormakel::converter::RunToEnd(vormakel::converter::RunCommandLine);
}
