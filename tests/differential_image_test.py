"""The faults of the differential test on the file systems users have: ext4
with blocks of 1 KB and of 4 KB, and XFS, each made on an image file and
mounted through a loop device (as root). The program and the same program
built to write every file in blocks of 512 bytes (VORMAKEL_BLOCK_WRITES
names it) meet a full disk at many fill levels and a limit on the size of
files at many sizes, each ended at the input's end, at a record cut short
and at a break.

Both keep the old content and a prefix of the lines; each ends as writing in
blocks ends for the bytes it stored (the same report at the same step when
they stored the same); the bytes stored differ by at most one block of the
file system, as its own allocation differs from run to run, and not at all
under a limit on the size of files; the file takes as much of the disk
within a block, and nothing beyond its end. Four runs at once on a fresh
file system give files of as many extents, within one, and no more blocks."""
import ctypes
import errno
import fcntl
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from differential_test import (BATCH, OLD, BothWays, ended_by, numbered)
from fault_test import csv, unmount
from support import ON_WINDOWS, WAIT, lines, short

BLOCK = 512
LIBC = ctypes.CDLL(None, use_errno=True)


def setUpModule():
    if ON_WINDOWS:
        raise unittest.SkipTest(
            "left to Windows itself: loop devices and file system images "
            "are the Linux host's")
    if not os.environ.get("VORMAKEL_BLOCK_WRITES"):
        raise unittest.SkipTest("VORMAKEL_BLOCK_WRITES names no program "
                                "that writes in blocks")
    if os.geteuid() != 0:
        raise unittest.SkipTest("mounting a file system image needs root")


def sync_file_system(path):
    """Writes out and commits everything of the file system that holds
    `path`, so that freed blocks are free again."""
    fd = os.open(path, os.O_RDONLY)
    try:
        if LIBC.syncfs(fd) != 0:
            raise OSError(ctypes.get_errno(), "syncfs")
    finally:
        os.close(fd)


FS_IOC_FIEMAP = 0xC020660B
FIEMAP_FLAG_SYNC = 1
FIEMAP_EXTENT_LAST = 1
FIEMAP_EXTENTS = 256


def extents_of(path):
    """The file's extents as (logical, physical, length), its data written
    out first, with extents that continue one another on the disk taken as
    one."""
    found = []
    start = 0
    with open(path, "rb") as f:
        while True:
            request = struct.pack("=QQIIII", start, 2 ** 64 - 1 - start,
                                  FIEMAP_FLAG_SYNC, 0, FIEMAP_EXTENTS, 0)
            buffer = bytearray(request + bytes(56 * FIEMAP_EXTENTS))
            fcntl.ioctl(f.fileno(), FS_IOC_FIEMAP, buffer)
            mapped = struct.unpack_from("=I", buffer, 20)[0]
            last = False
            for i in range(mapped):
                logical, physical, length, _, _, flags = struct.unpack_from(
                    "=QQQQQI", buffer, 32 + 56 * i)
                if (found and found[-1][0] + found[-1][2] == logical and
                        found[-1][1] + found[-1][2] == physical):
                    found[-1] = (found[-1][0], found[-1][1],
                                 found[-1][2] + length)
                else:
                    found.append((logical, physical, length))
                last = bool(flags & FIEMAP_EXTENT_LAST)
                start = logical + length
            if last or mapped == 0:
                return found


class Image:
    """A file system made on a sparse image file in `folder` and mounted
    at `folder`/mnt through a loop device; unmounted by close()."""

    # name: (size of the image, mkfs command, block size)
    KINDS = {
        "ext4-1k": (8 << 20, ["mkfs.ext4", "-q", "-F", "-b", "1024"], 1024),
        "ext4-4k": (16 << 20, ["mkfs.ext4", "-q", "-F", "-b", "4096"], 4096),
        # The smallest XFS that mkfs.xfs makes.
        "xfs": (300 << 20, ["mkfs.xfs", "-q", "-f"], 4096),
    }
    PACKAGES = {"mkfs.ext4": "e2fsprogs", "mkfs.xfs": "xfsprogs"}

    def __init__(self, kind, folder, size=None):
        image_size, mkfs, self.block = self.KINDS[kind]
        if shutil.which(mkfs[0]) is None:
            raise unittest.SkipTest("%s is not installed (Debian's %s)" %
                                    (mkfs[0], self.PACKAGES[mkfs[0]]))
        self.image = os.path.join(folder, "image")
        self.mnt = os.path.join(folder, "mnt")
        os.mkdir(self.mnt)
        with open(self.image, "wb") as f:
            f.truncate(size or image_size)
        made = subprocess.run(mkfs + [self.image], capture_output=True,
                              timeout=60)
        if made.returncode != 0:
            raise unittest.SkipTest("%s failed: %s" % (
                mkfs[0], made.stderr.decode(errors="replace").strip()))
        mounted = subprocess.run(["mount", "-o", "loop", self.image,
                                  self.mnt], capture_output=True, timeout=60)
        if mounted.returncode != 0:
            raise unittest.SkipTest(
                "the image could not be mounted through a loop device: %s" %
                mounted.stderr.decode(errors="replace").strip())

    def close(self):
        unmount(self.mnt)
        os.unlink(self.image)


class Outcome:
    """How one run on the image ended, with what is compared."""

    def __init__(self, stdout, status, out, block):
        self.stdout = stdout
        self.status = status
        sync_file_system(out)
        with open(out, "rb") as f:
            self.held = f.read()
        size = os.stat(out).st_size
        self.allocated = os.stat(out).st_blocks * 512
        # The data blocks past the block that holds the last byte, also
        # where an extent runs on past it.
        end = -(-size // block) * block
        self.beyond = sum(max(0, logical + length - max(logical, end))
                          for logical, _, length in extents_of(out))
        vfs = os.statvfs(out)
        self.free = vfs.f_bfree * vfs.f_frsize

    def __repr__(self):
        return ("stdout %s, status %r, %d bytes, %d allocated, %d beyond the "
                "end, %d free" % (short(self.stdout), self.status, len(self.held),
                                  self.allocated, self.beyond, self.free))


class OnImage(BothWays):
    """Runs cases with both programs on a file system of the class's KIND,
    made once for the class."""

    KIND = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # ext4 keeps preallocated blocks for small files for each processor
        # apart, so which processor a run takes changes where the disk
        # fills; every single run of the suite runs on one.
        cls.cpus = os.sched_getaffinity(0)
        cls.addClassCleanup(os.sched_setaffinity, 0, cls.cpus)
        os.sched_setaffinity(0, {min(cls.cpus)})
        cls.folder = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        cls.disk = Image(cls.KIND, cls.folder)
        cls.addClassCleanup(cls.disk.close)
        cls.block = cls.disk.block
        cls.out = os.path.join(cls.disk.mnt, "OUT.TXT")
        cls.filler = os.path.join(cls.disk.mnt, "FILLER")
        cls.filler_end = os.path.join(cls.disk.mnt, "FILLER.END")
        cls.write_block, cls.write_back = cls.disk_full_reports()

    @classmethod
    def disk_full_reports(cls):
        """The reports of a full disk met while writing a block during the
        copy and at the write-back of the last block, as writing in blocks
        gives them under a limit on the size of files."""
        folder = tempfile.mkdtemp()
        try:
            reports = []
            for records, limit in ((100, len(OLD) + 600), (1, len(OLD))):
                out = os.path.join(folder, "OUT.TXT")
                with open(out, "wb") as f:
                    f.write(OLD)
                source = os.path.join(folder, "IN.CSV")
                with open(source, "wb") as f:
                    f.write(b"aaaaaaaaaa,bbbbbbbbbb,cccccccccc\r\n" * records)
                run = subprocess.run(
                    [cls.PROGRAMS["in blocks"], source, out],
                    stdin=subprocess.DEVNULL, capture_output=True,
                    timeout=WAIT, preexec_fn=lambda limit=limit:
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
                assert b"Disk full" in run.stdout, run.stdout
                reports.append(run.stdout)
            assert reports[0] != reports[1]
            return reports
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def prepare(self, free, old):
        """OutFile holding `old`, and the rest of the disk filled but for
        `free` bytes (None: not filled), everything written out."""
        # Emptied before they go: XFS frees the blocks of a removed file
        # later, in the background, but those of a truncated one at once.
        for path in (self.out, self.filler, self.filler_end):
            if os.path.exists(path):
                os.truncate(path, 0)
                os.unlink(path)
        # ext4 reuses a freed block only once its journal has committed.
        sync_file_system(self.disk.mnt)
        with open(self.out, "wb") as f:
            f.write(old)
            f.flush()
            os.fsync(f.fileno())
        if free is None:
            sync_file_system(self.out)
            return
        # The room left is what the file system counts free, which the
        # fillers' lengths do not say: a file's extent tree takes a block as
        # it grows past the extents its inode holds, and may keep it or give
        # it back as it is cut, and a block freed in a journal transaction
        # not yet committed cannot be taken. So the filler fills the disk, a
        # second file of a few blocks takes what the first could not, until
        # a commit frees nothing more, and the filler is cut until the count
        # of free blocks is the one asked for. (Counted from the lengths, the
        # room varied by a block or two from run to run on ext4.)
        # Made first: on a full disk XFS has no room for a new inode.
        open(self.filler_end, "wb").close()
        self.fill(self.filler, (64 << 20, 1 << 20, 64 << 10, self.block))
        full = None
        while full != self.free_bytes():
            full = self.free_bytes()
            self.fill(self.filler_end, (self.block,))
            sync_file_system(self.out)
        size = os.stat(self.filler).st_size
        keep = max(0, size - free)
        target = self.free_bytes() + self.blocks(size) - self.blocks(keep)
        fd = os.open(self.filler, os.O_WRONLY)
        try:
            for _ in range(8):
                os.ftruncate(fd, keep)
                sync_file_system(self.out)
                missing = target - self.free_bytes()
                if missing == 0 or keep - missing < 0:
                    break
                if missing < 0:
                    try:
                        os.posix_fallocate(fd, 0, keep - missing)
                    except OSError as error:
                        if error.errno not in (errno.ENOSPC, errno.EDQUOT):
                            raise
                        break
                keep -= missing
            else:
                self.fail("the disk's free room could not be set to %d bytes: "
                          "%d" % (target, self.free_bytes()))
        finally:
            os.close(fd)
        sync_file_system(self.out)

    def fill(self, path, chunks):
        """Allocates the file at `path` further in chunks of the sizes
        given, each as long as it fits."""
        fd = os.open(path, os.O_WRONLY | os.O_CREAT)
        try:
            size = os.fstat(fd).st_size
            for chunk in chunks:
                while True:
                    try:
                        os.posix_fallocate(fd, size, chunk)
                    except OSError as error:
                        if error.errno not in (errno.ENOSPC, errno.EDQUOT):
                            raise
                        break
                    size += chunk
        finally:
            os.close(fd)

    def blocks(self, size):
        """The bytes of the blocks that a file of `size` bytes fills."""
        return -(-size // self.block) * self.block

    def free_bytes(self):
        """The bytes the file system holding OutFile counts free."""
        vfs = os.statvfs(self.out)
        return vfs.f_bfree * vfs.f_frsize

    def reference(self, data, ending, old):
        """How writing in blocks ends with all the room it needs: the lines
        it writes and what it reports."""
        out = os.path.join(self.dir, "REFERENCE.TXT")
        with open(out, "wb") as f:
            f.write(old)
        run = self.run_fed if ending == "break" else self.run_file
        shown, status = run(self.PROGRAMS["in blocks"], out, data)
        with open(out, "rb") as f:
            written = f.read()[len(old):]
        os.unlink(out)
        return written, shown, status

    def expected_report(self, reference, stored):
        """What writing in blocks reports when it stores `stored` bytes of
        the lines: every block but the last is written while the copy runs,
        and the first of them that does not fit ends it; otherwise the
        copy's own end is reported, and the write-back of the last block
        fails behind it when that does not fit."""
        written, shown, _ = reference
        in_copy = (len(written) - 1) // BLOCK * BLOCK if written else 0
        if stored < in_copy:
            return self.write_block
        return shown + (self.write_back if stored < len(written) else b"")

    def compare(self, label, prepare, run, reference, old, exact=False):
        """Runs both programs from the same prepared state and checks their
        ends against each other and against writing in blocks; returns the
        ends by way of writing."""
        ends = {}
        for way, program in self.PROGRAMS.items():
            prepare()
            shown, status = run(program)
            ends[way] = Outcome(shown, status, self.out, self.block)
        batches, blocks = ends["in batches"], ends["in blocks"]
        message = "%s: %r" % (label, ends)
        written = reference[0]
        for end in ends.values():
            self.assertTrue(end.held.startswith(old), message)
            stored = len(end.held) - len(old)
            self.assertTrue(written.startswith(end.held[len(old):]), message)
            self.assertEqual(end.stdout,
                             self.expected_report(reference, stored), message)
            self.assertEqual(end.status, 1 if end.stdout else 0, message)
        self.assertEqual(batches.beyond, 0, message)
        if exact:
            self.assertEqual(len(batches.held), len(blocks.held), message)
        else:
            # The blocks of the file system that the bytes reach: a file
            # system may refuse even a block's write into a block it has
            # allocated, and keep the rest of that block empty.
            reach = [-(-len(end.held) // self.block) for end in ends.values()]
            self.assertLessEqual(abs(reach[0] - reach[1]), 1, message)
        # No more of the disk than writing in blocks takes, within a block.
        self.assertLessEqual(batches.allocated, blocks.allocated + self.block,
                             message)
        self.assertGreaterEqual(batches.free, blocks.free - self.block,
                                message)
        return ends

    def test_every_fill_level(self):
        fields = numbered(12000, 1)  # about 400 KB of lines
        whole = len(lines(*fields))
        levels = sorted({0, self.block, 3 * self.block} |
                        {k * BATCH + d for k in range(1, 6)
                         for d in (-2 * self.block, 0, 2 * self.block)} |
                        set(range(5 * self.block, whole + 40000, 23456)))
        rng = random.Random(2)
        filled = set()
        same = []
        for old in (OLD, OLD * 300):
            for ending in ("end", "cut short", "break"):
                data = ended_by(fields, ending, rng)
                run = self.run_ended(self.out, data, ending)
                reference = self.reference(data, ending, old)
                for free in levels:
                    label = "%s, %d bytes free, %d old, %s" % (
                        self.KIND, free, len(old), ending)
                    with self.subTest(label):
                        ends = self.compare(
                            label, lambda: self.prepare(free, old), run,
                            reference, old)
                        held = len(ends["in batches"].held)
                        filled.add(held < len(old) + len(reference[0]))
                        same.append(held == len(ends["in blocks"].held))
        # Some levels filled the disk and some did not.
        self.assertEqual(filled, {True, False})
        print("\n%s: the same bytes stored at %d of %d fill levels" % (
            self.KIND, sum(same), len(same)), file=sys.stderr)

    def test_every_limit(self):
        fields = numbered(9000, 4)  # about 300 KB of lines
        limits = sorted({0, 1, 511, 512, 513, 4096, 50000, 300000} |
                        {k * BATCH + len(OLD) + d for k in range(1, 5)
                         for d in (-513, -1, 0, 1, 512)})
        rng = random.Random(5)
        for ending in ("end", "cut short", "break"):
            data = ended_by(fields, ending, rng)
            reference = self.reference(data, ending, OLD)
            for limit in limits:
                def lower(limit=limit):
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                run = self.run_ended(self.out, data, ending, lower)
                label = "%s, limit %d, %s" % (self.KIND, limit, ending)
                with self.subTest(label):
                    self.compare(label, lambda: self.prepare(None, OLD),
                                 run, reference, OLD, exact=True)

    def test_four_runs_at_once(self):
        """Four runs that write 16 MB each at the same time, on every
        processor, on a fresh file system of 300 MB for each program."""
        source = os.path.join(self.dir, "IN.CSV")
        with open(source, "wb") as f:
            f.write(csv(numbered(450000, 9)))
        found = {}
        for way, program in self.PROGRAMS.items():
            folder = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
            disk = Image(self.KIND, folder, size=300 << 20)
            try:
                outs = [os.path.join(disk.mnt, "OUT%d.TXT" % i)
                        for i in range(4)]
                runs = [subprocess.Popen(
                    [program, source, out], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE,
                    preexec_fn=lambda: os.sched_setaffinity(0, self.cpus))
                        for out in outs]
                for run in runs:
                    shown, _ = run.communicate(timeout=10 * WAIT)
                    self.assertEqual((shown, run.returncode), (b"", 0))
                found[way] = [(len(extents_of(out)),
                               os.stat(out).st_blocks * 512) for out in outs]
            finally:
                disk.close()
        message = "%s, four runs at once: (extents, bytes allocated) of " \
            "each file: %r" % (self.KIND, found)
        most_extents = max(extents for extents, _ in found["in blocks"])
        most_allocated = max(allocated for _, allocated in found["in blocks"])
        for extents, allocated in found["in batches"]:
            self.assertLessEqual(extents, most_extents + 1, message)
            self.assertLessEqual(allocated, most_allocated, message)
        print("\n" + message, file=sys.stderr)


class Ext4SmallBlocks(OnImage):
    KIND = "ext4-1k"


class Ext4(OnImage):
    KIND = "ext4-4k"


class Xfs(OnImage):
    KIND = "xfs"


del OnImage

if __name__ == "__main__":
    unittest.main()
