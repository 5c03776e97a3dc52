"""What the process suites share: the program under test and how it is
started, the failure report's pattern, the base class of every case (short
failures, a bounded time), a case with a scratch directory, and waiting for
a process to block."""
import contextlib
import os
import re
import shutil
import signal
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

# vormakel-check, built beside the program.
CHECK = os.environ.get("VORMAKEL_CHECK", "vormakel-check")

# Seconds allowed for anything the program is expected to do: a limit that
# only a hang reaches, so that a machine with every processor busy (the
# sanitizers, Wine, other builds) does not fail a case that takes a second.
WAIT = 60.0

# Seconds a whole case may take, its sub-tests together, before it fails:
# several times the slowest case's time under the sanitizers.
CASE_SECONDS = float(os.environ.get("VORMAKEL_CASE_SECONDS", "240"))

# Failed sub-tests shown of one case; the rest of the case is not run.
FAILED_SUBTESTS_SHOWN = 3

# Bytes shown on each side of a first difference, and the longest value
# shown whole in a message.
CONTEXT = 24
SHOWN = 160


def command(*args):
    """The command line that starts the program with the arguments, under
    its emulator where it has one."""
    return [*EMULATOR, PROGRAM, *args]


def check_command(*args):
    """The command line that starts vormakel-check with the arguments."""
    return [*EMULATOR, CHECK, *args]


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


def short(value, limit=SHOWN):
    """The value's repr, cut to about `limit` characters: for a message."""
    text = repr(value)
    if len(text) <= limit:
        return text
    return "%s ... %s (%d characters)" % (text[:limit // 2],
                                          text[-(limit // 4):], len(text))


def _common_prefix(a, b):
    """The length of the longest common start of two byte or text strings,
    found by comparing slices (fast even for megabytes)."""
    low, high = 0, min(len(a), len(b))
    while low < high:  # a[:low] == b[:low]; the first difference >= low
        middle = (low + high + 1) // 2
        if a[low:middle] == b[low:middle]:
            low = middle
        else:
            high = middle - 1
    return low


def first_difference(actual, expected, where="value"):
    """None when the two are equal; else the first place where they differ,
    in a line or two: for a string the offset and a few bytes each side, for
    a dict (a file tree) the names missing or not expected, or the first
    entry that differs, for a list or a tuple the first item that differs."""
    if actual == expected:
        return None
    if type(actual) is not type(expected):
        return "%s: %s, expected %s" % (where, short(actual), short(expected))
    if isinstance(actual, dict):
        missing = [key for key in expected if key not in actual]
        extra = [key for key in actual if key not in expected]
        if missing or extra:
            return "%s: missing %s, not expected %s" % (
                where, short(missing), short(extra))
        for key in expected:
            found = first_difference(actual[key], expected[key],
                                     "%s[%r]" % (where, key))
            if found:
                return found
    if isinstance(actual, (list, tuple)):
        for index, (a, e) in enumerate(zip(actual, expected)):
            found = first_difference(a, e, "%s[%d]" % (where, index))
            if found:
                return found
        return "%s: %d items, expected %d; the first %d agree" % (
            where, len(actual), len(expected), min(len(actual), len(expected)))
    if isinstance(actual, (bytes, str)):
        at = _common_prefix(actual, expected)
        start = max(0, at - CONTEXT)
        return ("%s: %d long, expected %d; first difference at offset %d: "
                "%s, expected %s" % (
                    where, len(actual), len(expected), at,
                    short(actual[start:at + CONTEXT]),
                    short(expected[start:at + CONTEXT])))
    return "%s: %s, expected %s" % (where, short(actual), short(expected))


class CaseTimeout(Exception):
    """A case ran longer than CASE_SECONDS."""


class Case(unittest.TestCase):
    """The base of every case of the process suites. A failed comparison of
    strings, dicts (file trees), lists or tuples tells the first difference
    in a line or two (first_difference), never a diff of whole files; a
    case that runs longer than CASE_SECONDS fails (SIGALRM raises
    CaseTimeout in it, which ends what it waits for; a subprocess.run()
    kills its program); and after FAILED_SUBTESTS_SHOWN failed sub-tests
    the rest of the case is not run."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        for kind in (bytes, str, dict, list, tuple):
            self.addTypeEqualityFunc(kind, self._assert_same)
        self._timed_out = False
        self._failed_subtests = 0

    def _assert_same(self, first, second, msg=None):
        found = first_difference(first, second)
        if found:
            self.fail(self._formatMessage(msg, found))

    def run(self, result=None):
        def expired(signum, frame):
            self._timed_out = True
            raise CaseTimeout("the case ran longer than %g s" % CASE_SECONDS)
        previous = signal.signal(signal.SIGALRM, expired)
        signal.setitimer(signal.ITIMER_REAL, CASE_SECONDS)
        try:
            return super().run(result)
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)

    @contextlib.contextmanager
    def subTest(self, *args, **params):
        if self._timed_out:
            raise CaseTimeout("the case ran longer than %g s; its other "
                              "sub-tests were not run" % CASE_SECONDS)
        if self._failed_subtests >= FAILED_SUBTESTS_SHOWN:
            raise self.failureException(
                "%d sub-tests failed; the case's other sub-tests were not run"
                % self._failed_subtests)
        with super().subTest(*args, **params):
            try:
                yield
            except unittest.SkipTest:
                raise
            except BaseException:
                self._failed_subtests += 1
                raise


class ScratchCase(Case):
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


def wait_until_catching(pid, signum):
    """Waits until the process catches `signum` (its bit in SigCgt of
    /proc/PID/status) or has ended. A signal sent before the start-up has
    put the handlers in place takes its default action, which a slow start
    (a sanitizer's runtime, a loaded machine) makes likely."""
    bit = 1 << (signum - 1)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except FileNotFoundError:
            return
        if fields.get("State", "").strip().startswith("Z"):
            return
        if int(fields.get("SigCgt", "0").strip(), 16) & bit:
            return
        time.sleep(0.001)
    raise AssertionError("the program never caught signal %d" % signum)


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
