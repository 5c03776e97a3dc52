"""One file under two names through FUSE: a mirror of a directory (bindfs,
and tests/lock_forwarding_fs.py, which forwards POSIX locks but not
flock), where the file shows the same inode on another device, and exFAT
and FAT images under their FUSE drivers (exfat-fuse, fusefat), which ignore
case and give each spelling of a name an inode of its own.

- A run whose OutFile is its own InFile through a mirror must not read back
  the lines it appends: InFile is read as far as it reached when opened,
  and the run ends with the file's old content and its lines once.
- On a file system that ignores case, OutFile spelled otherwise than InFile
  in the same directory is "File already open" and nothing is written.
- A run that holds OutFile holds off a run through a mirror that forwards
  locks (flock or POSIX locks).

Needs FUSE (/dev/fuse open to this user: package fuse3) and, for each
case, its tool: bindfs; fusepy (python3-fusepy); exfat-fuse and exfatprogs;
fusefat and dosfstools. Each growth is bounded by a limit on the size of
files and a time limit, never by the disk. Skipped, with the reason, where
something is missing.
"""
import os
import re
import resource
import shutil
import subprocess
import time
import unittest

from blocked_read_test import (fusepy_python, skip_without_fuse,
                               unmount as fuse_unmount)
from fault_test import csv, numbered_fields
from support import (WAIT, ScratchCase, command, lines, report_regex,
                     wait_until_blocked)

HERE = os.path.dirname(os.path.abspath(__file__))
OLD = b"old\r\n"
# A run that reads back its own lines grows its file until this limit.
GROWTH_LIMIT = 16 << 20


def setUpModule():
    skip_without_fuse()


class FuseCase(ScratchCase):
    """A case with FUSE mounts that are taken down after it."""

    def need(self, *tools):
        for tool in tools:
            if shutil.which(tool) is None:
                self.skipTest("%s is needed (Debian package %s)"
                              % (tool, PACKAGES.get(tool, tool)))

    def mount(self, argv, mountpoint, server=False):
        """Mounts with `argv`, which serves `mountpoint` in the background
        (or in the foreground as a process of its own when `server`)."""
        os.makedirs(mountpoint, exist_ok=True)
        process = None
        if server:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
        else:
            run = subprocess.run(argv, capture_output=True, timeout=60)
            if run.returncode:
                self.skipTest("%s did not mount: %s" % (
                    argv[0], run.stderr.decode(errors="replace")[-300:]))
        deadline = time.monotonic() + WAIT
        while not os.path.ismount(mountpoint):
            if (process and process.poll() is not None or
                    time.monotonic() > deadline):
                reason = process.stderr.read() if process else b""
                self.skipTest("%s did not mount: %s" % (
                    argv[0], reason.decode(errors="replace")[-300:]))
            time.sleep(0.05)
        self.addCleanup(self.unmount, mountpoint, process)

    @staticmethod
    def unmount(mountpoint, process):
        fuse_unmount(mountpoint)
        if process:
            try:
                process.wait(WAIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(WAIT)
            process.stderr.close()

    def run_in(self, cwd, args, preexec=None):
        return subprocess.run(command(*args), cwd=cwd,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=6 * WAIT, preexec_fn=preexec)

    def assert_report(self, run, text):
        self.assertIsNotNone(re.fullmatch(report_regex(text), run.stdout),
                             run.stdout)
        self.assertEqual(run.returncode, 1)


PACKAGES = {"mount.exfat-fuse": "exfat-fuse", "mkfs.exfat": "exfatprogs",
            "mkfs.vfat": "dosfstools", "losetup": "mount"}


class Mirror(FuseCase):
    """A directory and its bindfs mirror: one file, two devices."""

    def setUp(self):
        super().setUp()
        self.need("bindfs")
        self.src = os.path.join(self.dir, "src")
        self.mirror = os.path.join(self.dir, "mirror")
        os.mkdir(self.src)
        self.mount(["bindfs", self.src, self.mirror], self.mirror)

    def test_own_lines_are_not_read_back(self):
        # Over a batch of lines, so that lines are written while the input
        # is still read. A run that read them back would grow the file until
        # the limit ("Disk full").
        fields = numbered_fields(b"F", 3 * 9000)
        data = csv(fields)

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE,
                               (GROWTH_LIMIT, GROWTH_LIMIT))

        for cwd, out in ((self.src, "../mirror/in.csv"),
                         (self.mirror, "../src/in.csv")):
            with self.subTest(cwd=os.path.basename(cwd), out=out):
                self.write("src/IN.CSV", data)
                run = self.run_in(cwd, ["in.csv", out], limit)
                self.assertEqual((run.stdout, run.returncode), (b"", 0))
                self.assertEqual(self.read("src/IN.CSV"),
                                 data + lines(*fields))


class HeldThroughMirror(FuseCase):
    """A run holds OutFile; a second run through a mirror that forwards
    locks to the file it serves meets the hold, whichever name each run
    takes."""

    def holder_and_other(self, src, mirror):
        self.write("OTHER.CSV", csv(numbered_fields(b"O", 30)))
        held = numbered_fields(b"H", 3 * 20)
        fifo = os.path.join(self.dir, "IN.FIFO")
        other = os.path.join(self.dir, "OTHER.CSV")
        for holder_dir, other_dir in ((src, mirror), (mirror, src)):
            with self.subTest(holder=os.path.basename(holder_dir)):
                self.write("src/OUT.TXT", OLD)
                os.mkfifo(fifo)
                writer = os.open(fifo, os.O_RDWR)
                try:
                    holder = subprocess.Popen(
                        command(fifo, "out.txt"), cwd=holder_dir,
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
                    self.addCleanup(
                        lambda h=holder: h.poll() is None and h.kill())
                    wait_until_blocked(holder.pid)
                    run = self.run_in(other_dir, [other, "out.txt"])
                    self.assert_report(run, b"Permission denied")
                    self.assertEqual(self.read("src/OUT.TXT"), OLD)
                    os.write(writer, csv(held))
                finally:
                    os.close(writer)
                    os.unlink(fifo)
                shown, _ = holder.communicate(timeout=WAIT)
                self.assertEqual((shown, holder.returncode), (b"", 0))
                self.assertEqual(self.read("src/OUT.TXT"), OLD + lines(*held))

    def setUp(self):
        super().setUp()
        self.src = os.path.join(self.dir, "src")
        self.mirror = os.path.join(self.dir, "mirror")
        os.mkdir(self.src)

    def test_bindfs_forwarding_locks(self):
        # bindfs forwards flock() and POSIX locks when asked to.
        self.need("bindfs")
        self.mount(["bindfs", "--multithreaded", "--enable-lock-forwarding",
                    self.src, self.mirror], self.mirror)
        self.holder_and_other(self.src, self.mirror)

    def test_mirror_forwarding_posix_locks_only(self):
        # flock() stays on the mirror's node here: only the POSIX lock of
        # the hold reaches the file.
        python = fusepy_python()
        if python is None:
            self.skipTest("fusepy is needed (Debian package python3-fusepy)")
        self.mount([python, os.path.join(HERE, "lock_forwarding_fs.py"),
                    self.mirror, self.src], self.mirror, server=True)
        self.holder_and_other(self.src, self.mirror)


class CaseIgnoringImage:
    """An image of a file system that ignores case, under its FUSE driver.
    Mixed into a test case with `make(image)` and `mount_image(image,
    mountpoint)`."""

    def setUp(self):
        super().setUp()
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        made = self.make(image)
        if made.returncode:
            self.skipTest("the image could not be made: %r"
                          % made.stderr[-200:])
        self.disk = os.path.join(self.dir, "disk")
        self.mount_image(image, self.disk)
        os.mkdir(os.path.join(self.disk, "sub"))
        self.data = csv(numbered_fields(b"F", 3 * 200))
        for name in ("in.csv", "sub/in.csv"):
            with open(os.path.join(self.disk, name), "wb") as f:
                f.write(self.data)

    def held(self, name):
        with open(os.path.join(self.disk, name), "rb") as f:
            return f.read()

    def test_other_spelling_is_already_open(self):
        for infile, outfile in (("in.csv", "./IN.CSV"),
                                ("./IN.CSV", "in.csv"),
                                ("sub/in.csv", "./SUB/IN.CSV"),
                                ("SUB/in.csv", "./sub/In.csv")):
            with self.subTest(infile=infile, outfile=outfile):
                run = self.run_in(self.disk, [infile, outfile])
                self.assert_report(run, b"File already open")
                self.assertEqual(self.held("in.csv"), self.data)
                self.assertEqual(self.held("sub/in.csv"), self.data)

    def test_other_file_is_appended(self):
        with open(os.path.join(self.disk, "out.txt"), "wb") as f:
            f.write(OLD)
        run = self.run_in(self.disk, ["in.csv", "./OUT.TXT"])
        self.assertEqual((run.stdout, run.returncode), (b"", 0))
        self.assertEqual(self.held("out.txt"),
                         OLD + lines(*numbered_fields(b"F", 3 * 200)))
        self.assertEqual(self.held("in.csv"), self.data)


class ExfatImage(CaseIgnoringImage, FuseCase):
    def make(self, image):
        self.need("mkfs.exfat", "mount.exfat-fuse")
        return subprocess.run(["mkfs.exfat", image], capture_output=True,
                              timeout=60)

    def mount_image(self, image, mountpoint):
        # As root the driver takes only a block device: a loop device then.
        device = image
        if os.geteuid() == 0:
            self.need("losetup")
            made = subprocess.run(["losetup", "-f", "--show", image],
                                  capture_output=True, text=True, timeout=60)
            if made.returncode:
                self.skipTest("no loop device: %s" % made.stderr[-200:])
            device = made.stdout.strip()
            self.addCleanup(subprocess.run, ["losetup", "-d", device],
                            capture_output=True, timeout=60)
        self.mount(["mount.exfat-fuse", device, mountpoint], mountpoint)


class FatImage(CaseIgnoringImage, FuseCase):
    def make(self, image):
        self.need("mkfs.vfat", "fusefat")
        return subprocess.run(["mkfs.vfat", image], capture_output=True,
                              timeout=60)

    def mount_image(self, image, mountpoint):
        self.mount(["fusefat", "-o", "rw+", image, mountpoint], mountpoint)


if __name__ == "__main__":
    unittest.main()
