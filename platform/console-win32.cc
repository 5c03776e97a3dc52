// Command tail, console, break key and exit on Windows.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/console_events.h"
#include "platform/memory_reserve.h"

namespace vormakel::platform {

namespace {


bool stdin_is_console = false;
bool stdout_is_console = false;
std::string command_tail;
bool tail_taken = false;  // command_tail holds the tail
bool handler_installed = false;
HANDLE main_thread = nullptr;

// Sets the break request flag and makes a read that blocks the program's
// thread (a pipe, the console) return, so that the break is seen at once.
// A write that waits is cancelled too; Write() goes on with it after the
// first break of the run.
void BreakAndCancelIo() {
  RequestBreak();
  if (main_thread != nullptr) ::CancelSynchronousIo(main_thread);
}

// A standard handle is the console when the console reports a mode for it;
// a file, a pipe or the null device does not.
bool IsConsoleHandle(DWORD which) {
  DWORD mode = 0;
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(handle, &mode) != 0;
}

// A standard handle that is no open handle of the program's: a parent that
// passed handles without letting the program inherit them leaves only their
// numbers, and the first files the program opens can get those very numbers;
// the console's text would then go into them. Each such handle is replaced by
// one on the null device. No handle at all (NULL) or INVALID_HANDLE_VALUE is
// left as it is: no file can ever have that value, and writing to it fails.
// False when the null device cannot be opened.
bool ReplaceLostStandardHandles() {
  for (const DWORD which :
       {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    ::SetLastError(ERROR_SUCCESS);
    if (::GetFileType(handle) != FILE_TYPE_UNKNOWN ||
        ::GetLastError() != ERROR_INVALID_HANDLE) {
      continue;
    }
    const HANDLE null = ::CreateFileA(
        "NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null == INVALID_HANDLE_VALUE) return false;
    ::SetStdHandle(which, null);
  }
  return true;
}

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (ActionForControlEvent(event)) {
    case ControlAction::kIgnore:
      return TRUE;
    case ControlAction::kBreak:
      BreakAndCancelIo();
      return TRUE;
    case ControlAction::kBreakAndHold:
      // The system ends the process once this handler returns. Blocking
      // here lets the program's own thread see the break, write what is
      // pending and close its files; that thread then ends the process.
      BreakAndCancelIo();
      ::Sleep(INFINITE);
      return TRUE;
    case ControlAction::kPassOn:
      break;
  }
  return FALSE;
}

// The command line as the system passes it, less the program's name: a
// quoted name runs to its closing quote, an unquoted one to the first space
// or tab. What follows is the tail, unchanged.
std::string TailOfCommandLine(const char* line) {
  const char* p = line;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  return std::string(p) + '\r';
}

}  // namespace

ControlAction ActionForControlEvent(unsigned long event) {
  switch (event) {
    case CTRL_BREAK_EVENT: return ControlAction::kBreak;
    case CTRL_C_EVENT: return ControlAction::kIgnore;  // Ctrl-C is no break
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return ControlAction::kBreakAndHold;
    default: return ControlAction::kPassOn;
  }
}

void CatchBreaks() {
  if (!handler_installed) {
    handler_installed = ::SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
  }
}

void StartRun(int /*argc*/, char** /*argv*/) {
  // A break is caught from the first moment on: the handler is set before
  // anything else, so that even a break in the first instant of the run
  // ends it with "*Break*".
  CatchBreaks();
  // No dialog box for a critical device error: the call fails at once and
  // the program reports it.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Without its standard handles, or without the memory to end a run
  // properly, the program cannot tell anything: it ends at once, silently.
  if (!ReplaceLostStandardHandles() || !KeepMemoryReserve()) EndProcess(1);
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(),
                    ::GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  stdin_is_console = IsConsoleHandle(STD_INPUT_HANDLE);
  stdout_is_console = IsConsoleHandle(STD_OUTPUT_HANDLE);
}

void RestoreSettings() {
  if (handler_installed) ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
  handler_installed = false;
}

const std::string& CommandTail() {
  // Put together at the first use rather than in StartRun: by then the
  // program's logic runs, and running out of memory here is reported as
  // such.
  if (!tail_taken) {
    command_tail = TailOfCommandLine(::GetCommandLineA());
    tail_taken = true;
  }
  return command_tail;
}

bool StdinIsConsole() { return stdin_is_console; }
bool StdoutIsConsole() { return stdout_is_console; }

namespace {

void WriteAll(DWORD which, std::string_view bytes) {
  const HANDLE out = ::GetStdHandle(which);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    const DWORD size = static_cast<DWORD>(bytes.size() - done);
    if (!::WriteFile(out, bytes.data() + done, size, &put, nullptr) ||
        put == 0) {
      return;
    }
    done += put;
  }
}

}  // namespace

void WriteStdout(std::string_view bytes) { WriteAll(STD_OUTPUT_HANDLE, bytes); }

bool StderrIsConsole() { return IsConsoleHandle(STD_ERROR_HANDLE); }

void WriteStderr(std::string_view bytes) { WriteAll(STD_ERROR_HANDLE, bytes); }


void DiscardTypedKeys() {
  if (stdin_is_console) ::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE));
}

void WaitForKey() {
  ::Sleep(100);
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  ::FlushConsoleInputBuffer(in);
  // Reading input events shows nothing: the key is neither echoed nor
  // passed on. Only a key going down counts.
  for (;;) {
    if (BreakPending()) return;
    const DWORD ready = ::WaitForSingleObject(in, 100);
    if (ready == WAIT_TIMEOUT) continue;
    if (ready != WAIT_OBJECT_0) return;
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::ReadConsoleInputA(in, &record, 1, &count)) return;
    if (count == 1 && record.EventType == KEY_EVENT &&
        record.Event.KeyEvent.bKeyDown) {
      return;
    }
  }
}

void EndProcess(int status) { std::exit(status); }

// No signal asks a run to end on Windows.
int PendingEndSignal() { return 0; }

void EndBySignal(int /*number*/) { EndProcess(1); }

}  // namespace vormakel::platform
