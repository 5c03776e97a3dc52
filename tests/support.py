"""What the process suites share: the program under test and how it is
started, the failure report's pattern, a case with a scratch directory, and
waiting for a process to block."""
import os
import re
import shutil
import tempfile
import time
import unittest

PROGRAM = os.environ.get("VORMAKEL", "vormakel")
# A program built for Windows runs under an emulator (Wine) named here.
EMULATOR = os.environ.get("VORMAKEL_EMULATOR", "").split()
ON_WINDOWS = PROGRAM.upper().endswith(".EXE")
# Set for a build with the sanitizers, whose runtime needs resources of its
# own (address space, descriptors).
SANITIZED = os.environ.get("VORMAKEL_SANITIZED") == "1"

# Seconds allowed for anything the program is expected to do: a limit that
# only a hang reaches, so that a machine with every processor busy (the
# sanitizers, Wine, other builds) does not fail a case that takes a second.
WAIT = 60.0


def command(*args):
    """The command line that starts the program with the arguments, under
    its emulator where it has one."""
    return [*EMULATOR, PROGRAM, *args]


def posix_only(reason):
    """Skips, saying so, a case that a Windows build leaves to Windows."""
    return unittest.skipIf(ON_WINDOWS, "left to Windows itself: " + reason)


ADDRESS = rb"[0-9A-F]{4}:[0-9A-F]{4}"


def report_regex(text, module=b"VORMAKEL"):
    """The pattern, as bytes, of the whole failure report of a step of the
    module: a line end, the text, the location, a line end. The address is
    its one group."""
    where = (b"0 of " if module.startswith(b"ZUMFILE")
             else b"No line number in ")
    return (rb"\r\n" + re.escape(text) + rb" in line " + where +
            rb"module " + re.escape(module.ljust(8)) +
            rb" at address (" + ADDRESS + rb")\r\n")


def report_pattern(text, module=b"VORMAKEL"):
    """report_regex(), compiled."""
    return re.compile(report_regex(text, module))


def lines(*fields):
    """The bytes of OutFile lines: each field followed by CR LF."""
    return b"".join(field + b"\r\n" for field in fields)


class ScratchCase(unittest.TestCase):
    """A case with a fresh scratch directory, `self.dir`, removed after it,
    and the whole content of its files written and read."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()


def state_of(pid):
    """The process's state letter: R running, S asleep in a blocking call."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_until_blocked(pid, or_ended=False):
    """Waits until the process sleeps in a blocking call and stays there,
    or, when `or_ended`, until it has ended."""
    deadline = time.monotonic() + WAIT
    asleep = 0
    while time.monotonic() < deadline:
        state = state_of(pid)
        if or_ended and state == "Z":
            return
        asleep = asleep + 1 if state == "S" else 0
        if asleep == 5:
            return
        time.sleep(0.02)
    raise AssertionError("the program never blocked")
