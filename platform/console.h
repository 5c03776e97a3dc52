// The process's side of the host: command tail, console, break key, exit.
#ifndef PLATFORM_CONSOLE_H_
#define PLATFORM_CONSOLE_H_

#include <string>
#include <string_view>

namespace vormakel::platform {

/// Starts watching for the break key: a break request from here on only
/// sets the break flag. Nothing on a later call. Uses only state that is
/// set before any constructor runs, so the program may call it before its
/// static initialisation (on Linux, from .preinit_array).
void CatchBreaks();

/// Starts watching for the break key (CatchBreaks), first of all; makes a closed pipe or
/// a size limit show as a failed write instead of ending the process; puts
/// the null device in the place of a standard handle that the program was
/// started without, so that no file of the run can take its place; keeps a
/// little memory back for ending a run that runs out of it; and settles
/// whether standard input and standard output are the console. Where the
/// null device or that little memory is not to be had, the process ends at
/// once with status 1 and shows nothing. Called once, before anything else;
/// allocates nothing on the heap.
void StartRun(int argc, char** argv);

/// Puts back every setting that StartRun changed.
void RestoreSettings();

/// The text behind the program's name on its command line, ended by a
/// carriage return. Valid after StartRun; put together at the first call,
/// which raises std::bad_alloc when there is no memory for it.
const std::string& CommandTail();

/// The console state settled by StartRun.
bool StdinIsConsole();
bool StdoutIsConsole();

/// Writes the bytes to standard output at once, unbuffered, untranslated.
/// A standard output that cannot take them is ignored: there is nowhere else
/// to tell it.
void WriteStdout(std::string_view bytes);

/// Whether standard error is the console, asked at the call.
bool StderrIsConsole();

/// Writes the bytes to standard error at once, as WriteStdout() writes.
void WriteStderr(std::string_view bytes);

/// Discards every key typed at the console so far.
void DiscardTypedKeys();

/// Waits a moment, discards what was typed meanwhile, and waits for one key
/// from the console without showing it. Returns early, never hangs, when the
/// console goes away or a break is requested.
void WaitForKey();

/// Ends the process with the status. Does not return.
[[noreturn]] void EndProcess(int status);

/// The signal that asked the run to end (SIGXCPU, a soft limit on
/// processor time, on Linux), or 0. It asks as a break does, and the run
/// then ends by that signal (EndBySignal).
int PendingEndSignal();

/// Ends the process by the signal with its default action, so that the
/// caller sees the process ended by it. Does not return.
[[noreturn]] void EndBySignal(int number);

}  // namespace vormakel::platform

#endif  // PLATFORM_CONSOLE_H_
