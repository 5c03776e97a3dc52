"""A break while a read of InFile, a regular file, waits.

InFile lies on a FUSE file system (tests/blocking_fs.py) whose reads wait
until the reader is interrupted, as on a slow network or a stalled FUSE
server. Every break signal must end the run at once, with the read that
the signal interrupted as the last one: no other read is made after it.

Needs FUSE: the fuse3 package (/dev/fuse, fusermount3) and fusepy
(python3-fusepy), in this Python or in the system's /usr/bin/python3.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from support import ON_WINDOWS, WAIT, Case, command, wait_until_blocked

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
PYTHON = None  # the Python that serves the FUSE file system


def fusepy_python():
    """A Python that has fusepy, or None."""
    check = ("try:\n import fusepy as fuse\nexcept ImportError:\n import fuse\n"
             "fuse.FUSE, fuse.Operations")
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if os.access(python, os.X_OK) and subprocess.run(
                [python, "-c", check], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, timeout=60).returncode == 0:
            return python
    return None


def skip_without_fuse():
    """Skips the module where no FUSE file system can be mounted."""
    if ON_WINDOWS:
        raise unittest.SkipTest("a POSIX host's FUSE file systems")
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        raise unittest.SkipTest(
            "no FUSE here: /dev/fuse is missing or not open to this user "
            "(package fuse3)")


def setUpModule():
    global PYTHON
    skip_without_fuse()
    if os.geteuid() != 0 and not (shutil.which("fusermount3") or
                                  shutil.which("fusermount")):
        raise unittest.SkipTest(
            "FUSE cannot be mounted by this user: no fusermount3 (fuse3)")
    PYTHON = fusepy_python()
    if PYTHON is None:
        raise unittest.SkipTest("no fusepy for the FUSE file system "
                                "(package python3-fusepy)")


def unmount(path):
    for tool in ("fusermount3", "fusermount"):
        if shutil.which(tool):
            subprocess.run([tool, "-u", "-z", path],
                           stderr=subprocess.DEVNULL, timeout=60)
            return
    subprocess.run(["umount", "-l", path], stderr=subprocess.DEVNULL,
                   timeout=60)


def record_bytes(count):
    """`count` records of three fields, and the lines they give."""
    fields = [b"%011d" % i for i in range(3 * count)]
    records = b"".join(b"%s,%s,%s\r\n" % tuple(fields[i:i + 3])
                       for i in range(0, len(fields), 3))
    return records, b"".join(field + b"\r\n" for field in fields)


class BlockedRead(Case):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.mount = os.path.join(cls.dir, "MNT")
        os.mkdir(cls.mount)
        cls.log = os.path.join(cls.dir, "fs.log")
        content = os.path.join(cls.dir, "content")
        records, cls.expected = record_bytes(10_000)
        with open(content, "wb") as f:
            f.write(records)
        cls.server = subprocess.Popen(
            [PYTHON, os.path.join(HERE, "blocking_fs.py"), cls.mount,
             content, cls.log],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        deadline = time.monotonic() + WAIT
        while not os.path.ismount(cls.mount):
            if cls.server.poll() is not None or time.monotonic() > deadline:
                cls.stop_server()
                reason = cls.server.stderr.read().decode(errors="replace")
                shutil.rmtree(cls.dir, ignore_errors=True)
                raise unittest.SkipTest("the FUSE file system did not mount: "
                                        + reason.strip()[-300:])
            time.sleep(0.05)

    @classmethod
    def stop_server(cls):
        unmount(cls.mount)
        try:
            cls.server.wait(WAIT)
        except subprocess.TimeoutExpired:
            cls.server.kill()
            cls.server.wait(WAIT)

    @classmethod
    def tearDownClass(cls):
        cls.stop_server()
        cls.server.stderr.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def log_lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def wait_for_log(self, line, since):
        deadline = time.monotonic() + WAIT
        while line not in self.log_lines()[since:]:
            if time.monotonic() > deadline:
                self.fail(f"the file system never logged {line!r}")
            time.sleep(0.01)

    def test_break_ends_the_read_at_once(self):
        # Waiting from the first read on, and after a first block was
        # parsed and its lines written.
        for name, wait_at in (("FIRST.CSV", 0), ("LATER.CSV", 131072)):
            for signum in SIGNALS:
                with self.subTest(file=name, signal=signum.name):
                    self.run_broken(name, wait_at, signum)

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
        process.communicate(timeout=WAIT)

    def run_broken(self, name, wait_at, signum):
        since = len(self.log_lines())
        out = os.path.join(self.dir, "OUT.TXT")
        if os.path.exists(out):
            os.unlink(out)
        process = subprocess.Popen(command(f"mnt/{name.lower()}", "out.txt"),
                                   cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE)
        self.addCleanup(self.stop, process)
        self.wait_for_log(f"wait {name} {wait_at}", since)
        wait_until_blocked(process.pid)
        process.send_signal(signum)
        try:
            shown, _ = process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the break did not end the read")
        self.assertEqual((shown, process.returncode), (b"*Break*", 1))
        # The interrupted read was the last one made.
        reads = [line for line in self.log_lines()[since:]
                 if line.startswith(("read ", "interrupted "))]
        self.assertTrue(reads[-2].startswith(f"read {name} {wait_at} "),
                        reads)
        self.assertEqual(reads[-1], f"interrupted {name} {wait_at}")
        # The lines of the fields parsed before the wait are in OutFile.
        with open(out, "rb") as f:
            written = f.read()
        self.assertTrue(self.expected.startswith(written))
        self.assertEqual(len(written) > 0, wait_at > 0)


if __name__ == "__main__":
    unittest.main()
