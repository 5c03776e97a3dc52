"""Runs on real failing file systems: a full disk, a read-only one, a busy
file, devices that refuse output, an OutFile that another run holds."""
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tty
import unittest

from support import (EMULATOR, ON_WINDOWS, WAIT, ScratchCase, command,
                     first_difference, lines, posix_only, report_regex,
                     wait_until_blocked)

OLD = b"OLD CONTENT\r\n"
BLOCK = 512
DISK_SIZE = 16 * 1024


DISK_FULL = report_regex(b"Disk full")
PAST_END = report_regex(b"Input past end of file")


def fields_of_size(size):
    """Fields, three to a record, whose output lines add up to exactly
    `size` bytes: numbered lines of 16 bytes, the last one longer."""
    records = size // 48
    fields = [b"%014d" % i for i in range(3 * records - 1)]
    last = size - 16 * len(fields) - 2
    fields.append(b"%0*d" % (last, len(fields)))
    return fields


def csv(fields):
    return b"".join(b"%s,%s,%s\r\n" % tuple(fields[i:i + 3])
                    for i in range(0, len(fields) - len(fields) % 3, 3)) + \
        b",".join(fields[len(fields) - len(fields) % 3:])


def mount_tmpfs(directory, options):
    return subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs",
                           directory], capture_output=True,
                          timeout=60).returncode == 0


def unmount(directory):
    if subprocess.run(["umount", directory], capture_output=True,
                      timeout=60).returncode:
        subprocess.run(["umount", "-l", directory], capture_output=True,
                       timeout=60)


class SmallDisk:
    """A disk of a few KB that fills for real: a small tmpfs, or where no
    file system can be mounted, a limit on the size of the files the
    program writes (which it meets as the same "no space")."""

    def __init__(self, parent):
        self.dir = os.path.join(parent, "disk")
        os.mkdir(self.dir)
        if mount_tmpfs(self.dir, f"size={DISK_SIZE}"):
            self.kind = "tmpfs"
            self.capacity = self.measure()
            self.limit = None
        else:
            self.kind = "file-size limit"
            self.capacity = DISK_SIZE
            self.limit = DISK_SIZE
        print(f"\nsmall disk: {self.kind}, {self.capacity} bytes",
              file=sys.stderr)

    def measure(self):
        """How many bytes one file can hold on the empty disk."""
        path = os.path.join(self.dir, "probe")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT)
        held = 0
        try:
            while True:
                held += os.write(fd, b"x" * BLOCK)
        except OSError:
            pass
        os.close(fd)
        os.unlink(path)
        return held

    def preexec(self):
        if self.limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.limit, self.limit))

    def close(self):
        if self.kind == "tmpfs":
            unmount(self.dir)


class FaultCase(ScratchCase):
    def assert_shown(self, shown, pattern):
        """The program's whole output matches the pattern."""
        self.assertIsNotNone(re.fullmatch(pattern, shown), shown)

    def run_program(self, args, preexec=None):
        return subprocess.run(command(*args), cwd=self.dir,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WAIT, preexec_fn=preexec)


class FullDisk(FaultCase):
    def setUp(self):
        super().setUp()
        self.disk = SmallDisk(self.dir)
        self.addCleanup(self.disk.close)
        if self.disk.limit is not None and EMULATOR:
            # The limit binds the emulator itself: Wine's own writes meet it,
            # and the signal for a file grown too large ends it, where the
            # program would report a full disk.
            self.skipTest("no small tmpfs could be mounted (that needs "
                          "root), and a limit on the size of files stops the "
                          "emulator itself (SIGXFSZ)")
        self.out = os.path.join(self.disk.dir, "OUT.TXT")
        with open(self.out, "wb") as f:
            f.write(OLD)

    def copy(self, fields):
        self.write("IN.CSV", csv(fields))
        return self.run_program(["in.csv", self.out], self.disk.preexec)

    def test_disk_fills_while_copying(self):
        fields = fields_of_size(3 * self.disk.capacity)
        run = self.copy(fields)
        self.assert_shown(run.stdout, DISK_FULL)
        self.assertEqual(run.returncode, 1)
        with open(self.out, "rb") as f:
            held = f.read()
        self.assertTrue(held.startswith(OLD))
        new = held[len(OLD):]
        self.assertGreater(len(new), 0)
        self.assertTrue(lines(*fields).startswith(new))
        self.assertLessEqual(len(held), self.disk.capacity)

    def test_disk_fills_at_the_write_back(self):
        # The new lines fit except for the last part of a block, which stays
        # in the buffer until the file is closed. Whichever way the run
        # ends, that write-back meets the full disk: the report for it comes
        # once, after anything else the run reported, and the end goes on.
        free = self.disk.capacity - len(OLD)
        size = (free // BLOCK) * BLOCK + BLOCK - 10
        fields = fields_of_size(size)
        self.assertGreater(size, free)
        self.assertLessEqual((size // BLOCK) * BLOCK, free)
        cases = [
            ("the copy's own end", fields, b"", None),
            ("a record cut short", fields + [b"x", b"y"], PAST_END, None),
            ("a break", fields, re.escape(b"*Break*"), signal.SIGTERM),
        ]
        for name, copied, before, signum in cases:
            with self.subTest(ending=name):
                with open(self.out, "wb") as f:
                    f.write(OLD)
                if signum is not None and ON_WINDOWS:
                    self.skipTest("left to Windows itself: a break by a "
                                  "POSIX signal")
                if signum is None:
                    run = self.copy(copied)
                    shown, status = run.stdout, run.returncode
                else:
                    shown, status = self.break_after(copied, signum)
                self.assert_shown(shown, before + DISK_FULL)
                self.assertEqual(status, 1)
                with open(self.out, "rb") as f:
                    held = f.read()
                self.assertEqual(held, (OLD + lines(*copied))[:self.disk.capacity])

    def break_after(self, fields, signum):
        """Feeds the fields through a FIFO that stays open, and breaks the
        run once the program waits for more."""
        fifo = os.path.join(self.dir, "IN.FIFO")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)
        try:
            os.write(writer, csv(fields))
            process = subprocess.Popen(command("in.fifo", self.out),
                                       cwd=self.dir, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE,
                                       preexec_fn=self.disk.preexec)
            wait_until_blocked(process.pid)
            process.send_signal(signum)
            shown, _ = process.communicate(timeout=WAIT)
            return shown, process.returncode
        finally:
            os.close(writer)
            os.unlink(fifo)


@posix_only("POSIX devices and FIFOs")
class RefusingDevice(FaultCase):
    def test_outfile_devices(self):
        fifo = os.path.join(self.dir, "NOREADER.FIFO")
        os.mkfifo(fifo)
        cases = [
            ("/dev/full", b"Disk full"),
            # A FIFO that nobody reads is a unit that is not there.
            (fifo, b"Device unavailable"),
        ]
        self.write("IN.CSV", b"a,b,c\r\n")
        for out, text in cases:
            with self.subTest(out=out):
                run = self.run_program(["in.csv", out])
                self.assert_shown(run.stdout, report_regex(text))
                self.assertEqual(run.returncode, 1)


    def test_outfile_fifo_whose_reader_leaves(self):
        # The pipe fills, the program waits to write, and then the reader
        # goes away: the write is refused, and the run does not end silently.
        fifo = os.path.join(self.dir, "OUT.FIFO")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.write("IN.CSV", csv(fields_of_size(1 << 20)))
        process = subprocess.Popen(command("in.csv", "out.fifo"),
                                   cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        wait_until_blocked(process.pid)
        os.close(reader)
        shown, _ = process.communicate(timeout=WAIT)
        self.assert_shown(shown, report_regex(b"Device I/O error"))
        self.assertEqual(process.returncode, 1)


class RefusedOutFile(FaultCase):
    """An OutFile that cannot be opened for writing is left as it was."""

    @posix_only("an emulator reports a read-only file system as refused "
                "access, where Windows reports a write-protected disk")
    def test_read_only_disk(self):
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        if not mount_tmpfs(disk, "size=64k"):
            self.skipTest("no tmpfs could be mounted to be made read-only")
        self.addCleanup(unmount, disk)
        with open(os.path.join(disk, "OUT.TXT"), "wb") as f:
            f.write(OLD)
        self.assertEqual(subprocess.run(["mount", "-o", "remount,ro", disk],
                                        capture_output=True,
                                        timeout=60).returncode, 0)
        self.write("IN.CSV", b"a,b,c\r\n")
        # An existing file on a write-protected disk, and a missing one,
        # whose creation the disk refuses the same way.
        for name, held in (("OUT.TXT", OLD), ("NEW.TXT", None)):
            with self.subTest(out=name):
                path = os.path.join(disk, name)
                run = self.run_program(["in.csv", path])
                self.assert_shown(run.stdout,
                                  report_regex(b"Permission denied"))
                self.assertEqual(run.returncode, 1)
                if held is None:
                    self.assertFalse(os.path.exists(path))
                else:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), held)

    @posix_only("a running POSIX executable as the locked file")
    def test_busy_executable(self):
        # The system refuses to write a program that is running: the lock
        # conflict that a POSIX host has.
        busy = os.path.join(self.dir, "BUSY")
        shutil.copy(shutil.which("sleep"), busy)
        with open(busy, "rb") as f:
            held = f.read()
        # (Running for longer than the run may take, however busy the
        # machine; killed at the end.)
        sleeper = subprocess.Popen([busy, "%d" % (10 * WAIT)])
        self.addCleanup(sleeper.wait)
        self.addCleanup(sleeper.kill)
        self.write("IN.CSV", b"a,b,c\r\n")
        run = self.run_program(["in.csv", "busy"])
        self.assert_shown(run.stdout, report_regex(b"Permission denied"))
        self.assertEqual(run.returncode, 1)
        with open(busy, "rb") as f:
            self.assertEqual(f.read(), held)


def numbered_fields(tag, count):
    """`count` fields of 14 bytes, each unique: the tag and a number."""
    return [b"%s%0*d" % (tag, 14 - len(tag), i) for i in range(count)]


class HeldOutFile(FaultCase):
    """A run holds OutFile from opening to closing. Another run that comes
    meanwhile is refused with "Permission denied" before it has looked at
    or written anything, so no line of either is lost or written over."""

    REFUSED = report_regex(b"Permission denied")

    def setUp(self):
        super().setUp()
        self.write("OUT.TXT", OLD)

    def start(self, args, **popen):
        return subprocess.Popen(command(*args), cwd=self.dir,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, **popen)

    def test_second_run_meets_the_hold(self):
        # The holding run reads its input from a FIFO that the test keeps
        # open: it has taken ten blocks of lines and waits for more, OutFile
        # open (its lines may still be in its buffer, a batch being 128 KB).
        # Every other run then meets the hold, by whatever name it reaches
        # the file, and changes none of its bytes.
        os.link(os.path.join(self.dir, "OUT.TXT"),
                os.path.join(self.dir, "LINK.TXT"))
        held = numbered_fields(b"H", 3 * 110)
        first, rest = held[:3 * 108], held[3 * 108:]
        self.write("OTHER.CSV", csv(numbered_fields(b"O", 3 * 20000)))
        fifo = os.path.join(self.dir, "IN.FIFO")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)
        try:
            os.write(writer, csv(first))
            holder = self.start(["in.fifo", "out.txt"])
            self.addCleanup(lambda: holder.poll() is None and holder.kill())
            out = os.path.join(self.dir, "OUT.TXT")
            wait_until_blocked(holder.pid)
            before = self.read("OUT.TXT")
            for name in ("out.txt", "OUT.TXT", out, "link.txt"):
                with self.subTest(out=name):
                    run = self.run_program(["other.csv", name])
                    self.assert_shown(run.stdout, self.REFUSED)
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(self.read("OUT.TXT"), before)
            os.write(writer, csv(rest))
        finally:
            os.close(writer)
        shown, _ = holder.communicate(timeout=WAIT)
        self.assertEqual((shown, holder.returncode), (b"", 0))
        self.assertEqual(self.read("OUT.TXT"), OLD + lines(*held))

    def test_two_runs_at_once(self):
        # Two long runs started together, several times: one of them holds
        # the file and the other is refused, or, if one was done before the
        # other began, both append in turn. Nothing is lost either way.
        inputs = {"A.CSV": numbered_fields(b"A", 3 * 300000),
                  "B.CSV": numbered_fields(b"B", 3 * 300000)}
        for name, fields in inputs.items():
            self.write(name, csv(fields))
        outcomes = []
        for trial in range(5):
            with self.subTest(trial=trial):
                self.write("OUT.TXT", OLD)
                runs = {name: self.start([name.lower(), "out.txt"])
                        for name in inputs}
                ended = {name: (run.communicate(timeout=60)[0],
                                run.returncode)
                         for name, run in runs.items()}
                held = self.read("OUT.TXT")
                refused = [name for name, (shown, status) in ended.items()
                           if status != 0]
                if refused:
                    self.assertEqual(len(refused), 1, ended)
                    shown, status = ended[refused[0]]
                    self.assert_shown(shown, self.REFUSED)
                    self.assertEqual(status, 1)
                    winner = [name for name in inputs if name != refused[0]]
                    self.assertEqual(ended[winner[0]], (b"", 0))
                    self.assertEqual(held, OLD + lines(*inputs[winner[0]]))
                    outcomes.append("one refused")
                else:
                    a, b = lines(*inputs["A.CSV"]), lines(*inputs["B.CSV"])
                    self.assertTrue(held in (OLD + a + b, OLD + b + a),
                                    first_difference(held, OLD + a + b))
                    outcomes.append("one after the other")
        print("\ntwo runs at once: %s" % ", ".join(outcomes), file=sys.stderr)


@posix_only("the system's writes are counted with strace")
class DeviceWrites(FaultCase):
    """The null device takes whole blocks; a terminal takes one byte a
    write. What reaches either is the lines, byte for byte."""

    FIELDS = numbered_fields(b"D", 3 * 100)

    def traced(self, out, device):
        """Runs the program under strace and returns its run and the sizes
        of the writes it made to `device`, the path it opens for `out`."""
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("strace is needed to count the writes")
        log = os.path.join(self.dir, "strace.log")
        # The leak checker of a sanitized build cannot work under a tracer.
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = dict(os.environ, ASAN_OPTIONS=asan + ":detect_leaks=0")
        run = subprocess.run([strace, "-qq", "-e", "trace=openat,write,close",
                              "-e", "signal=none", "-o", log,
                              *command("in.csv", out)], cwd=self.dir, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=WAIT, env=env)
        if not os.path.exists(log) or b"ptrace" in run.stderr.lower():
            self.skipTest("strace could not trace the program: %r"
                          % run.stderr)
        with open(log) as f:
            calls = f.read()
        opened = list(re.finditer(
            r'^openat\(AT_FDCWD, "%s", O_(?:RDWR|WRONLY).*\) += (\d+)$'
            % re.escape(device), calls, re.MULTILINE))
        self.assertEqual(len(opened), 1, calls[-2000:])
        # Only the writes while the device is open count: a sanitized build
        # probes memory through pipes of its own, whose descriptors may have
        # had the same number before.
        fd = opened[0].group(1)
        held = calls[opened[0].end():]
        closed = re.search(r"^close\(%s\)" % fd, held, re.MULTILINE)
        if closed:
            held = held[:closed.start()]
        sizes = [int(size) for size in re.findall(
            r"^write\(%s, .*\) += (\d+)$" % fd, held, re.MULTILINE)]
        return run, sizes

    def test_writes_by_device(self):
        self.write("IN.CSV", csv(self.FIELDS))
        os.symlink("/dev/null", os.path.join(self.dir, "NULL.LNK"))
        written = lines(*self.FIELDS)
        blocks = [BLOCK] * (len(written) // BLOCK) + [len(written) % BLOCK]
        # A link is opened by its own name, for the system to follow.
        link = os.path.join(os.path.realpath(self.dir), "NULL.LNK")
        for out, device in (("NUL", "/dev/null"), ("/dev/null", "/dev/null"),
                            ("null.lnk", link)):
            with self.subTest(out=out):
                run, sizes = self.traced(out, device)
                self.assertEqual((run.stdout, run.returncode), (b"", 0))
                self.assertEqual(sizes, blocks)
        with self.subTest(out="a terminal"):
            master, slave = os.openpty()
            self.addCleanup(os.close, master)
            self.addCleanup(os.close, slave)
            tty.setraw(slave)
            run, sizes = self.traced(os.ttyname(slave), os.ttyname(slave))
            self.assertEqual((run.stdout, run.returncode), (b"", 0))
            self.assertEqual(sizes, [1] * len(written))
            got = b""
            while len(got) < len(written):
                got += os.read(master, 4096)
            self.assertEqual(got, written)


if __name__ == "__main__":
    unittest.main()
