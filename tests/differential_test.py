"""The faults of the fault suites, met both by the program and by the same
program built to write every file in blocks of 512 bytes (VORMAKEL_BLOCK_WRITES
names it): a full disk (a tmpfs) at many fill levels, a limit on the size of
files, /dev/full, a read-only disk, and breaks at any moment. Whatever the
program writes in batches must end as the blocks end: the same standard
output, the same exit status, the same bytes in OutFile, and OutFile taking
the same room on the disk (nothing allocated beyond its end).
differential_image_test.py meets the same faults on ext4 and XFS."""
import fcntl
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

from fault_test import csv, mount_tmpfs, unmount
from support import (EMULATOR, ON_WINDOWS, PROGRAM, WAIT, ScratchCase, lines,
                     short, wait_until_blocked, wait_until_catching)

BLOCK_WRITES = os.environ.get("VORMAKEL_BLOCK_WRITES", "")
BATCH = 128 * 1024
OLD = b"OLD CONTENT\r\n"
# What a FIFO holds, so that the whole input of a break is in it before the
# program starts: the most a user who is not root may ask for.
PIPE_SIZE = 1 << 20


def setUpModule():
    if ON_WINDOWS:
        raise unittest.SkipTest(
            "left to Windows itself: the faults are made with the Linux "
            "host's tmpfs, limits on the size of files and signals, which a "
            "program under Wine does not meet as Windows gives them")
    if not BLOCK_WRITES:
        raise unittest.SkipTest("VORMAKEL_BLOCK_WRITES names no program "
                                "that writes in blocks")


def numbered(count, seed):
    """Fields of lengths from 1 to 60, each its own, three to a record."""
    rng = random.Random(seed)
    return [b"%d:" % i + b"f" * rng.randrange(0, 58) for i in range(count)]


def ended_by(fields, ending, rng):
    """The input for an ending: the fields' records, for "cut short" with a
    record broken off after two fields, and for "break" cut at a point that
    `rng` picks, where the break comes."""
    data = csv(fields)
    if ending == "cut short":
        return data + b"x,y"
    if ending == "break":
        return data[:rng.randrange(len(data))]
    return data


FS_IOC_FIEMAP = 0xC020660B
FIEMAP_FLAG_SYNC = 1
FIEMAP_EXTENTS = 512


def room_on_disk(path):
    """What the file takes of the disk for its data, anything allocated
    beyond its end included: the sum of its extents where the file system
    tells them (ext4, XFS, btrfs), else its allocated size (tmpfs, which
    keeps nothing else). An ext4 file's extent tree takes blocks of its own, more
    of them the more the data lies apart on the disk, which depends on the
    disk's free space and not on how the file was written: they are left
    out."""
    request = struct.pack("=QQIIII", 0, 2 ** 64 - 1, FIEMAP_FLAG_SYNC, 0,
                          FIEMAP_EXTENTS, 0)
    buffer = bytearray(request + bytes(56 * FIEMAP_EXTENTS))
    with open(path, "rb") as f:
        try:
            fcntl.ioctl(f.fileno(), FS_IOC_FIEMAP, buffer)
        except OSError:
            return os.fstat(f.fileno()).st_blocks * 512
    mapped = struct.unpack_from("=I", buffer, 20)[0]
    assert mapped < FIEMAP_EXTENTS, "too many extents to count"
    return sum(struct.unpack_from("=QQQ", buffer, 32 + 56 * i)[2]
               for i in range(mapped))


class Run:
    """How one run ended, everything that is compared."""

    def __init__(self, stdout, status, out):
        self.stdout = stdout
        self.status = status
        self.held = self.room = None
        if os.path.isfile(out):
            with open(out, "rb") as f:
                self.held = f.read()
            self.room = room_on_disk(out)

    def key(self):
        return (self.stdout, self.status, self.held, self.room)

    def __repr__(self):
        return "stdout %s, status %r, %s bytes, %s on the disk" % (
            short(self.stdout), self.status,
            None if self.held is None else len(self.held), self.room)


class BothWays(ScratchCase):
    """Runs a case with each program on the same fresh files and compares
    the ends."""

    PROGRAMS = {"in batches": PROGRAM, "in blocks": BLOCK_WRITES}

    def setUp(self):
        super().setUp()
        self.input = os.path.join(self.dir, "IN.CSV")

    def start(self, program, out, input_name="in.csv", preexec=None):
        return subprocess.Popen([*EMULATOR, program, input_name, out],
                                cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL,
                                preexec_fn=preexec)

    def run_file(self, program, out, data, preexec=None):
        """A run on InFile holding `data`."""
        with open(self.input, "wb") as f:
            f.write(data)
        process = self.start(program, out, preexec=preexec)
        shown, _ = process.communicate(timeout=WAIT)
        return shown, process.returncode

    def run_ended(self, out, data, ending, preexec=None):
        """The run for an input of ended_by(): one that a break ends is fed
        through a FIFO, the others are read from a file."""
        if ending == "break":
            return lambda p: self.run_fed(p, out, data, preexec)
        return lambda p: self.run_file(p, out, data, preexec)

    def run_fed(self, program, out, data, preexec=None):
        """A run on a FIFO that holds `data` and stays open: once the
        program waits for more, it gets a break (unless a failure ended it
        first)."""
        fifo = os.path.join(self.dir, "IN.FIFO")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)
        try:
            fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, PIPE_SIZE)
            self.assertLessEqual(len(data), PIPE_SIZE)
            os.write(writer, data)
            process = self.start(program, out, "in.fifo", preexec)
            wait_until_blocked(process.pid, or_ended=True)
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
            shown, _ = process.communicate(timeout=WAIT)
            return shown, process.returncode
        finally:
            os.close(writer)
            os.unlink(fifo)

    def compare(self, label, prepare, run, out):
        """Prepares the files afresh for each program, runs it, and requires
        the same end from both. Returns the run in batches."""
        ends = {}
        for way, program in self.PROGRAMS.items():
            prepare()
            shown, status = run(program)
            ends[way] = Run(shown, status, out)
        self.assertEqual(ends["in batches"].key(), ends["in blocks"].key(),
                         "%s: %r" % (label, ends))
        return ends["in batches"]


class FullDisk(BothWays):
    """A tmpfs of 1 MB, filled by another file to many levels, each level
    met at the input's end, at a record cut short and at a break."""

    DISK = 1 << 20

    def setUp(self):
        super().setUp()
        self.disk = os.path.join(self.dir, "disk")
        os.mkdir(self.disk)
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs to fill needs root")
        if not mount_tmpfs(self.disk, "size=%d" % self.DISK):
            self.skipTest("no tmpfs could be mounted to fill")
        self.addCleanup(unmount, self.disk)
        self.out = os.path.join(self.disk, "OUT.TXT")
        self.filler = os.path.join(self.disk, "FILLER")

    def fill(self, free, old):
        """Leaves `free` bytes of the disk for OutFile, which holds `old`."""
        for path in (self.out, self.filler):
            if os.path.exists(path):
                os.unlink(path)
        with open(self.out, "wb") as f:
            f.write(old)
        vfs = os.statvfs(self.disk)
        left = vfs.f_bavail * vfs.f_frsize - free
        with open(self.filler, "wb") as f:
            f.write(b"\0" * max(left, 0))

    def test_every_fill_level(self):
        fields = numbered(12000, 1)  # about 400 KB of lines
        page = 4096
        levels = sorted({0, page, 2 * page, 100 * page, 200 * page} |
                        {k * BATCH + d for k in range(1, 5)
                         for d in (-page, 0, page)} |
                        set(range(3 * page, 110 * page, 7 * page)))
        rng = random.Random(2)
        held = set()
        for old in (OLD, OLD * 300):
            for free in levels:
                for ending in ("end", "cut short", "break"):
                    label = "%d bytes free, %d old, %s" % (free, len(old),
                                                           ending)
                    with self.subTest(label):
                        data = ended_by(fields, ending, rng)
                        run = self.run_ended(self.out, data, ending)
                        end = self.compare(label,
                                           lambda: self.fill(free, old),
                                           run, self.out)
                        held.add(len(end.held) < len(old) + len(lines(*fields)))
        # Some levels filled the disk and some did not.
        self.assertEqual(held, {True, False})

    def test_read_only_disk(self):
        self.fill(self.DISK // 2, OLD)
        self.assertEqual(subprocess.run(["mount", "-o", "remount,ro",
                                         self.disk],
                                        capture_output=True,
                                        timeout=60).returncode, 0)
        data = csv(numbered(30, 3))
        for name in ("OUT.TXT", "NEW.TXT"):
            out = os.path.join(self.disk, name)
            self.compare(name, lambda: None,
                         lambda p: self.run_file(p, out, data), out)


class FileSizeLimit(BothWays):
    """A limit on the size of files (ulimit -f) at many sizes, on the disk
    the tests run on, for any user."""

    def test_every_limit(self):
        fields = numbered(9000, 4)  # about 300 KB of lines
        out = os.path.join(self.dir, "OUT.TXT")
        limits = sorted({0, 1, 511, 512, 513, 4096, 50000, 300000, 10 << 20} |
                        {k * BATCH + len(OLD) + d for k in range(1, 5)
                         for d in (-513, -1, 0, 1, 512)})
        rng = random.Random(5)

        def prepare():
            with open(out, "wb") as f:
                f.write(OLD)

        for limit in limits:
            def lower(limit=limit):
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            for ending in ("end", "cut short", "break"):
                label = "limit %d, %s" % (limit, ending)
                with self.subTest(label):
                    data = ended_by(fields, ending, rng)
                    run = self.run_ended(out, data, ending, lower)
                    self.compare(label, prepare, run, out)


class RefusingDevice(BothWays):
    def test_dev_full(self):
        data = csv(numbered(3000, 6))
        self.compare("/dev/full", lambda: None,
                     lambda p: self.run_file(p, "/dev/full", data),
                     "/dev/full")


class DeviceErrorOnce(BothWays):
    """A device error (EIO) that the system gives for one write only, made
    with strace: at the write of a batch, and for the blocks at the write of
    that batch's first block. The run in batches must not write the batch
    again in blocks and take it: it fails where the blocks fail, with
    "Device I/O error", the batch's lines not stored."""

    def run_injected(self, program, out, data, nth):
        with open(self.input, "wb") as f:
            f.write(data)
        run = subprocess.run(
            [self.strace, "-qq", "-o", os.devnull, "-e", "trace=write",
             "-e", "inject=write:error=EIO:when=%d" % nth,
             *EMULATOR, program, "in.csv", out],
            cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=WAIT)
        if run.stderr:
            self.skipTest("strace could not inject the error: %r"
                          % run.stderr[-200:])
        return run.stdout, run.returncode

    def test_error_at_a_batch(self):
        self.strace = shutil.which("strace")
        if self.strace is None:
            self.skipTest("strace (Debian package strace) is needed to "
                          "inject the error")
        fields = numbered(9000, 4)  # about 300 KB of lines: 3 batches
        out = os.path.join(self.dir, "OUT.TXT")

        def prepare():
            with open(out, "wb") as f:
                f.write(OLD)

        blocks_in_batch = BATCH // 512
        for batch in (1, 2, 3):
            for ending in ("end", "cut short"):
                label = "batch %d, %s" % (batch, ending)
                with self.subTest(label):
                    data = ended_by(fields, ending, None)
                    nth = {"in batches": batch,
                           "in blocks": (batch - 1) * blocks_in_batch + 1}
                    ends = {}
                    for way, program in self.PROGRAMS.items():
                        prepare()
                        ends[way] = Run(*self.run_injected(
                            program, out, data, nth[way]), out)
                    self.assertEqual(ends["in batches"].key(),
                                     ends["in blocks"].key(), ends)
                    end = ends["in batches"]
                    self.assertIn(b"Device I/O error", end.stdout)
                    self.assertEqual(end.held, OLD + lines(*fields)[
                        :(batch - 1) * BATCH])


class BreakAtAnyMoment(BothWays):
    """A break while a long copy runs, at a moment chosen at random. The
    moments differ between the programs, so what each left is compared
    with what its own lines would take: the old content and whole lines,
    taking as much of the disk as the same bytes when written in blocks of
    512 bytes. The break is sent once the program catches it: before, it
    takes the default action, which a slow start makes likely."""

    def reference_room(self, held):
        path = os.path.join(self.dir, "REFERENCE")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            for at in range(0, len(held), 512):
                os.write(fd, held[at:at + 512])
        finally:
            os.close(fd)
        room = room_on_disk(path)
        os.unlink(path)
        return room

    def test_random_moments(self):
        fields = numbered(900000, 7)  # about 30 MB of lines
        new = lines(*fields)
        with open(self.input, "wb") as f:
            f.write(csv(fields))
        out = os.path.join(self.dir, "OUT.TXT")
        rng = random.Random(8)
        seen = set()
        for trial in range(6):
            for way, program in self.PROGRAMS.items():
                with self.subTest(way=way, trial=trial):
                    with open(out, "wb") as f:
                        f.write(OLD)
                    process = self.start(program, out)
                    wait_until_catching(process.pid, signal.SIGTERM)
                    time.sleep(rng.uniform(0.005, 0.08))
                    process.send_signal(signal.SIGTERM)
                    shown, _ = process.communicate(timeout=WAIT)
                    end = Run(shown, process.returncode, out)
                    if end.status in (0, -signal.SIGTERM):
                        # Ended first: a break after the files are closed
                        # and the handlers put back takes the signal's
                        # default action (a window that a sanitizer's leak
                        # check at exit makes long).
                        self.assertEqual((end.stdout, end.held),
                                         (b"", OLD + new))
                        seen.add("ended first")
                    else:
                        self.assertEqual((end.stdout, end.status),
                                         (b"*Break*", 1))
                        copied = end.held[len(OLD):]
                        self.assertTrue(end.held.startswith(OLD))
                        self.assertEqual(copied, new[:len(copied)],
                                         "the lines written before the break")
                        self.assertTrue(copied == b"" or
                                        copied.endswith(b"\r\n"))
                        seen.add("broken")
                    self.assertEqual(end.room, self.reference_room(end.held))
        print("\nbreaks at random moments: %s" % ", ".join(sorted(seen)),
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
