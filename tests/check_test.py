"""vormakel-check run as a process: the diagnostic of each trap at its line
and column, the summary line, the exit statuses, standard input, and the
progress line on a terminal. check_differential_test.py holds the proof
that its summary tells what a real run writes."""
import os
import pty
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from support import ON_WINDOWS, WAIT, check_command, posix_only

LONGEST = 32767


def run_check(directory, *args, stdin=subprocess.DEVNULL):
    result = subprocess.run(check_command(*args), cwd=directory, stdin=stdin,
                            capture_output=True, timeout=60)
    return result


def clean_records(size):
    """Lines of three plain fields, `size` bytes in all; returns them, how
    many, and the bytes of the lines a run writes of them."""
    lines = []
    left = size
    while left:
        # A record's line is 7 bytes at least; the last one takes the rest.
        length = left if left < 80 else 7 + len(lines) % 40
        if left - length < 7 and left != length:
            length = left - 7 if left - 7 >= 7 else left
        lines.append(b"x" * (length - 6) + b",b,c\r\n")
        left -= length
    data = b"".join(lines)
    assert len(data) == size
    return data, len(lines), size + 2 * len(lines)


def moved_summary(summary, lines, written):
    """The summary of a case behind `lines` clean records of `written`
    bytes."""
    head, tail = summary.split(" would be written", 1)
    records, fields, size = (int(word.strip("(")) for word in
                             head.replace(",", "").split()[::2])
    records += lines
    fields += 3 * lines
    size += written
    tail = re.sub(r"at line (\d+)",
                  lambda m: "at line %d" % (int(m.group(1)) + lines), tail)
    return "%d record%s, %d field%s (%d byte%s) would be written%s" % (
        records, "" if records == 1 else "s", fields,
        "" if fields == 1 else "s", size, "" if size == 1 else "s", tail)


class CheckCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vormakel-check-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def check_bytes(self, data, name="in.csv"):
        """Runs the check on a file holding `data`; returns its lines, its
        exit status. Standard error stays empty and nothing is written."""
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        result = run_check(self.dir, name)
        self.assertEqual(result.stderr, b"", "standard error")
        self.assertEqual(os.listdir(self.dir), [name], "files afterwards")
        return result.stdout.decode("latin-1").splitlines(), result.returncode


class Traps(CheckCase):
    """Each trap: where it is reported and of which kind, and the summary."""

    def test_traps(self):
        crlf = b"a,b,c\r\n"
        table = [
            # name, InFile, [(line, column, severity, start of the text)],
            # end of the summary, exit status
            ("clean, a blank first field last", open(os.path.join(
                os.path.dirname(__file__), "..", "examples", "example.csv"),
                "rb").read(), [],
             "3 records, 9 fields (100 bytes) would be written; the copy "
             "stops at line 4: a blank first field", 0),
            ("clean, to the end", crlf + b"d,e,f\r\n", [],
             "2 records, 6 fields (18 bytes) would be written; the copy "
             "stops: the input ends", 0),
            ("end mark last", crlf + b"\x1a", [],
             "1 record, 3 fields (9 bytes) would be written; the copy "
             "stops: the input ends", 0),
            ("LF without CR", b"a,b,c\nd,e,f\n",
             [(1, 6, "warning", "LF without CR;"),
              (2, 3, "error", "last record of 2 fields;"),
              (2, 6, "warning", "LF without CR;")],
             "2 records, 5 fields (16 bytes) would be written; the copy "
             "stops: \"Input past end of file\" at line 2", 1),
            ("CR without LF", b"a,b,c\rd,e,f\r\n",
             [(1, 6, "warning", "CR without LF;")],
             "2 records, 6 fields (18 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("byte-order mark", b'\xef\xbb\xbf"Smith",Leeds,0113\r\n',
             [(1, 1, "warning", "UTF-8 byte-order mark;"),
              (1, 4, "warning", "double quote inside a field")],
             "1 record, 3 fields (25 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("quote inside a plain field", b'a"b"c,d,e\r\n',
             [(1, 2, "warning", "double quote inside a field")],
             "1 record, 3 fields (13 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("quote behind a tab", b'\t"a,b",c\r\n',
             [(1, 2, "warning", "double quote that does not open")],
             "1 record, 3 fields (10 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("doubled quote", b'"Ann ""Nan"" Brown",Leeds,0113\r\n',
             [(1, 7, "warning", "doubled quote inside a quoted field;"),
              (1, 21, "warning", "fourth field of a record;"),
              (1, 21, "error", "last record of 2 fields;")],
             "2 records, 5 fields (32 bytes) would be written; the copy "
             "stops: \"Input past end of file\" at line 1", 1),
            ("text after a closing quote", b'"Smith"son,Leeds,0113\r\n',
             [(1, 8, "warning", "text after a closing quote;"),
              (1, 18, "warning", "fourth field of a record;"),
              (1, 18, "warning", "last record of 1 field;")],
             "1 record, 3 fields (19 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("quote never closed", b'a,"b,c\r\n',
             [(1, 1, "error", "last record of 2 fields;"),
              (1, 3, "warning", "double quote without a closing one;")],
             "1 record, 2 fields (10 bytes) would be written; the copy "
             "stops: \"Input past end of file\" at line 1", 1),
            ("LF inside quotes", b'"a\nb",c,d\r\n',
             [(1, 3, "warning", "LF without CR inside quotes;")],
             "1 record, 3 fields (11 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("CR inside quotes", b'"a\rb",c,d\r\n',
             [(1, 3, "warning", "CR without LF inside quotes;")],
             "1 record, 3 fields (11 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("a fourth, empty column", b"a,b,c,\r\nd,e,f,\r\ng,h,i,\r\n",
             [(1, 7, "warning", "fourth field of a record;"),
              (1, 7, "warning", "blank first field before the end of the "
               "data; the copy stops here, and the 3 lines (18 bytes)")],
             "1 record, 3 fields (9 bytes) would be written; the copy "
             "stops at line 1: a blank first field", 1),
            ("a line of two fields", b"a,b\r\nc,d,e\r\n",
             [(1, 4, "warning", "line ends after 2 fields of a record;"),
              (2, 3, "warning", "fourth field of a record;"),
              (2, 3, "error", "last record of 2 fields;")],
             "2 records, 5 fields (15 bytes) would be written; the copy "
             "stops: \"Input past end of file\" at line 2", 1),
            ("blank first field in the middle", crlf + b"\r\nd,e,f\r\n",
             [(2, 1, "warning", "blank first field before the end of the "
               "data; the copy stops here, and the 2 lines (9 bytes)")],
             "1 record, 3 fields (9 bytes) would be written; the copy "
             "stops at line 2: a blank first field", 1),
            ("last record of one field", crlf + b"d\r\n",
             [(2, 1, "warning", "last record of 1 field;")],
             "1 record, 3 fields (9 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("spaces behind the last record", b"a,b,c,   ",
             [(1, 7, "warning", "fourth field of a record;"),
              (1, 7, "error", "nothing but spaces behind the last record;")],
             "1 record, 3 fields (9 bytes) would be written; the copy "
             "stops: \"Input past end of file\" at line 1", 1),
            ("line ends inside quotes, then a NUL",
             b'a,"' + b"q" * 100 + b"\r\n" + b"q" * 100 + b"\r\n" + b"q" * 100 +
             b'",c\r\na\x00b,c,d\r\n',
             [(4, 2, "warning", "NUL byte;")],
             "2 records, 6 fields (322 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("NUL byte", b"a\x00b,c,d\r\n",
             [(1, 2, "warning", "NUL byte;")],
             "1 record, 3 fields (10 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("end mark before the end", crlf + b"\x1ad,e,f\r\n",
             [(2, 1, "warning", "end mark (0x1A); the converter ends the "
               "input here and never reads the 7 bytes behind it")],
             "1 record, 3 fields (9 bytes) would be written; the copy "
             "stops: the input ends", 1),
            ("empty input", b"", [(1, 1, "error", "no field in the input;")],
             "0 records, 0 fields (0 bytes) would be written; the copy "
             "stops: \"Input past end of file\" at line 1", 1),
            ("field at the length limit",
             b"x" * LONGEST + b",b,c\r\n",
             [(1, 1, "warning", "field of 32767 bytes, the longest")],
             "1 record, 3 fields (%d bytes) would be written; the copy "
             "stops: the input ends" % (LONGEST + 8), 1),
            ("field beyond the length limit",
             b"a,b,c\r\nd," + b"x" * (LONGEST + 1) + b",f\r\n",
             [(2, 3, "error", "field longer than 32767 bytes;")],
             "2 records, 4 fields (12 bytes) would be written; the copy "
             "stops: \"Illegal function call\" at line 2", 1),
        ]
        for name, data, diagnostics, summary, status in table:
            with self.subTest(name):
                self.expect_report(data, diagnostics, summary, status)
        # The same behind clean records (which the converter's fast path
        # takes), each case beginning at a few offsets of a 64-byte chunk
        # and around the 128 KB block edge: the lines move on by the
        # records', the columns stay, the summary adds them. A case of whole
        # records that runs to the end gets clean records behind it too, so
        # that its own are not the input's last. (A byte-order mark is one
        # only at the start; an empty case is no trap there.)
        suffix, suffix_lines, suffix_written = clean_records(150)
        for offset in (64, 101, 131070, 131071, 131072, 131074):
            prefix, lines, written = clean_records(offset)
            for name, data, diagnostics, summary, status in table:
                if name in ("byte-order mark", "empty input"):
                    continue
                moved = [(row + lines, *rest) for row, *rest in diagnostics]
                summary = moved_summary(summary, lines, written)
                if (summary.endswith("the input ends") and data.endswith(b"\r\n")
                        and not any(text.startswith(("last record", "end mark"))
                                    for *_, text in diagnostics)):
                    data += suffix
                    summary = moved_summary(summary, suffix_lines,
                                            suffix_written)
                with self.subTest(name, behind=offset):
                    self.expect_report(prefix + data, moved, summary, status)

    def expect_report(self, data, diagnostics, summary, status):
        shown, code = self.check_bytes(data)
        found = []
        for line in shown[:-1]:
            where, severity, text = line.split(": ", 2)
            _, row, column = where.split(":")
            found.append((int(row), int(column), severity, text))
        self.assertEqual(len(found), len(diagnostics), shown)
        for (row, column, severity, text), expected in zip(
                found, diagnostics):
            self.assertEqual((row, column, severity),
                             tuple(expected[:3]), shown)
            self.assertTrue(text.startswith(expected[3]), shown)
        self.assertEqual(shown[-1], "IN.CSV: " + summary)
        self.assertEqual(code, status)

    def test_the_first_ten_of_a_kind_then_their_count(self):
        shown, code = self.check_bytes(b"a" + b"\x00" * 25 + b",b,c\r\n")
        self.assertEqual([line.split(": ")[1] for line in shown[:10]],
                         ["warning"] * 10)
        self.assertEqual([line.split(":")[2] for line in shown[:10]],
                         [str(column) for column in range(2, 12)])
        self.assertEqual(shown[10], 'IN.CSV: note: 25 of "NUL byte" in all, '
                         'the first 10 shown')
        self.assertEqual(len(shown), 12)
        self.assertEqual(code, 1)


class Ends(CheckCase):
    """What the check finds of InFile itself, and how it ends."""

    def test_missing_input(self):
        result = run_check(self.dir, "missing.csv")
        self.assertEqual(result.stdout.decode().splitlines(), [
            'MISSING.CSV: nothing would be written; the converter cannot '
            'open it and ends with its missing-file message, "File Not '
            'Found" (exit status 2)'])
        self.assertEqual(result.returncode, 2)

    def test_no_input_named(self):
        result = run_check(self.dir)
        self.assertRegex(result.stdout, rb"\Ausage: (vormakel-check|"
                         rb"VORMAKEL-CHECK\.EXE) InFile\r?\n\Z")
        self.assertEqual(result.returncode, 2)

    def test_name_found_as_the_converter_finds_it(self):
        # Looked up as typed, then in capitals; named in capitals. Words
        # behind the first change nothing.
        shown, code = self.check_bytes(b"a,b,c\r\n", name="Data.csv")
        self.assertEqual(code, 0)
        result = run_check(self.dir, "data.CSV", "out.txt")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"DATA.CSV: 1 record, "))

    def test_standard_input(self):
        data = b"a,b,c\nd,e,f\r\n"
        expected = [
            "<stdin>:1:6: warning: LF without CR; the converter leaves it "
            "out, and the field runs on into the next line: give the file "
            "CR LF line ends (sed 's/\\r*$/\\r/')",
            "<stdin>: 2 records, 5 fields (16 bytes) would be written; the "
            "copy stops: \"Input past end of file\" at line 2"]
        path = os.path.join(self.dir, "in.csv")
        with open(path, "wb") as f:
            f.write(data)
        kinds = {"a file": None}
        if not ON_WINDOWS:
            kinds["a pipe"] = data
        for kind, piped in kinds.items():
            with self.subTest(kind):
                if piped is None:
                    with open(path, "rb") as f:
                        result = run_check(self.dir, "-", stdin=f)
                else:
                    result = subprocess.run(check_command("-"), cwd=self.dir,
                                            input=piped, capture_output=True,
                                            timeout=60)
                lines = result.stdout.decode().splitlines()
                self.assertEqual(lines[0], expected[0])
                self.assertTrue(lines[-1].startswith("<stdin>:"), lines)
                self.assertEqual(result.returncode, 1)


@posix_only("a pseudo-terminal as standard error")
class ProgressLine(CheckCase):
    """A line on standard error once the check has taken two seconds, when
    standard error is a terminal; none when it is not."""

    def feed_slowly(self, fifo):
        # 3 seconds of records, a little at a time.
        with open(fifo, "wb") as f:
            for _ in range(30):
                f.write(b"a,b,c\r\n" * 1000)
                f.flush()
                time.sleep(0.1)

    def run_fed(self, stderr):
        fifo = os.path.join(self.dir, "IN.FIFO")
        os.mkfifo(fifo)
        writer = threading.Thread(target=self.feed_slowly, args=(fifo,),
                                  daemon=True)
        writer.start()
        result = subprocess.run(check_command("in.fifo"), cwd=self.dir,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=stderr,
                                timeout=WAIT + 10)
        writer.join(WAIT)
        os.unlink(fifo)
        self.assertTrue(result.stdout.startswith(
            b"IN.FIFO: 30000 records, 90000 fields"), result.stdout)
        return result

    def test_on_a_terminal(self):
        master, slave = pty.openpty()
        try:
            self.run_fed(slave)
            os.close(slave)
            slave = None
            shown = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        self.assertIn(b"\rvormakel-check: IN.FIFO: 0 MB read", shown)
        # Taken away at the end.
        self.assertTrue(shown.endswith(b"\r"), shown[-80:])

    def test_not_on_a_terminal(self):
        self.assertEqual(self.run_fed(subprocess.PIPE).stderr, b"")


if __name__ == "__main__":
    unittest.main()
