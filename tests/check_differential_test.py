"""vormakel-check against real runs of the converter: for the inputs of the
process suite's tables, of the fault suites' generator, and for random
inputs with every trap at many places and across the end of a 128 KB block,
the records, fields and bytes that the check says would be written, and the
end it says the run comes to, are those of a real run on the same InFile."""
import os
import random
import re
import shutil
import subprocess
import tempfile
import unittest

import process_test
from differential_test import BATCH, ended_by, numbered
from fault_test import csv
from support import EMULATOR, check_command, command

# Under an emulator every start of a program takes a good part of a second:
# the generated inputs are sampled more thinly there.
THIN = bool(EMULATOR)

SUMMARY = re.compile(
    r"^(?P<name>.*): (?P<records>\d+) records?, (?P<fields>\d+) fields? "
    r"\((?P<bytes>\d+) bytes?\) would be written; the copy stops"
    r"(?: at line \d+: a blank first field|: the input ends"
    r'|: "(?P<failure>[^"]*)" at line \d+)$')
REPORT = re.compile(rb"\A\r\n(.*) in line .* at address [0-9A-F]{4}:"
                    rb"[0-9A-F]{4}\r\n\Z")


def run_once(argv, directory):
    """Runs a program in `directory`. Under Wine on a loaded machine a
    program's start now and then fails as a start without the memory to
    begin does: status 1, nothing shown, nothing opened. Such a run is made
    again, twice at most; natively none is."""
    for _ in range(3):
        result = subprocess.run(argv, cwd=directory, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        if not (EMULATOR and result.returncode == 1 and
                result.stdout == result.stderr == b""):
            break
    return result


class Differential:
    """Runs the check and the converter on one InFile and compares."""

    def compare(self, directory, in_file, data=None):
        """The check of `in_file` in `directory`, and a run of the converter
        on it into a new OutFile of a directory of its own; requires that
        they agree. `data` is InFile's bytes, when known."""
        checked = run_once(check_command(in_file), directory)
        lines = checked.stdout.decode("latin-1").splitlines()
        # A new OutFile beside InFile, named as no case names a file.
        out = os.path.join(directory, "DIFFOUT.TXT")
        try:
            run = run_once(command(in_file, "diffout.txt"), directory)
            written = None
            if os.path.exists(out):
                with open(out, "rb") as f:
                    written = f.read()
        finally:
            if os.path.exists(out):
                os.unlink(out)
        label = "%s: check %r (status %d), run %r (status %d)" % (
            in_file, lines[-3:], checked.returncode, run.stdout,
            run.returncode)
        self.assertTrue(lines, label + ": the check wrote nothing")
        self.assertEqual(checked.stderr, b"", label)
        if b"Syntax Error" in run.stdout:
            # A command line that gives no second name (a CR ends it): the
            # run says nothing of InFile.
            return
        if run.returncode == 2:
            # The missing-file message: the check cannot read it either.
            self.assertEqual(checked.returncode, 2, label)
            self.assertIn("File Not Found", lines[-1], label)
            return
        summary = SUMMARY.match(lines[-1])
        if summary is None:
            # Opened by the probe, refused at the opening: nothing written.
            self.assertEqual(checked.returncode, 2, label)
            self.assertFalse(written, label)
            return
        self.assertIsNotNone(written, label + ": no OutFile (%d, %r)"
                             % (run.returncode, run.stderr))
        fields = int(summary["fields"])
        self.assertEqual(int(summary["records"]), (fields + 2) // 3, label)
        self.assertEqual(int(summary["bytes"]), len(written), label)
        # A field holds CR LF only inside quotes: without a quote in the
        # input, every line written is a field.
        lines_written = written.count(b"\r\n")
        if data is not None and b'"' not in data:
            self.assertEqual(fields, lines_written, label)
        else:
            self.assertLessEqual(fields, lines_written, label)
        if summary["failure"] is None:
            self.assertEqual((run.returncode, run.stdout), (0, b""), label)
        else:
            report = REPORT.match(run.stdout)
            self.assertIsNotNone(report, label)
            self.assertEqual(report.group(1).decode(), summary["failure"],
                             label)
            self.assertEqual(run.returncode, 1, label)
        traps = [line for line in lines[:-1] if ": warning: " in line or
                 ": error: " in line]
        self.assertEqual(checked.returncode, 1 if traps else 0, label)


class CheckedTables(Differential):
    """A process suite's class whose every case also compares the check
    with a run on the case's InFile."""

    def check(self, tree, args, ending, after=None):
        super().check(tree, args, ending, after)
        if not args or not isinstance(args[0], str) or "{dir}" in args[0]:
            return
        ws = self.workspace(tree)
        entry = tree.get(args[0])
        self.compare(ws.path, args[0],
                     entry if isinstance(entry, bytes) else None)


class RecordCopyTables(CheckedTables, process_test.RecordCopy):
    pass


class MessagesTables(CheckedTables, process_test.Messages):
    pass


class NamesTables(CheckedTables, process_test.Names):
    pass


class AppendingTables(CheckedTables, process_test.Appending):
    pass


class Generated(Differential, unittest.TestCase):
    """The fault suites' inputs, and random ones with traps."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vormakel-check-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def compare_bytes(self, data):
        with open(os.path.join(self.dir, "IN.CSV"), "wb") as f:
            f.write(data)
        self.compare(self.dir, "in.csv", data)

    def test_fault_suite_inputs(self):
        rng = random.Random(11)
        for count, seed in ((0, 1), (1, 2), (2, 3), (3, 4), (3000, 5),
                            (12000, 1)):
            for ending in ("end", "cut short"):
                with self.subTest(count=count, ending=ending):
                    self.compare_bytes(ended_by(numbered(count, seed),
                                                ending, rng))

    # Pieces of input, each a trap or none, put between whole records.
    TRAPS = [
        b"",
        b"l\nf,b,c\r\n",            # LF without CR
        b"c\rr,b,c\r\n",            # CR without LF
        b'q"x"q,b,c\r\n',           # a quote inside a plain field
        b'"A ""B"" C",b,c\r\n',     # a doubled quote
        b'"t"ext,b,c\r\n',          # text after a closing quote
        b"f,o,u,r\r\n",             # a fourth field
        b"f,o,u,\r\n",              # a fourth field, empty
        b"tw,o\r\n",                # a line of two fields
        b"\r\n",                    # a blank first field
        b"   ,b,c\r\n",             # a blank first field of spaces
        b"n\x00ul,b,c\r\n",         # a NUL
        b"\x1a",                    # an end mark
        b"\xef\xbb\xbf",              # a byte-order mark (at the start)
        b'"q\r\nv",b,c\r\n',        # CR LF inside quotes
        b'"q\nv",b,c\r\n',          # LF without CR inside quotes
        b'\t"t",b,c\r\n',           # a quote behind a tab
        b'"open,b,c\r\n',           # a quote never closed
        b"x" * 32767 + b",b,c\r\n",  # a field at the length limit
        b"x" * 32768 + b",b,c\r\n",  # a field beyond it
    ]
    ENDS = [b"", b"a\r\n", b"a,b\r\n", b"a,b,", b"a,b,c,   ", b"\x1axy"]

    def test_every_trap_at_many_places(self):
        rng = random.Random(12)
        base = csv(numbered(900, 6))  # about 30 KB of records
        starts = [0] + [m.end() for m in re.finditer(rb"\r\n", base)]
        for trap in self.TRAPS:
            for end in self.ENDS[:2] if THIN else self.ENDS:
                places = [0, starts[-1]] if THIN else \
                    [0] + sorted(rng.sample(starts, 3)) + [starts[-1]]
                for at in places:
                    with self.subTest(trap=trap[:20], end=end, at=at):
                        self.compare_bytes(base[:at] + trap + base[at:] + end)

    def test_every_trap_across_a_block_end(self):
        # The trap's bytes from a few before to a few after the end of the
        # first block of 128 KB, the record before it padded to place it.
        rng = random.Random(13)
        head = csv(numbered(3000, 7))
        head = head[:head.rfind(b"\r\n", 0, BATCH - 300) + 2]
        for trap in self.TRAPS:
            if len(trap) > 100:
                continue
            shifts = range(-len(trap) - 2, 3)
            if THIN:
                shifts = [-len(trap), -1, 0]
            for shift in shifts:
                pad = BATCH + shift - len(head) - len(b",b,c\r\n")
                record = b"p" * pad + b",b,c\r\n"
                tail = csv(numbered(30, rng.randrange(100)))
                with self.subTest(trap=trap, shift=shift):
                    self.compare_bytes(head + record + trap + tail +
                                       rng.choice(self.ENDS))

    def test_random_inputs(self):
        rng = random.Random(14)
        alphabet = b'ab ,,"\r\n\r\n\t\x00'
        for trial in range(30 if THIN else 300):
            with self.subTest(trial=trial):
                size = rng.choice([1, 5, 20, 200, 3000])
                data = bytes(rng.choice(alphabet) for _ in range(size))
                if rng.random() < 0.1:
                    data += b"\x1a" + data
                self.compare_bytes(data)


if __name__ == "__main__":
    unittest.main()
