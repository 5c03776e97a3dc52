"""The ends of a run at a real terminal, and breaks.

The program runs on a pseudo-terminal that is its controlling terminal, so
the terminal's interrupt character reaches it as SIGINT, exactly as at a
console. Output processing is off on the terminal, so the bytes read from
its master side are the bytes the program wrote.
"""
import fcntl
import os
import pty
import resource
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from support import (ON_WINDOWS, SANITIZED, WAIT, ScratchCase, command,
                     lines, report_pattern, state_of, wait_until_blocked)


def setUpModule():
    # A Windows build meets the console through the console's own input
    # events and Ctrl-Break, which a POSIX terminal and its signals cannot
    # stand for; an emulator's console rewrites what it shows.
    if ON_WINDOWS:
        raise unittest.SkipTest(
            "left to Windows itself: the key prompt at the console and the "
            "break key (Ctrl-Break cannot be delivered under an emulator)")

PROMPT = b"\r\nHit any key to return to system"
USAGE = b"  VORMAKEL.EXE InFile OutFile\r\n\r\n"
OLD = b"OLD CONTENT\r\n"


PAST_END = report_pattern(b"Input past end of file")


def record_fields(count):
    """The fields of `count` records, each field unique and of one length."""
    return [b"%011d" % i for i in range(3 * count)]


def big_input(directory):
    """A few tens of MB of three-field records, and the output it gives."""
    fields = record_fields(1_200_000)
    path = os.path.join(directory, "BIG.CSV")
    with open(path, "wb") as f:
        f.write(b"".join(b"%s,%s,%s\r\n" % tuple(fields[i:i + 3])
                         for i in range(0, len(fields), 3)))
    return path, b"".join(field + b"\r\n" for field in fields)


def wait_until_larger(path, size, process):
    """Waits until the file has grown beyond `size` bytes."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if os.path.getsize(path) > size:
            return
        if process.poll() is not None:
            raise AssertionError("the program ended before the file grew")
        time.sleep(0.001)
    raise AssertionError("the file never grew")


class Terminal:
    """A pseudo-terminal with the program's side as its slave."""

    def __init__(self, echo=True):
        self.master, self.slave = pty.openpty()
        attrs = termios.tcgetattr(self.slave)
        attrs[1] &= ~(termios.OPOST | termios.ONLCR)
        if not echo:
            attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.settings = termios.tcgetattr(self.slave)
        self.output = b""

    def close(self):
        self.hang_up()
        os.close(self.slave)

    def hang_up(self):
        """Closes the master side, as closing a terminal window does."""
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def start(self, args, cwd, stdin=None, stdout=None, preexec=None):
        """Starts the program with the terminal as its controlling terminal;
        standard input and output are the terminal unless given."""
        stdin = self.slave if stdin is None else stdin
        stdout = self.slave if stdout is None else stdout

        def become_session_leader():
            if preexec is not None:
                preexec()
            os.setsid()
            for fd in (0, 1):
                if os.isatty(fd):
                    fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
                    return

        return subprocess.Popen(command(*args), cwd=cwd, stdin=stdin,
                                stdout=stdout, stderr=subprocess.DEVNULL,
                                preexec_fn=become_session_leader)

    def type(self, keys):
        os.write(self.master, keys)

    def interrupt_key(self):
        return termios.tcgetattr(self.slave)[6][termios.VINTR]

    def read_until(self, marker):
        """Reads the terminal's output until it ends with `marker`."""
        deadline = time.monotonic() + WAIT
        while not self.output.endswith(marker):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(
                    f"no {marker!r} on the terminal; it shows {self.output!r}")
            if select.select([self.master], [], [], left)[0]:
                self.output += os.read(self.master, 4096)
        return self.output

    def read_rest(self, quiet=0.3):
        """Reads until the terminal has been quiet for `quiet` seconds."""
        while select.select([self.master], [], [], quiet)[0]:
            self.output += os.read(self.master, 4096)
        return self.output

    def input_left(self):
        """What is still waiting in the terminal's input."""
        os.set_blocking(self.slave, False)
        try:
            return os.read(self.slave, 4096)
        except BlockingIOError:
            return b""
        finally:
            os.set_blocking(self.slave, True)


class TerminalCase(ScratchCase):
    def terminal(self, echo=True):
        term = Terminal(echo)
        self.addCleanup(term.close)
        return term

    def end(self, process):
        self.addCleanup(lambda: process.poll() is None and process.kill())
        try:
            return process.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")

    def assert_user_settings(self, term):
        self.assertTrue(termios.tcgetattr(term.slave) == term.settings,
                        "the terminal was not put back")

    def answer_prompt(self, term, process, key=b"k"):
        """Checks that the prompt waits, then answers it with one key."""
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "the prompt did not wait for a key")
        before = term.output
        term.type(key)
        self.assertEqual(self.end(process), 1)
        self.assertEqual(term.read_rest()[len(before):], b"\r\n",
                         "the key was shown, or more than CR LF followed")


class KeyPrompt(TerminalCase):
    def test_failure_report_then_one_new_key(self):
        # Every row is a key that ends the wait; nothing of it may be shown
        # or left over for the next program that reads the terminal.
        keys = [(b"k", "a letter"), (b"\r", "Enter"),
                (b"\x1b[A", "an arrow key, several bytes")]
        for key, what in keys:
            with self.subTest(key=what):
                self.write("TWO.CSV", b"a,b\r\n")
                term = self.terminal()
                # Keys typed before the program runs, a whole line and a
                # part of one, do not answer the prompt.
                term.type(b"ab\ncd")
                term.read_rest()
                term.output = b""
                process = term.start(["two.csv", "out.txt"], self.dir)
                shown = term.read_until(PROMPT)
                self.assertTrue(PAST_END.fullmatch(shown[:-len(PROMPT)]),
                                shown)
                self.answer_prompt(term, process, key)
                self.assertEqual(term.input_left(), b"")
                self.assertEqual(termios.tcgetattr(term.slave), term.settings)
                self.assertEqual(self.read("OUT.TXT"), b"a\r\nb\r\n")
                os.unlink(os.path.join(self.dir, "OUT.TXT"))

    def test_interrupt_key_ends_the_wait(self):
        # At once, while the prompt pauses, or later: the wait must end.
        for delay in (0.0, 0.5):
            with self.subTest(delay=delay):
                self.write("TWO.CSV", b"a,b\r\n")
                term = self.terminal(echo=False)
                process = term.start(["two.csv", "out.txt"], self.dir)
                term.read_until(PROMPT)
                time.sleep(delay)
                term.type(bytes(term.interrupt_key()))
                self.assertEqual(self.end(process), 1)
                self.assertTrue(term.read_rest().endswith(PROMPT + b"\r\n"))
                self.assertEqual(termios.tcgetattr(term.slave), term.settings)

    def test_no_prompt_when_either_side_is_redirected(self):
        for redirected in ("stdout", "stdin"):
            with self.subTest(redirected=redirected):
                self.write("TWO.CSV", b"a,b\r\n")
                term = self.terminal()
                with open(os.path.join(self.dir, "screen"), "w+b") as screen, \
                        open(os.path.join(self.dir, "keys"), "w+b") as keys:
                    if redirected == "stdout":
                        process = term.start(["two.csv", "out.txt"], self.dir,
                                             stdout=screen)
                    else:
                        process = term.start(["two.csv", "out.txt"], self.dir,
                                             stdin=keys)
                    # No key is ever typed: the program must not wait.
                    self.assertEqual(self.end(process), 1)
                    screen.seek(0)
                    shown = screen.read() + term.read_rest()
                self.assertTrue(PAST_END.fullmatch(shown), shown)
                self.assertEqual(termios.tcgetattr(term.slave), term.settings)

    def test_no_prompt_after_normal_end_or_messages(self):
        self.write("GOOD.CSV", b"a,b,c\r\n")
        cases = [
            (["good.csv", "out.txt"], 0, b""),
            ([], 2, b"\r\nSyntax Error\r\n" + USAGE),
            (["missing.csv", "out.txt"], 2, b"\r\nFile Not Found\r\n" + USAGE),
        ]
        for args, status, shown in cases:
            with self.subTest(args=args):
                term = self.terminal()
                process = term.start(args, self.dir)
                self.assertEqual(self.end(process), status)
                self.assertEqual(term.read_rest(), shown)
                self.assertEqual(termios.tcgetattr(term.slave), term.settings)


class Break(TerminalCase):
    @classmethod
    def setUpClass(cls):
        cls.input_dir = tempfile.mkdtemp()
        cls.big, cls.expected = big_input(cls.input_dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.input_dir, ignore_errors=True)

    def half_fed(self):
        """A FIFO as InFile, fed the first half of the big input and then
        held open until the test ends: the run is still going when the test
        acts, copying or waiting for the rest, however busy the machine.
        (From a file the copy can end first, when the test is held up for
        as long as the copy takes.) Returns the FIFO's name."""
        fifo = os.path.join(self.dir, "HALF.FIFO")
        os.mkfifo(fifo)
        with open(self.big, "rb") as f:
            half = f.read(os.path.getsize(self.big) // 2)
        done = threading.Event()

        def feed():
            try:
                with open(fifo, "wb") as f:
                    f.write(half)
                    f.flush()
                    done.wait(10 * WAIT)
            except BrokenPipeError:
                pass

        def release():
            done.set()
            # A feeder still waiting for a reader is let go by one.
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
            feeder.join(WAIT)

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        self.addCleanup(release)
        return "half.fifo"

    def assert_old_then_whole_lines(self, data):
        """OutFile holds its old content and then the first k complete lines
        of the whole copy, for some k > 0 short of all of them."""
        self.assertTrue(data.startswith(OLD))
        new = data[len(OLD):]
        self.assertTrue(0 < len(new) < len(self.expected),
                        f"{len(new)} bytes copied of {len(self.expected)}")
        self.assertTrue(new.endswith(b"\r\n"), "a line was torn")
        self.assertTrue(self.expected.startswith(new),
                        "the copied lines are not those of the input")

    def test_interrupt_key_while_copying(self):
        self.write("OUT.TXT", OLD)
        out = os.path.join(self.dir, "OUT.TXT")
        term = self.terminal(echo=False)
        process = term.start([self.half_fed(), "out.txt"], self.dir)
        wait_until_larger(out, len(OLD), process)
        term.type(bytes(term.interrupt_key()))
        self.assertEqual(term.read_until(PROMPT), b"*Break*" + PROMPT)
        self.answer_prompt(term, process)
        self.assertEqual(termios.tcgetattr(term.slave), term.settings)
        self.assert_old_then_whole_lines(self.read("OUT.TXT"))

    def test_sigterm_while_copying_to_a_pipe(self):
        self.write("OUT.TXT", OLD)
        out = os.path.join(self.dir, "OUT.TXT")
        process = subprocess.Popen(command(self.half_fed(), "out.txt"),
                                   cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE)
        wait_until_larger(out, len(OLD), process)
        process.send_signal(signal.SIGTERM)
        shown, _ = process.communicate(timeout=WAIT)
        self.assertEqual(shown, b"*Break*")
        self.assertEqual(process.returncode, 1)
        self.assert_old_then_whole_lines(self.read("OUT.TXT"))

    def test_terminal_hung_up_while_copying(self):
        # The terminal goes away: the hang-up asks for a break, the lines
        # copied so far reach OutFile, and nothing waits for a key that can
        # never come.
        self.write("OUT.TXT", OLD)
        out = os.path.join(self.dir, "OUT.TXT")
        term = self.terminal()
        process = term.start([self.half_fed(), "out.txt"], self.dir)
        wait_until_larger(out, len(OLD), process)
        term.hang_up()
        self.assertEqual(self.end(process), 1)
        self.assert_old_then_whole_lines(self.read("OUT.TXT"))

    def test_terminal_as_infile_blocks_but_breaks(self):
        # CON is the terminal. The program reads it as typed, and is blocked
        # waiting for more when the interrupt key or a signal comes; the
        # terminal is put back before the prompt.
        for how in ("interrupt key", "SIGTERM"):
            with self.subTest(how):
                term = self.terminal(echo=False)
                process = term.start(["CON", "out.txt"], self.dir)
                wait_until_blocked(process.pid)
                term.type(b"a,b,c,\n")
                wait_until_blocked(process.pid)
                if how == "SIGTERM":
                    process.send_signal(signal.SIGTERM)
                else:
                    term.type(bytes(term.interrupt_key()))
                self.assertEqual(term.read_until(PROMPT), b"*Break*" + PROMPT)
                self.assertEqual(termios.tcgetattr(term.slave), term.settings)
                self.answer_prompt(term, process)
                self.assertEqual(termios.tcgetattr(term.slave), term.settings)
                self.assertEqual(self.read("OUT.TXT"), b"a\r\nb\r\nc\r\n")
                os.unlink(os.path.join(self.dir, "OUT.TXT"))


class TerminalAsInFile(TerminalCase):
    """CON, the terminal, as InFile: its keys come as typed, Enter giving CR,
    which ends a field; Ctrl-D at the start of a line ends the input. Its
    settings are put back at every end."""

    def run_typed(self, keys):
        term = self.terminal(echo=False)
        process = term.start(["CON", "out.txt"], self.dir)
        # Keys are handled as the terminal takes them: only once it is
        # switched, with the program waiting in its first read.
        wait_until_blocked(process.pid)
        term.type(keys)
        return term, process

    def test_keys_as_typed_until_ctrl_d(self):
        cases = [
            ("Enter ends a field", b"a,b,c\rd,e,f\r\x04",
             [b"a", b"b", b"c", b"d", b"e", b"f"]),
            ("Ctrl-Z and Ctrl-\\ are bytes of a field",
             b"a\x1a,\x1cb,c\r\x04", [b"a\x1a", b"\x1cb", b"c"]),
            ("Ctrl-J is an LF, which ends no field", b"a\nb,c,d\r\x04",
             [b"ab", b"c", b"d"]),
            ("a blank first field ends the copy", b"a,b,c\r  \rx,y,z\r",
             [b"a", b"b", b"c"]),
        ]
        for what, keys, fields in cases:
            with self.subTest(what):
                term, process = self.run_typed(keys)
                self.assertEqual(self.end(process), 0)
                self.assertEqual(term.read_rest(), b"")
                self.assertEqual(self.read("OUT.TXT"),
                                 b"".join(f + b"\r\n" for f in fields))
                self.assertEqual(termios.tcgetattr(term.slave), term.settings)
                os.unlink(os.path.join(self.dir, "OUT.TXT"))

    def test_record_cut_short_then_the_key_prompt(self):
        term, process = self.run_typed(b"a,b\r\x04")
        shown = term.read_until(PROMPT)
        self.assertTrue(PAST_END.fullmatch(shown[:-len(PROMPT)]), shown)
        # The terminal is put back before the prompt reads its key.
        self.assertEqual(termios.tcgetattr(term.slave), term.settings)
        self.answer_prompt(term, process)
        self.assertEqual(termios.tcgetattr(term.slave), term.settings)
        self.assertEqual(self.read("OUT.TXT"), b"a\r\nb\r\n")


def no_core_files():
    """Keeps a process killed by a signal from writing a core file."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def children_of(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def wait_for_state(pid, state):
    deadline = time.monotonic() + WAIT
    while state_of(pid) != state:
        if time.monotonic() > deadline:
            raise AssertionError(f"the program never reached state {state}")
        time.sleep(0.01)


def wait_for_key_settings(fd):
    """Waits until the key prompt has switched the terminal: no line
    editing."""
    deadline = time.monotonic() + WAIT
    while termios.tcgetattr(fd)[3] & termios.ICANON:
        if time.monotonic() > deadline:
            raise AssertionError("the key prompt never switched")
        time.sleep(0.01)


class TerminalSignals(TerminalCase):
    """CON as InFile, the program waiting for a key, and a signal: the
    terminal is given back whenever the program stops or ends, taken again
    when it continues, and the program ends as the signal's default action
    ends it."""

    def start_reading(self):
        term = self.terminal(echo=False)
        process = term.start(["CON", "out.txt"], self.dir,
                             preexec=no_core_files)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        wait_until_blocked(process.pid)
        term.type(b"a,b,c\r")
        wait_until_blocked(process.pid)
        return term, process

    def test_signal_that_ends_the_process(self):
        ending = [signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                  signal.SIGALRM, signal.SIGXCPU, signal.SIGSEGV,
                  signal.SIGBUS, signal.SIGFPE, signal.SIGILL,
                  signal.SIGABRT, signal.SIGVTALRM, signal.SIGPROF,
                  signal.SIGSYS, signal.SIGTRAP, signal.SIGIO,
                  signal.SIGPWR, signal.SIGSTKFLT, signal.SIGRTMIN,
                  signal.SIGRTMAX]
        for signum in ending:
            with self.subTest(signal=signum.name):
                if SANITIZED and signum in (signal.SIGSEGV, signal.SIGBUS,
                                            signal.SIGFPE):
                    self.skipTest("the sanitizers' runtime catches the "
                                  "faults and reports them itself")
                term, process = self.start_reading()
                os.kill(process.pid, signum)
                self.assertEqual(self.end(process), -signum)
                self.assert_user_settings(term)
                # What a writer of 512-byte blocks had written by then:
                # none of the three lines fills a block.
                self.assertEqual(self.read("OUT.TXT"), b"")
                os.unlink(os.path.join(self.dir, "OUT.TXT"))

    def test_signal_that_the_program_ignores(self):
        for signum in (signal.SIGPIPE, signal.SIGXFSZ):
            with self.subTest(signal=signum.name):
                term, process = self.start_reading()
                os.kill(process.pid, signum)
                wait_until_blocked(process.pid)
                term.type(b" d,e,f\r\x04")
                self.assertEqual(self.end(process), 0)
                self.assert_user_settings(term)
                self.assertEqual(self.read("OUT.TXT"), lines(b"a", b"b", b"c", b"d", b"e", b"f"))
                os.unlink(os.path.join(self.dir, "OUT.TXT"))

    def test_stop_that_cannot_be_caught(self):
        # SIGSTOP leaves the run's settings on the terminal; no shell puts
        # its own back here, so the continue must not take them for the
        # user's: the end still puts the user's back. (The stops that can
        # be caught are met in a shell's job, JobControl: here the program
        # leads a session of its own, whose stop signals the system drops.)
        term, process = self.start_reading()
        switched = termios.tcgetattr(term.slave)
        self.assertNotEqual(switched, term.settings)
        os.kill(process.pid, signal.SIGSTOP)
        wait_for_state(process.pid, "T")
        os.kill(process.pid, signal.SIGCONT)
        wait_until_blocked(process.pid)
        self.assertEqual(termios.tcgetattr(term.slave), switched)
        term.type(b" d,e,f\r\x04")
        self.assertEqual(self.end(process), 0)
        self.assert_user_settings(term)
        self.assertEqual(self.read("OUT.TXT"),
                         lines(b"a", b"b", b"c", b"d", b"e", b"f"))

    def test_signal_at_the_key_prompt(self):
        self.write("TWO.CSV", b"a,b\r\n")
        for signum in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM):
            with self.subTest(signal=signum.name):
                term = self.terminal()
                process = term.start(["two.csv", "out.txt"], self.dir,
                                     preexec=no_core_files)
                term.read_until(PROMPT)
                wait_for_key_settings(term.slave)
                os.kill(process.pid, signum)
                self.assertEqual(self.end(process), -signum)
                self.assert_user_settings(term)


class Shell:
    """An interactive shell with job control on a pseudo-terminal of its
    own, in its default settings, as a user meets the program."""

    PROMPT = b"SHELL> "

    def __init__(self, shell, cwd):
        self.master, slave = pty.openpty()

        def become_session_leader():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "PS1": self.PROMPT.decode(), "TERM": "dumb", "HOME": cwd}
        args = {"bash": ["bash", "--norc", "--noprofile", "--noediting",
                         "-i"],
                "dash": ["dash", "-i"]}[shell]
        self.process = subprocess.Popen(
            args, cwd=cwd, stdin=slave, stdout=slave, stderr=slave, env=env,
            preexec_fn=become_session_leader)
        os.close(slave)
        self.output = b""
        self.read_until(self.PROMPT)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pid in children_of(self.process.pid):
            os.kill(pid, signal.SIGKILL)
        os.close(self.master)

    def type(self, keys):
        os.write(self.master, keys)

    def read_until(self, marker):
        """Reads until `marker` shows; returns what came before it."""
        start = len(self.output)
        deadline = time.monotonic() + WAIT
        while marker not in self.output[start:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {marker!r} on the terminal; it "
                                     f"shows {self.output[start:][-300:]!r}")
            if select.select([self.master], [], [], left)[0]:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:
                    break
        shown = self.output[start:]
        return shown[:shown.index(marker)] if marker in shown else shown

    def command(self, line):
        """Runs a command line to its end; returns what it showed."""
        self.type(line.encode() + b"\r")
        return self.read_until(self.PROMPT)

    def settings(self):
        return self.command("stty -g").split(b"\r\n")[1]

    def status(self):
        return int(self.command("echo status=$?").split(b"status=")[-1])

    def program(self):
        """The pid of the program the shell runs."""
        deadline = time.monotonic() + WAIT
        while not (pids := children_of(self.process.pid)):
            if time.monotonic() > deadline:
                raise AssertionError("the shell started no program")
            time.sleep(0.01)
        return pids[0]


SHELLS = [name for name in ("bash", "dash") if shutil.which(name)]


class JobControl(ScratchCase):
    """CON as InFile and the key prompt in a job of an interactive shell:
    started in the background, stopped, brought back to the foreground.
    Whenever the program reads the terminal in the foreground it has the
    program's settings, and at a stop and at the end the user's."""

    def shell(self, name):
        shell = Shell(name, self.dir)
        self.addCleanup(shell.close)
        return shell

    def program_line(self, *args):
        return " ".join(shlex.quote(word) for word in command(*args))

    def test_terminal_as_infile(self):
        # Each row: how the job gets to reading " d,e,f" in the foreground
        # after "a,b,c" (typed in the foreground unless started with &).
        sequences = [
            ("in the foreground", []),
            ("started with &, then fg", ["&", "fg"]),
            ("stopped, then fg", ["a,b,c", "TSTP", "fg"]),
            ("stopped, bg, then fg", ["a,b,c", "TSTP", "bg", "fg"]),
        ]
        for name in SHELLS:
            for what, steps in sequences:
                with self.subTest(shell=name, sequence=what):
                    self.run_sequence(name, steps)

    def run_sequence(self, name, steps):
        if os.path.exists(os.path.join(self.dir, "OUT.TXT")):
            os.unlink(os.path.join(self.dir, "OUT.TXT"))
        shell = self.shell(name)
        user = shell.settings()
        background = steps[:1] == ["&"]
        shell.type(self.program_line("CON", "out.txt").encode() +
                   (b" &\r" if background else b"\r"))
        if background:
            shell.read_until(Shell.PROMPT)
        pid = shell.program()
        start = len(shell.output)
        for step in steps:
            if step == "a,b,c":
                wait_until_blocked(pid)
                shell.type(b"a,b,c\r")
            elif step == "TSTP":
                wait_until_blocked(pid)
                os.kill(pid, signal.SIGTSTP)
                shell.read_until(Shell.PROMPT)
                wait_for_state(pid, "T")
                # The shell sees the user's settings while the job is
                # stopped.
                self.assertEqual(shell.settings(), user)
            elif step == "bg":
                shell.command("bg")
                # The job reads the terminal in the background: stopped.
                wait_for_state(pid, "T")
            elif step == "fg":
                shell.type(b"fg\r")
            elif step == "&":
                wait_for_state(pid, "T")
        wait_until_blocked(pid)
        if "a,b,c" not in steps:
            shell.type(b"a,b,c\r")
            wait_until_blocked(pid)
        shell.type(b" d,e,f\r\x04")
        shell.read_until(Shell.PROMPT)
        shown = shell.output[start:]
        self.assertEqual(shell.status(), 0, shown[-300:])
        self.assertEqual(self.read("OUT.TXT"),
                         lines(b"a", b"b", b"c", b"d", b"e", b"f"))
        # Enter is echoed as a new line.
        self.assertNotIn(b"^M", shown)
        self.assertIn(b"a,b,c\r\n", shown)
        self.assertIn(b" d,e,f\r\n", shown)
        self.assertEqual(shell.settings(), user)
        os.unlink(os.path.join(self.dir, "OUT.TXT"))

    def test_key_prompt_after_a_stop(self):
        # The key prompt waits; the job is stopped by the suspend key or by
        # SIGTSTP, and brought back with fg: one key, not shown, ends the
        # wait, and the shell gets the terminal in the user's settings.
        self.write("TWO.CSV", b"a,b\r\n")
        for name in SHELLS:
            for how in ("suspend key", "SIGTSTP"):
                with self.subTest(shell=name, stop=how):
                    shell = self.shell(name)
                    user = shell.settings()
                    shell.type(self.program_line("two.csv", "out.txt")
                               .encode() + b"\r")
                    shell.read_until(PROMPT)
                    pid = shell.program()
                    wait_for_key_settings(shell.master)
                    wait_until_blocked(pid)
                    if how == "SIGTSTP":
                        os.kill(pid, signal.SIGTSTP)
                    else:
                        shell.type(b"\x1a")
                    shell.read_until(Shell.PROMPT)
                    wait_for_state(pid, "T")
                    self.assertEqual(shell.settings(), user)
                    shell.type(b"fg\r")
                    shell.read_until(b"fg\r\n")
                    wait_until_blocked(pid)
                    shell.type(b"k")
                    shown = shell.read_until(Shell.PROMPT)
                    self.assertNotIn(b"k\r", shown)
                    self.assertEqual(shell.status(), 1)
                    self.assertEqual(shell.settings(), user)
                    os.unlink(os.path.join(self.dir, "OUT.TXT"))


class CpuLimit(ScratchCase):
    """A soft limit on processor time (SIGXCPU) ends the run by that signal,
    as before; OutFile then holds what a writer of 512-byte blocks had
    written by then, where the lines in the buffer used to be lost."""

    def test_soft_limit_reached_while_copying(self):
        fields = record_fields(2000)
        text = b"".join(b"%s,%s,%s\r\n" % tuple(fields[i:i + 3])
                        for i in range(0, len(fields), 3))
        expected = lines(*fields)
        # Behind the lines a field of NUL bytes that never ends (a hole of
        # the file, taking no room): the run goes on, its lines in the
        # buffer (fewer than one batch), until the limit.
        with open(os.path.join(self.dir, "IN.CSV"), "wb") as f:
            f.write(text)
            f.truncate(len(text) + (64 << 30))
        self.write("OUT.TXT", OLD)

        def limit():
            no_core_files()
            resource.setrlimit(resource.RLIMIT_CPU, (1, 10))

        try:
            run = subprocess.run(command("in.csv", "out.txt"), cwd=self.dir,
                                 stdin=subprocess.DEVNULL,
                                 capture_output=True, preexec_fn=limit,
                                 timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the run went on past its limit")
        self.assertEqual((run.returncode, run.stdout),
                         (-signal.SIGXCPU, b""))
        self.assertEqual(self.read("OUT.TXT"),
                         OLD + expected[:len(expected) // 512 * 512])


class BreakOnFifo(TerminalCase):
    """A FIFO blocks the program, in opening or in reading or writing; every
    break signal must still end the run at once. Only a write that waits
    for the reader of OutFile is finished first, so that the reader gets
    every line whole; a second break while it still waits gives it up."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def start(self, args):
        process = subprocess.Popen(command(*args), cwd=self.dir,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def run_blocked(self, args, signum, waited_through=None):
        """Breaks the blocked run with `signum`, after a first break
        `waited_through` that it must go on waiting through."""
        process = self.start(args)
        wait_until_blocked(process.pid)
        if waited_through is not None:
            process.send_signal(waited_through)
            wait_until_blocked(process.pid, or_ended=True)
            self.assertIsNone(process.poll(), "the first break ended the wait")
        process.send_signal(signum)
        try:
            shown, _ = process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the break was not seen")
        self.assertEqual(shown, b"*Break*")
        self.assertEqual(process.returncode, 1)

    def fifo(self, name):
        path = os.path.join(self.dir, name)
        os.mkfifo(path)
        self.addCleanup(os.unlink, path)
        return path

    def test_infile_with_no_writer(self):
        # Opening a FIFO for reading waits for a writer.
        for signum in self.SIGNALS:
            with self.subTest(signal=signum.name):
                self.fifo(f"IN{signum}.FIFO")
                self.run_blocked([f"in{signum}.fifo", "out.txt"], signum)
                self.assertFalse(os.path.exists(
                    os.path.join(self.dir, "OUT.TXT")))

    def test_infile_writer_silent(self):
        for signum in self.SIGNALS:
            with self.subTest(signal=signum.name):
                path = self.fifo(f"IN{signum}.FIFO")
                # Held open for reading and writing, the FIFO never blocks
                # the test and always has a writer for the program.
                writer = os.open(path, os.O_RDWR)
                self.addCleanup(os.close, writer)
                os.write(writer, b"a,b,c,")
                self.run_blocked([f"in{signum}.fifo", "out.txt"], signum)
                self.assertEqual(self.read("OUT.TXT"), b"a\r\nb\r\nc\r\n")
                os.unlink(os.path.join(self.dir, "OUT.TXT"))

    def test_outfile_reader_silent(self):
        path = self.fifo("OUT.FIFO")
        reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        self.run_blocked([self.big_input(), "out.fifo"], signal.SIGTERM,
                         waited_through=signal.SIGINT)
        taken = b""
        while chunk := self.read_nonblocking(reader):
            taken += chunk
        self.assertGreater(len(taken), 0)
        self.assertEqual(len(taken) % 512, 0)
        self.assertTrue(self.expected.startswith(taken))

    def test_outfile_reader_holds_up_the_write(self):
        # The break comes while a write waits for the reader: the write is
        # finished and the run then ends, so the reader gets every line
        # written, whole. Lines of 13 bytes let a block end inside a line.
        line = len(record_fields(1)[0]) + 2
        self.assertNotEqual(512 % line, 0)
        for kind in ("stalled", "slow"):
            with self.subTest(reader=kind):
                path = self.fifo(f"{kind}.fifo".upper())
                reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                self.addCleanup(os.close, reader)
                os.set_blocking(reader, True)
                process = self.start([self.big_input(), f"{kind}.fifo"])
                # The program has the FIFO open and has filled it.
                wait_until_blocked(process.pid)
                if kind == "stalled":
                    # Nothing is read until the program has acted on the
                    # break, by ending or by waiting on.
                    process.send_signal(signal.SIGINT)
                    wait_until_blocked(process.pid, or_ended=True)
                    taken = self.read_to_end(reader)
                else:
                    # The reader takes the lines a little at a time, and the
                    # break comes while it does.
                    result = []
                    slow = threading.Thread(target=lambda: result.append(
                        self.read_to_end(reader, pause=0.005)))
                    slow.start()
                    time.sleep(0.2)
                    process.send_signal(signal.SIGINT)
                    slow.join(WAIT)
                    taken = result[0]
                shown, _ = process.communicate(timeout=WAIT)
                self.assertEqual((shown, process.returncode), (b"*Break*", 1))
                self.assertGreater(len(taken), 0)
                self.assertLess(len(taken), len(self.expected))
                self.assertTrue(self.expected.startswith(taken))
                self.assertEqual(len(taken) % line, 0, "a torn last line")

    @staticmethod
    def read_to_end(fd, pause=0.0):
        taken = []
        while chunk := os.read(fd, 4096):
            taken.append(chunk)
            time.sleep(pause)
        return b"".join(taken)

    def big_input(self):
        # A megabyte fills any pipe.
        fields = record_fields(40_000)
        self.expected = b"".join(field + b"\r\n" for field in fields)
        self.write("IN.CSV", b"".join(b"%s,%s,%s\r\n" % tuple(fields[i:i + 3])
                                      for i in range(0, len(fields), 3)))
        return "in.csv"

    @staticmethod
    def read_nonblocking(fd):
        try:
            return os.read(fd, 65536)
        except BlockingIOError:
            return b""


if __name__ == "__main__":
    unittest.main()
