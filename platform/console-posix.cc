// Command tail, console, break key and exit on POSIX hosts.
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/interruption.h"
#include "platform/memory_reserve.h"
#include "platform/terminal_settings.h"

namespace vormakel::platform {

namespace {


bool stdin_is_console = false;
bool stdout_is_console = false;
std::string command_tail;

// The command line's arguments as the system passed them.
struct Arguments {
  int count = 0;
  char** values = nullptr;
  bool joined = false;  // command_tail holds them joined
} arguments;

// The break key is the terminal's interrupt key; a request to terminate or a
// hang-up also asks for a break, so that pending output reaches its file.
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A closed pipe and a file-size limit show as failed writes, never as the
// silent end of the process.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

struct sigaction saved_break[std::size(kBreakSignals)];
struct sigaction saved_ignored[std::size(kIgnoredSignals)];
bool settings_changed = false;

extern "C" void OnBreakSignal(int /*signal*/) { RequestBreak(); }

// The target system hands a program its command line as one text. Here the
// arguments come as a list, so they are joined with single spaces. An
// argument that is empty or holds a space or a carriage return is put in
// double quotes, as such a command line would carry it: it can then never
// be split into other file names, and the quote makes the file layer refuse
// it as a name. The tail is not cut at any length.
std::string JoinArguments(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i > 1) tail += ' ';
    if (argument.empty() || argument.find_first_of(" \r") != std::string::npos) {
      tail += '"' + argument + '"';
    } else {
      tail += argument;
    }
  }
  tail += '\r';
  return tail;
}

// A standard descriptor that the program was started without would be the
// number of the first file it opens, and the console's text would go into
// that file. Each one that is closed is opened on the null device, from 0
// up, so that each open takes the very number that is missing. False when
// the null device cannot be opened.
bool OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null =
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      if (null >= 0) ::close(null);
      return false;
    }
  }
  return true;
}

// The terminals switched by SwitchTerminal, each descriptor with the
// settings its terminal had before the first switch of that terminal. The
// run opens at most InFile and OutFile; a terminal beyond the table is
// left alone.
struct SwitchedTerminal {
  dev_t device;
  int fd;
  termios saved;
};
SwitchedTerminal switched[4];
std::size_t switched_count = 0;

bool SetTerminal(int fd, const termios& settings) {
  return RetryAfterSignal(OnInterrupt::kRetry, [&] {
           return ::tcsetattr(fd, TCSANOW, &settings);
         }) == 0;
}

void Pause() {
  timespec rest{0, 100L * 1000 * 1000};  // a tenth of a second
  RetryAfterSignal(OnInterrupt::kEndAtBreak,
                   [&] { return ::nanosleep(&rest, &rest); });
}

}  // namespace

void CatchBreaks() {
  // Only constant-initialised state is used here: on Linux this runs from
  // .preinit_array, before any constructor.
  if (settings_changed) return;
  struct sigaction on_break {};
  on_break.sa_handler = OnBreakSignal;
  sigemptyset(&on_break.sa_mask);
  on_break.sa_flags = 0;  // no SA_RESTART: a blocking read returns at once
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    ::sigaction(kBreakSignals[i], &on_break, &saved_break[i]);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i) {
    ::sigaction(kIgnoredSignals[i], &ignore, &saved_ignored[i]);
  }
  settings_changed = true;
}

void StartRun(int argc, char** argv) {
  // A break is caught from the first moment on: where the program did not
  // catch the break signals before its constructors, it does so before
  // anything else here, so that even a break in the first instant of the
  // run ends it with "*Break*" instead of killing the process.
  CatchBreaks();
  // Without its standard descriptors, or without the memory to end a run
  // properly, the program cannot tell anything: it ends at once, silently.
  if (!OpenMissingStandardDescriptors() || !KeepMemoryReserve()) {
    EndProcess(1);
  }
  arguments = {argc, argv};
  stdin_is_console = ::isatty(STDIN_FILENO) == 1;
  stdout_is_console = ::isatty(STDOUT_FILENO) == 1;
}

// A terminal read as InFile gives its bytes as typed: Enter gives CR,
// which ends a field, and LF only Ctrl-J; Ctrl-Z and Ctrl-\ are bytes of the
// input (0x1A is an ordinary byte on a device) instead of suspending or
// killing the program with the terminal still switched. Ctrl-C breaks:
// ISIG stays on. The terminal still edits a line (when it is in canonical
// mode, as it usually is) and hands it over at Enter (VEOL), and Ctrl-D at
// the start of a line delivers nothing, which ends the input, as the
// Windows console ends it at Ctrl-Z: in a mode without line editing Ctrl-D
// would be a byte like any other and a terminal would never end.
void SwitchTerminal(int fd) {
  termios settings{};
  struct stat st {};
  if (::tcgetattr(fd, &settings) != 0 || ::fstat(fd, &st) != 0) return;
  // A job in the background would be stopped by the change, or change the
  // terminal under the shell in the foreground.
  const pid_t foreground = ::tcgetpgrp(fd);
  if (foreground != -1 && foreground != ::getpgrp()) return;
  if (switched_count == std::size(switched)) return;
  termios original = settings;
  for (std::size_t i = 0; i < switched_count; ++i) {
    if (switched[i].device == st.st_rdev) original = switched[i].saved;
  }
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
  settings.c_lflag |= ISIG;
  settings.c_cc[VEOL] = '\r';
  settings.c_cc[VSUSP] = _POSIX_VDISABLE;
  settings.c_cc[VQUIT] = _POSIX_VDISABLE;
  if (SetTerminal(fd, settings)) {
    switched[switched_count++] = {st.st_rdev, fd, original};
  }
}

void RestoreTerminal(int fd) {
  for (std::size_t i = 0; i < switched_count; ++i) {
    if (switched[i].fd != fd) continue;
    const SwitchedTerminal closing = switched[i];
    switched[i] = switched[--switched_count];
    for (std::size_t j = 0; j < switched_count; ++j) {
      if (switched[j].device == closing.device) return;
    }
    SetTerminal(fd, closing.saved);
    return;
  }
}

void RestoreTerminals() {
  while (switched_count > 0) RestoreTerminal(switched[0].fd);
}

void RestoreSettings() {
  // The terminals first: a break after the handlers are put back ends the
  // process at once.
  RestoreTerminals();
  if (!settings_changed) return;
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    ::sigaction(kBreakSignals[i], &saved_break[i], nullptr);
  }
  for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i) {
    ::sigaction(kIgnoredSignals[i], &saved_ignored[i], nullptr);
  }
  settings_changed = false;
}

const std::string& CommandTail() {
  // Joined at the first use rather than in StartRun: by then the program's
  // logic runs, and running out of memory here is reported as such.
  if (!arguments.joined) {
    command_tail = JoinArguments(arguments.count, arguments.values);
    arguments.joined = true;
  }
  return command_tail;
}

bool StdinIsConsole() { return stdin_is_console; }
bool StdoutIsConsole() { return stdout_is_console; }

void WriteStdout(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = RetryAfterSignal(OnInterrupt::kRetry, [&] {
      return ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    });
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}


void DiscardTypedKeys() {
  if (::isatty(STDIN_FILENO) == 1) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void WaitForKey() {
  Pause();
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSAFLUSH discards what was typed before the prompt, in the same step
  // as the switch, so no key can slip in between.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return;
  // One key ends the wait. So do a break request, an end of input and an
  // error: the program never hangs on a console that has gone away. The
  // break signals stay blocked except inside pselect, so a break that comes
  // during the pause or just before the wait is seen and not slept through.
  sigset_t breaks;
  sigset_t open_mask;
  sigemptyset(&breaks);
  for (const int number : kBreakSignals) sigaddset(&breaks, number);
  ::sigprocmask(SIG_BLOCK, &breaks, &open_mask);
  while (!BreakPending()) {
    fd_set keyboard;
    FD_ZERO(&keyboard);
    FD_SET(STDIN_FILENO, &keyboard);
    const int ready = RetryAfterSignal(OnInterrupt::kEndAtBreak, [&] {
      return ::pselect(STDIN_FILENO + 1, &keyboard, nullptr, nullptr, nullptr,
                       &open_mask);
    });
    if (ready < 0 && BreakPending()) break;
    char key;
    [[maybe_unused]] const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    break;
  }
  ::sigprocmask(SIG_SETMASK, &open_mask, nullptr);
  // A key may send several bytes (an arrow key sends an escape sequence),
  // and they arrive together. Only the first is read above; TCSAFLUSH drops
  // the rest with the switch back, so nothing of the key reaches the next
  // program that reads the terminal.
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

void EndProcess(int status) { std::exit(status); }

}  // namespace vormakel::platform
