// Command tail, console, break key and exit on POSIX hosts.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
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

// A soft limit on processor time ends the run as the signal's default
// action would, but first the copy stops as at a break and writes what a
// writer of 512-byte blocks would have written by then (PendingEndSignal).
constexpr int kEndRequestSignal = SIGXCPU;

struct sigaction saved_break[std::size(kBreakSignals)];
struct sigaction saved_ignored[std::size(kIgnoredSignals)];
struct sigaction saved_end_request;
bool end_request_caught = false;
bool settings_changed = false;
volatile std::sig_atomic_t end_signal = 0;

extern "C" void OnBreakSignal(int /*signal*/) { RequestBreak(); }

extern "C" void OnEndRequest(int number) {
  end_signal = number;
  RequestBreak();
}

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

// The terminals whose settings the run changes: each terminal opened as a
// file (SwitchTerminal), and standard input while the key prompt waits
// (WaitForKey). An entry keeps the settings its terminal had when the run
// took it (the user's) and the run's own. The terminal has the run's
// settings only while the process is in its foreground: a stop gives the
// user's back, and a continue in the foreground takes the terminal again,
// since a shell puts its own settings in place while a job is stopped and
// owns the terminal while a job runs in the background. The signal
// handlers below read and change `held`, `user` and `run`; the program's
// own code changes the table only with those signals blocked
// (TerminalSignalsBlocked).
enum class Use {
  kRead,   // a terminal read as InFile
  kWrite,  // a terminal written as OutFile
  kKey,    // the key prompt's standard input
};

struct SwitchedTerminal {
  int fd;
  unsigned long device;  // the terminal itself, whatever name opened it
  Use use;
  bool held;     // the terminal has the run's settings now
  termios user;  // put back at a stop and at the end
  termios run;
};
SwitchedTerminal switched[4];  // InFile, OutFile and the key prompt at most
std::size_t switched_count = 0;

// Counted up by every SIGCONT while a terminal is switched.
volatile std::sig_atomic_t continues = 0;

// The terminal behind `fd`: /dev/tty and the terminal's own name give one
// device. All bits set when it cannot be told.
unsigned long TerminalDevice(int fd) {
#if defined(TIOCGDEV)
  unsigned int device = 0;
  if (::ioctl(fd, TIOCGDEV, &device) == 0) return device;
#endif
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<unsigned long>(st.st_rdev)
                               : ~0UL;
}

bool SetTerminal(int fd, const termios& settings, int when) {
  return RetryAfterSignal(OnInterrupt::kRetry, [&] {
           return ::tcsetattr(fd, when, &settings);
         }) == 0;
}

// True unless the process is in the background of the terminal. A
// terminal that is not the process's controlling terminal has no
// foreground for it (tcgetpgrp fails), and job control leaves it alone.
bool InForeground(int fd) {
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground == -1 || foreground == ::getpgrp();
}

// A terminal read as InFile gives its bytes as typed: Enter gives CR,
// which ends a field, and LF only Ctrl-J; Ctrl-Z and Ctrl-\ are bytes of
// the input (0x1A is an ordinary byte on a device) instead of suspending or
// killing the program with the terminal still switched. Ctrl-C breaks:
// ISIG stays on. The terminal still edits a line (when it is in canonical
// mode, as it usually is) and hands it over at Enter or Ctrl-J, and Ctrl-D
// at the start of a line delivers nothing, which ends the input, as the
// Windows console ends it at Ctrl-Z: in a mode without line editing Ctrl-D
// would be a byte like any other and a terminal would never end.
// The terminal itself takes Enter as LF and Ctrl-J as CR (ICRNL, INLCR;
// VEOL ends a line at that CR), so that its echo of Enter is a new line,
// not "^M" with the cursor left on the line; each read swaps them back
// (RestoreTypedLineEnds). The output settings are the user's: the
// program's own CR LF reach the screen as before.
termios FileSettings(termios settings) {
  settings.c_iflag |= ICRNL | INLCR;
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNCR | ISTRIP);
  settings.c_lflag |= ISIG;
  settings.c_cc[VEOL] = '\r';
  settings.c_cc[VSUSP] = _POSIX_VDISABLE;
  settings.c_cc[VQUIT] = _POSIX_VDISABLE;
  return settings;
}

// The key prompt reads one key a read, not shown.
termios KeySettings(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

// Another entry of the same terminal that has the run's settings now.
const SwitchedTerminal* HeldBesides(const SwitchedTerminal& terminal) {
  for (std::size_t i = 0; i < switched_count; ++i) {
    const SwitchedTerminal& other = switched[i];
    if (&other != &terminal && other.held &&
        other.device == terminal.device) {
      return &other;
    }
  }
  return nullptr;
}

// Puts the terminal into the run's settings when the process is in its
// foreground, keeping the user's first unless it has the run's already (a
// stop that cannot be caught, SIGSTOP, leaves it held: the settings found
// then may be the run's). In the background the terminal is the shell's:
// it is left alone and counts as given back. Async-signal-safe.
void Take(SwitchedTerminal& terminal, int when) {
  if (!InForeground(terminal.fd)) {
    terminal.held = false;
    return;
  }
  if (!terminal.held) {
    if (const SwitchedTerminal* other = HeldBesides(terminal)) {
      terminal.user = other->user;
    } else if (::tcgetattr(terminal.fd, &terminal.user) != 0) {
      return;
    }
    terminal.run = terminal.use == Use::kKey ? KeySettings(terminal.user)
                                             : FileSettings(terminal.user);
  }
  if (SetTerminal(terminal.fd, terminal.run, when)) terminal.held = true;
}

// Puts the user's settings back; in the background the shell has the
// terminal and it is only let go. Async-signal-safe.
void GiveBack(SwitchedTerminal& terminal, int when) {
  if (!terminal.held) return;
  terminal.held = false;
  if (InForeground(terminal.fd)) SetTerminal(terminal.fd, terminal.user, when);
}

void TakeAll() {
  for (std::size_t i = 0; i < switched_count; ++i) Take(switched[i], TCSANOW);
}

void GiveBackAll() {
  for (std::size_t i = 0; i < switched_count; ++i) {
    GiveBack(switched[i], TCSANOW);
  }
}

// The stop signals: the terminal is given back before the process stops.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// The signals whose default action ends the process. While a terminal is
// switched, each that is still at its default action puts the terminal
// back before it ends the process; those the run ignores (SIGPIPE,
// SIGXFSZ) or catches (SIGXCPU) are not at their default action and stay
// as they are. The real-time signals are added where they are watched.
constexpr int kEndingSignals[] = {
    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1,
    SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGXCPU, SIGXFSZ, SIGVTALRM,
    SIGPROF, SIGPOLL, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

// Every signal that may watch the terminals: blocked in each of their
// handlers and while the table changes.
sigset_t TerminalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kStopSignals) sigaddset(&set, number);
  sigaddset(&set, SIGCONT);
  for (const int number : kEndingSignals) sigaddset(&set, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    sigaddset(&set, number);
  }
  return set;
}

sigset_t watched;  // the signals caught while a terminal is switched
bool stack_installed = false;
// A stack for the handlers of a fault, so that a fault that ran out of
// stack still puts the terminal back.
alignas(16) char fault_stack[64 * 1024];

class TerminalSignalsBlocked {
 public:
  TerminalSignalsBlocked() {
    const sigset_t set = TerminalSignals();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~TerminalSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  TerminalSignalsBlocked(const TerminalSignalsBlocked&) = delete;
  TerminalSignalsBlocked& operator=(const TerminalSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Raises `number` at its default action, unblocked, so that the process
// ends or stops in here; the action it had goes to `previous`.
// Async-signal-safe.
void RaiseAtDefaultAction(int number, struct sigaction* previous) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(number, &fallback, previous);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
}

// Ends the process by `number` as its default action would, whatever the
// handler it had.
[[noreturn]] void DieBySignal(int number) {
  RaiseAtDefaultAction(number, nullptr);
  ::_exit(128 + number);  // not reached: every caller's signal ends the process
}

extern "C" void OnEndingSignal(int number) {
  GiveBackAll();
  DieBySignal(number);
}

// The stop with the signal's own default action, so that the shell sees
// the signal that stopped the job; the handler is back when the process is
// continued. A continue comes only once this handler has returned
// (SIGCONT is blocked here), and takes the terminal again.
extern "C" void OnStopSignal(int number) {
  const int saved_errno = errno;
  GiveBackAll();
  struct sigaction ours {};
  RaiseAtDefaultAction(number, &ours);  // stopped here until continued
  ::sigaction(number, &ours, nullptr);
  errno = saved_errno;
}

extern "C" void OnContinue(int /*signal*/) {
  const int saved_errno = errno;
  continues = continues + 1;
  TakeAll();
  errno = saved_errno;
}

// Catches `number` with `handler` if it is at its default action: a signal
// that the run ignores or catches, or that was ignored when the program
// started, or that a sanitizer's runtime catches, keeps what it does.
void Watch(int number, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (::sigaction(number, nullptr, &current) != 0 ||
      (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = TerminalSignals();
  action.sa_flags = flags;
  if (::sigaction(number, &action, nullptr) == 0) sigaddset(&watched, number);
}

// Called with the signals blocked as the first terminal is switched.
void WatchTerminalSignals() {
  sigemptyset(&watched);
  stack_t stack {};
  if (::sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE)) {
    stack.ss_sp = fault_stack;
    stack.ss_size = sizeof fault_stack;
    stack.ss_flags = 0;
    stack_installed = ::sigaltstack(&stack, nullptr) == 0;
  }
  for (const int number : kStopSignals) {
    Watch(number, OnStopSignal, SA_RESTART);
  }
  Watch(SIGCONT, OnContinue, SA_RESTART);
  for (const int number : kEndingSignals) {
    Watch(number, OnEndingSignal, SA_ONSTACK);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    Watch(number, OnEndingSignal, SA_ONSTACK);
  }
}

// Called with the signals blocked as the last terminal is put back.
void UnwatchTerminalSignals() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&watched, number) == 1) {
      ::sigaction(number, &fallback, nullptr);
    }
  }
  sigemptyset(&watched);
  if (stack_installed) {
    stack_t none {};
    none.ss_flags = SS_DISABLE;
    ::sigaltstack(&none, nullptr);
    stack_installed = false;
  }
}

// Enters `fd` in the table and takes its terminal when the process is in
// its foreground. False when it is no terminal or the table is full.
bool Enter(int fd, Use use, int when) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return false;
  const unsigned long device = TerminalDevice(fd);
  TerminalSignalsBlocked blocked;
  if (switched_count == std::size(switched)) return false;
  if (switched_count == 0) WatchTerminalSignals();
  SwitchedTerminal& terminal = switched[switched_count++];
  terminal = {fd, device, use, false, settings, settings};
  Take(terminal, when);
  return true;
}

// Takes the entry of `fd` for `use` out of the table, and puts its
// terminal back unless another entry of it still holds it.
void Leave(int fd, bool key, int when) {
  if (switched_count == 0) return;  // every file's close comes here
  TerminalSignalsBlocked blocked;
  for (std::size_t i = 0; i < switched_count; ++i) {
    if (switched[i].fd != fd || (switched[i].use == Use::kKey) != key) {
      continue;
    }
    SwitchedTerminal leaving = switched[i];
    switched[i] = switched[--switched_count];
    if (HeldBesides(leaving) == nullptr) GiveBack(leaving, when);
    if (switched_count == 0) UnwatchTerminalSignals();
    return;
  }
}

bool Held(int fd) {
  TerminalSignalsBlocked blocked;
  for (std::size_t i = 0; i < switched_count; ++i) {
    if (switched[i].fd == fd && switched[i].held) return true;
  }
  return false;
}

// Waits, stopped, until the process is in the foreground of the terminal,
// as a read of it from the background would: the process group is sent
// SIGTTIN, as the terminal sends it. False when the process cannot be
// stopped (SIGTTIN ignored or blocked, an orphaned process group) and stays
// in the background. Called with a terminal switched, so that SIGCONT is
// counted.
bool ComeToForeground(int fd) {
  while (!InForeground(fd)) {
    const std::sig_atomic_t before = continues;
    ::kill(0, SIGTTIN);
    if (continues == before) return false;
  }
  return true;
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
  // Only where it would end the process: ignored from the start, it stays
  // ignored.
  if (::sigaction(kEndRequestSignal, nullptr, &saved_end_request) == 0 &&
      (saved_end_request.sa_flags & SA_SIGINFO) == 0 &&
      saved_end_request.sa_handler == SIG_DFL) {
    on_break.sa_handler = OnEndRequest;
    end_request_caught =
        ::sigaction(kEndRequestSignal, &on_break, nullptr) == 0;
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

// A terminal opened for reading only is InFile. In the background it
// waits, stopped, until the job is brought to the foreground, as its first
// read would, and is switched then: the job takes the terminal at every
// continue in the foreground. A terminal written as OutFile is switched
// only in the foreground (at once, or at a continue there): a job in the
// background writes to it as before.
void SwitchTerminal(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  const bool reads = flags != -1 && (flags & O_ACCMODE) == O_RDONLY;
  if (!Enter(fd, reads ? Use::kRead : Use::kWrite, TCSANOW)) return;
  if (reads && !InForeground(fd)) ComeToForeground(fd);
}

void RestoreTypedLineEnds(int fd, void* data, std::size_t size) {
  if (switched_count == 0) return;
  for (std::size_t i = 0; i < switched_count; ++i) {
    if (switched[i].fd != fd || switched[i].use != Use::kRead) continue;
    unsigned char* bytes = static_cast<unsigned char*>(data);
    for (std::size_t j = 0; j < size; ++j) {
      if (bytes[j] == '\r') {
        bytes[j] = '\n';
      } else if (bytes[j] == '\n') {
        bytes[j] = '\r';
      }
    }
    return;
  }
}

void RestoreTerminal(int fd) { Leave(fd, false, TCSANOW); }

void RestoreTerminals() {
  while (switched_count > 0) {
    Leave(switched[0].fd, switched[0].use == Use::kKey, TCSANOW);
  }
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
  if (end_request_caught) {
    ::sigaction(kEndRequestSignal, &saved_end_request, nullptr);
    end_request_caught = false;
  }
  settings_changed = false;
}

int PendingEndSignal() { return end_signal; }

void EndBySignal(int number) { DieBySignal(number); }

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

namespace {

void WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = RetryAfterSignal(OnInterrupt::kRetry, [&] {
      return ::write(fd, bytes.data() + done, bytes.size() - done);
    });
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

void WriteStdout(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

bool StderrIsConsole() { return ::isatty(STDERR_FILENO) == 1; }

void WriteStderr(std::string_view bytes) { WriteAll(STDERR_FILENO, bytes); }


void DiscardTypedKeys() {
  // In the background the keys typed are the shell's.
  if (::isatty(STDIN_FILENO) == 1 && InForeground(STDIN_FILENO)) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void WaitForKey() {
  Pause();
  // TCSAFLUSH discards what was typed before the prompt, in the same step
  // as the switch, so no key can slip in between. In the background the
  // prompt waits, stopped, to be brought to the foreground; a job that
  // cannot be stopped there does not wait. A stop during the wait gives
  // the user's settings back, and the continue in the foreground takes the
  // prompt's again, so that one key still ends the wait, not shown.
  if (!Enter(STDIN_FILENO, Use::kKey, TCSAFLUSH)) return;
  if (!ComeToForeground(STDIN_FILENO) || !Held(STDIN_FILENO)) {
    Leave(STDIN_FILENO, true, TCSAFLUSH);
    return;
  }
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
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    // A read that a stop interrupted: the wait goes on, in pselect, where
    // a break can end it (not in the read, with the break signals blocked).
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ::sigprocmask(SIG_SETMASK, &open_mask, nullptr);
  // A key may send several bytes (an arrow key sends an escape sequence),
  // and they arrive together. Only the first is read above; TCSAFLUSH drops
  // the rest with the switch back, so nothing of the key reaches the next
  // program that reads the terminal.
  Leave(STDIN_FILENO, true, TCSAFLUSH);
}

void EndProcess(int status) { std::exit(status); }

}  // namespace vormakel::platform
