"""Runs on real failing file systems: a full disk, a read-only one, a busy
file, devices that refuse output."""
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from support import (ON_WINDOWS, WAIT, command, lines, posix_only,
                     report_regex, wait_until_blocked)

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
                           directory], capture_output=True).returncode == 0


def unmount(directory):
    if subprocess.run(["umount", directory], capture_output=True).returncode:
        subprocess.run(["umount", "-l", directory], capture_output=True)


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


class FaultCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def write(self, path, data):
        with open(os.path.join(self.dir, path), "wb") as f:
            f.write(data)

    def read(self, path):
        with open(os.path.join(self.dir, path), "rb") as f:
            return f.read()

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
                                        capture_output=True).returncode, 0)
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
        sleeper = subprocess.Popen([busy, "30"])
        self.addCleanup(sleeper.wait)
        self.addCleanup(sleeper.kill)
        self.write("IN.CSV", b"a,b,c\r\n")
        run = self.run_program(["in.csv", "busy"])
        self.assert_shown(run.stdout, report_regex(b"Permission denied"))
        self.assertEqual(run.returncode, 1)
        with open(busy, "rb") as f:
            self.assertEqual(f.read(), held)


if __name__ == "__main__":
    unittest.main()
