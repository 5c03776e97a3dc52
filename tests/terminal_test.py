"""The ends of a run at a real terminal, and breaks.

The program runs on a pseudo-terminal that is its controlling terminal, so
the terminal's interrupt character reaches it as SIGINT, exactly as at a
console. Output processing is off on the terminal, so the bytes read from
its master side are the bytes the program wrote.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from support import (ON_WINDOWS, WAIT, ScratchCase, command, report_pattern,
                     state_of, wait_until_blocked)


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

    def start(self, args, cwd, stdin=None, stdout=None):
        """Starts the program with the terminal as its controlling terminal;
        standard input and output are the terminal unless given."""
        stdin = self.slave if stdin is None else stdin
        stdout = self.slave if stdout is None else stdout

        def become_session_leader():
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
