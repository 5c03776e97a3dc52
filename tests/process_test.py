"""The built program run as a process on real files: its command lines, how
fields become lines, how names are found, and how each run ends.

Every case runs the program in a fresh directory with standard input from
/dev/null and standard output through a pipe, so no key prompt is shown. It
checks the exact bytes of standard output, the exit status, an empty
standard error, and every file of the directory afterwards."""
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from support import (ON_WINDOWS, WAIT, Case, command, lines, report_pattern,
                     short, wait_until_blocked)

# Cases whose behaviour is the POSIX host's own: a Windows build meets them
# differently by design, or cannot be started with them at all.
POSIX_ONLY = {
    "symbolic link to a missing file":
        "symbolic links are the host's; Windows resolves them itself",
    "symbolic link to a missing file through another link":
        "symbolic links are the host's; Windows resolves them itself",
    "symbolic link into a missing directory":
        "symbolic links are the host's; Windows resolves them itself",
    "symbolic link loop":
        "symbolic links are the host's; Windows resolves them itself",
    "directory that takes no new name": "/proc is the Linux host's",
    "symbolic link into a directory that takes no new name":
        "/proc is the Linux host's",
    "symbolic link into a missing directory of a link":
        "symbolic links are the host's; Windows resolves them itself",
    "argument with a CR":
        "the Windows command line is passed as the system builds it",
    "command text longer than a string":
        "a Windows command line holds at most 32,767 characters",
}

# Exit statuses: a normal end, an end after a message, an end after a
# failure report.
NORMAL_STATUS, MESSAGE_STATUS, FAILURE_STATUS = 0, 2, 1

USAGE_LINE = b"  VORMAKEL.EXE InFile OutFile"
SYNTAX_ERROR = b"\r\nSyntax Error\r\n" + USAGE_LINE + b"\r\n\r\n"
FILE_NOT_FOUND = b"\r\nFile Not Found\r\n" + USAGE_LINE + b"\r\n\r\n"

FAILURE_TEXTS = {
    5: b"Illegal function call",
    7: b"Out of memory",
    14: b"Out of string space",
    55: b"File already open",
    62: b"Input past end of file",
    64: b"Bad file name",
    68: b"Device unavailable",
    75: b"Path/File access error",
    76: b"Path not found",
}

class Ending:
    """How a run ends: its exit status and its standard output, either the
    exact bytes or the pattern of a failure report."""

    def __init__(self, status, stdout, name):
        self.status = status
        self.stdout = stdout
        self.name = name

    def __repr__(self):
        return self.name


NORMAL = Ending(NORMAL_STATUS, b"", "normal end")
SYNTAX = Ending(MESSAGE_STATUS, SYNTAX_ERROR, "Syntax Error")
NOT_FOUND = Ending(MESSAGE_STATUS, FILE_NOT_FOUND, "File Not Found")


def fails(number):
    text = FAILURE_TEXTS[number]
    return Ending(FAILURE_STATUS, report_pattern(text),
                  "failure %d %s" % (number, text.decode()))


class Dir:
    """A directory entry in a file tree."""

    def __eq__(self, other):
        return isinstance(other, Dir)

    def __repr__(self):
        return "Dir()"


class Link:
    """A symbolic link in a file tree, with its target."""

    def __init__(self, target):
        self.target = target

    def __eq__(self, other):
        return isinstance(other, Link) and other.target == self.target

    def __repr__(self):
        return "Link(%r)" % self.target


class Workspace:
    """A fresh directory to run the program in. Its tree maps relative
    names to bytes (files), Dir() (directories) or Link(target)."""

    def __init__(self, test, tree):
        self.test = test
        self.path = tempfile.mkdtemp(prefix="vormakel-")
        for name, entry in tree.items():
            self.make(name, entry)

    def make(self, name, entry):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(entry, Dir):
            os.makedirs(path, exist_ok=True)
        elif isinstance(entry, Link):
            os.symlink(entry.target, path)
        else:
            with open(path, "wb") as f:
                f.write(entry)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def run(self, *args, **popen):
        """Runs the program with the arguments (str or bytes; "{dir}" in a
        str stands for this directory's path), and with further arguments
        for subprocess (preexec_fn, user, ...), and returns (stdout,
        status). Standard error must stay empty."""
        argv = command(*[a.replace("{dir}", self.path)
                          if isinstance(a, str) else a for a in args])
        result = subprocess.run(argv, cwd=self.path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=60, **popen)
        self.test.assertEqual(result.stderr, b"", "standard error")
        return result.stdout, result.returncode

    def tree(self):
        found = {}
        for root, dirs, files in os.walk(self.path):
            for name in dirs + files:
                path = os.path.join(root, name)
                rel = os.path.relpath(path, self.path)
                if os.path.islink(path):
                    found[rel] = Link(os.readlink(path))
                elif os.path.isdir(path):
                    found[rel] = Dir()
                else:
                    with open(path, "rb") as f:
                        found[rel] = f.read()
        return found


class ProcessCase(Case):
    def posix_only(self, name):
        """Skips, saying so, a case that a Windows build leaves to Windows
        itself."""
        if ON_WINDOWS and name in POSIX_ONLY:
            self.skipTest("left to Windows itself: %s: %s"
                          % (name, POSIX_ONLY[name]))

    def workspace(self, tree=None):
        ws = Workspace(self, tree or {})
        self.addCleanup(ws.cleanup)
        return ws

    def assertEnding(self, run, ending):
        """Checks a run's (stdout, status) against the ending and returns the
        failure report's address, if any."""
        stdout, status = run
        if isinstance(ending.stdout, bytes):
            self.assertEqual(stdout, ending.stdout, "standard output")
            address = None
        else:
            match = ending.stdout.fullmatch(stdout)
            self.assertIsNotNone(match, "standard output %s, expected %s"
                                 % (short(stdout), ending))
            address = match.group(1)
        self.assertEqual(status, ending.status, "exit status")
        return address

    def check(self, tree, args, ending, after=None):
        """Runs the program once in a directory holding `tree`, checks how
        the run ends, and checks the directory afterwards: `after` holds
        the entries that are new or changed, or None where a file must be
        gone; every other entry must be as it was."""
        ws = self.workspace(tree)
        self.check_run(ws, lambda: ws.run(*args), ending, after)

    def check_run(self, ws, run, ending, after=None):
        """Calls `run`, which runs the program in the workspace, checks how
        the run ends, and checks the directory afterwards against the tree
        before it, changed by `after` as check() does."""
        expected = ws.tree()
        self.assertEnding(run(), ending)
        for name, entry in (after or {}).items():
            if entry is None:
                expected.pop(name, None)
            else:
                expected[name] = entry
        self.assertEqual(ws.tree(), expected, "files afterwards")


class RecordCopy(ProcessCase):
    """Fields of InFile appended to a new OUT.TXT, one per line."""

    FIELDS = [b"one", b"two", b"three", b"four", b"five", b"six", b"seven"]

    def test_field_counts(self):
        # One field per line. A record is three fields; the last one decides.
        table = [
            # fields in InFile, fields written, ending
            (0, 0, fails(62)),
            (1, 0, NORMAL),
            (2, 2, fails(62)),
            (3, 3, NORMAL),
            (4, 3, NORMAL),
            (5, 5, fails(62)),
            (6, 6, NORMAL),
            (7, 6, NORMAL),
        ]
        for count, written, ending in table:
            with self.subTest(fields=count):
                source = lines(*self.FIELDS[:count])
                self.check({"in.csv": source}, ["in.csv", "out.txt"], ending,
                           {"OUT.TXT": lines(*self.FIELDS[:written])})

    def test_inputs_without_a_field(self):
        # OutFile is created before the first read, and its old content is
        # left as it was.
        table = [
            # name, InFile, ending
            ("empty", b"", fails(62)),
            ("end mark first", b"\x1aa,b,c\r\n", fails(62)),
            ("spaces only", b"     ", fails(62)),
            ("spaces then a line end", b"   \r\na,b,c\r\n", NORMAL),
        ]
        for name, source, ending in table:
            with self.subTest(name, out_file="missing"):
                self.check({"in.csv": source}, ["in.csv", "out.txt"], ending,
                           {"OUT.TXT": b""})
            with self.subTest(name, out_file="existing"):
                self.check({"in.csv": source, "OUT.TXT": b"old\r\n"},
                           ["in.csv", "out.txt"], ending)

    def test_fields(self):
        abc = b"a,b,c\r\n"
        table = [
            # name, InFile, OutFile afterwards
            ("three items on a line", abc, lines(b"a", b"b", b"c")),
            ("two lines of three", abc + b"d,e,f\r\n",
             lines(b"a", b"b", b"c", b"d", b"e", b"f")),
            ("last line without a line end", b"a,b,c",
             lines(b"a", b"b", b"c")),
            ("blank line after the last record", abc + b"\r\n",
             lines(b"a", b"b", b"c")),
            ("empty first field ends the copy", abc + b"\r\nd,e,f\r\n",
             lines(b"a", b"b", b"c")),
            ("spaces as first field", abc + b"   \r\nd,e,f\r\n",
             lines(b"a", b"b", b"c")),
            ("tabs as first field", abc + b"\t\t\r\nd,e,f\r\n",
             lines(b"a", b"b", b"c")),
            ("line starting with a comma", abc + b",e,f\r\ng,h,i\r\n",
             lines(b"a", b"b", b"c")),
            ("quoted empty first field", abc + b'"",e,f\r\n',
             lines(b"a", b"b", b"c")),
            ("quoted spaces as first field", abc + b'"  ",e,f\r\n',
             lines(b"a", b"b", b"c")),
            ("blank first field ends the copy at once",
             b",b,c\r\nd,e,f\r\n", b""),
            ("quoted tabs are not blank", b'"\t\t",b,c\r\n',
             lines(b"\t\t", b"b", b"c")),
            ("empty second and third fields", b"a,,\r\n",
             lines(b"a", b"", b"")),
            ("blank second and third fields", b"a,   ,\t \r\n",
             lines(b"a", b"", b"")),
            ("quoted spaces as second field", b'a,"   ",c\r\n',
             lines(b"a", b"   ", b"c")),
            ("plain field trimmed", b" \t a b \t  , c ,d\t\r\n",
             lines(b"a b \t", b"c", b"d\t")),
            ("quoted field byte for byte", b'  "  x, y\r\nz\t " ,b,c\r\n',
             lines(b"  x, y\r\nz\t ", b"b", b"c")),
            ("quotes inside a plain field stay", b'a"b"c,d,e\r\n',
             lines(b'a"b"c', b"d", b"e")),
            ("NUL bytes dropped", b"a\x00b,\x00,c\x00\r\n",
             lines(b"ab", b"", b"c")),
            ("end mark ends the input", abc + b"\x1ad,e,f\r\n",
             lines(b"a", b"b", b"c")),
            ("LF-only lines are one field, not written", b"a\nb\nc\n", b""),
            ("LF-only lines joined into fields", b"a\nb,c\nd,e\n\r\n",
             lines(b"ab", b"cd", b"e")),
        ]
        for name, source, written in table:
            with self.subTest(name):
                self.check({"in.csv": source}, ["in.csv", "out.txt"], NORMAL,
                           {"OUT.TXT": written})

    def test_input_across_blocks(self):
        # A field that spans several input blocks, and a CR LF split
        # between two blocks.
        long_field = b"L" * 1500
        source = b"x" * 507 + b"\r\n" + long_field + b",b,c\r\n"
        self.check({"in.csv": b"a,b," + source},
                   ["in.csv", "out.txt"], NORMAL,
                   {"OUT.TXT": lines(b"a", b"b", b"x" * 507, long_field,
                                     b"b", b"c")})

    def test_record_broken_after_a_quoted_field(self):
        # A quoted field without its closing quote runs to the end of the
        # input, so the record misses its third field.
        self.check({"in.csv": b'a,"b,c\r\n'}, ["in.csv", "out.txt"], fails(62),
                   {"OUT.TXT": lines(b"a", b"b,c\r\n")})

    def test_five_words_use_the_first_two(self):
        self.check({"one.txt": b"a,b,c\r\n"},
                   ["one.txt", "two.txt", "three.txt", "four.txt", "five.txt"],
                   NORMAL, {"TWO.TXT": lines(b"a", b"b", b"c")})


class Messages(ProcessCase):
    """Command lines that end with a message; no file is touched."""

    def test_messages(self):
        source = {"in.txt": b"a,b,c\r\n"}
        table = [
            # name, files, arguments, ending
            ("no arguments", source, [], SYNTAX),
            ("one argument", source, ["in.txt"], SYNTAX),
            ("only spaces", source, ["   "], SYNTAX),
            ("only spaces, twice", source, [" ", " "], SYNTAX),
            ("the same name twice", source, ["in.txt", "in.txt"], SYNTAX),
            ("the same name in other case", source, ["in.txt", "IN.TXT"],
             SYNTAX),
            ("the same name in mixed case", source, ["In.Txt", "iN.tXT"],
             SYNTAX),
            ("names joined by a tab", source, ["in.txt\tout.txt"], SYNTAX),
            ("names joined by a tab, then another", source,
             ["in.txt\tout.txt", "x.txt"], NOT_FOUND),
            ("missing input file", source, ["missing.txt", "out.txt"],
             NOT_FOUND),
            ("missing input named twice", source, ["x.txt", "x.txt"], SYNTAX),
            ("directory as input", {"d": Dir()}, ["d", "out.txt"], NOT_FOUND),
            ("input in a missing directory", source,
             ["nodir/in.txt", "out.txt"], NOT_FOUND),
            ("bad name as input", source, ["in+.txt", "out.txt"], NOT_FOUND),
            ("drive prefix on the input", source, ["Q:IN.TXT", "out.txt"],
             NOT_FOUND),
            ("empty argument as input", source, ["", "out.txt"], NOT_FOUND),
            ("input with a CR", source, ["in.txt\r", "out.txt"], SYNTAX),
            ("dangling symbolic link as input", {"link": Link("in.txt")},
             ["link", "out.txt"], NOT_FOUND),
            # The space makes the argument one quoted word on the command
            # line, which then splits at the space: InFile is '"MY', a bad
            # name, even though "my in.txt" exists.
            ("argument with a space as input", {"my in.txt": b"a,b,c\r\n"},
             ["my in.txt", "out.txt"], NOT_FOUND),
        ]
        for name, tree, args, ending in table:
            with self.subTest(name):
                self.check(tree, args, ending)

    def test_message_bytes(self):
        ws = self.workspace()
        stdout, status = ws.run()
        self.assertEqual(stdout, b"\r\nSyntax Error\r\n"
                         b"  VORMAKEL.EXE InFile OutFile\r\n\r\n")
        self.assertEqual(status, 2)
        stdout, status = ws.run("a.txt", "b.txt")
        self.assertEqual(stdout, b"\r\nFile Not Found\r\n"
                         b"  VORMAKEL.EXE InFile OutFile\r\n\r\n")
        self.assertEqual(status, 2)


class FailureReport(ProcessCase):

    def test_input_past_end_of_file(self):
        ws = self.workspace({"in.csv": b"a,b\r\n"})
        stdout, status = ws.run("in.csv", "out.txt")
        self.assertRegex(stdout, rb"\A\r\nInput past end of file in line No "
                         rb"line number in module VORMAKEL at address "
                         rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n\Z")
        self.assertEqual(status, 1)
        self.assertEqual(ws.tree()["OUT.TXT"], lines(b"a", b"b"))

    def test_command_text_longer_than_a_string(self):
        # The command text is cut where a string ends: words after the
        # second change nothing however long they are, and a name that
        # runs past the cut is the shorter name.
        self.posix_only("command text longer than a string")
        table = [
            # name, arguments, ending, changed files
            ("a long third word", ["in.csv", "out.txt", "x" * 40000],
             NORMAL, {"OUT.TXT": lines(b"a", b"b", b"c")}),
            ("many more words", ["in.csv", "out.txt"] + ["word"] * 10000,
             NORMAL, {"OUT.TXT": lines(b"a", b"b", b"c")}),
            ("OutFile across the cut", ["in.csv", "a" * 40000], fails(64),
             {}),
        ]
        for name, args, ending, after in table:
            with self.subTest(name):
                self.check({"in.csv": b"a,b,c\r\n"}, args, ending, after)

    def test_steps_have_their_own_addresses(self):
        # The same step gives the same address every time; different steps
        # give different ones.
        past_end = {"in.csv": b"a,b\r\n"}
        same_file = {"in.csv": b"a,b,c\r\n"}
        first = self.assertEnding(
            self.workspace(past_end).run("in.csv", "out.txt"), fails(62))
        again = self.assertEnding(
            self.workspace(past_end).run("in.csv", "x.txt"), fails(62))
        other = self.assertEnding(
            self.workspace(same_file).run("in.csv", "./in.csv"), fails(55))
        self.assertEqual(first, again)
        self.assertNotEqual(first, other)


class Names(ProcessCase):
    """How the names on the command line find their files."""

    def test_names_found_in_another_case(self):
        source = b"a,b,c\r\n"
        table = [
            # name, files, arguments, changed files
            ("lower-case names", {"data.csv": source},
             ["data.csv", "out.txt"], {"OUT.TXT": lines(b"a", b"b", b"c")}),
            ("input in capitals", {"data.csv": source},
             ["DATA.CSV", "OUT.TXT"], {"OUT.TXT": lines(b"a", b"b", b"c")}),
            ("existing output in other case",
             {"in.csv": source, "out.txt": b"old\r\n"},
             ["in.csv", "OUT.TXT"],
             {"out.txt": b"old\r\n" + lines(b"a", b"b", b"c")}),
            ("existing output in mixed case",
             {"in.csv": source, "Out.Txt": b"old\r\n"},
             ["in.csv", "oUT.txt"],
             {"Out.Txt": b"old\r\n" + lines(b"a", b"b", b"c")}),
            ("the spelling as typed first",
             {"in.csv": source, "out.txt": b"lower\r\n",
              "OUT.TXT": b"upper\r\n"},
             ["in.csv", "out.txt"],
             {"out.txt": b"lower\r\n" + lines(b"a", b"b", b"c")}),
            ("new output in capitals", {"in.csv": source},
             ["in.csv", "New.Txt"], {"NEW.TXT": lines(b"a", b"b", b"c")}),
            ("only a to z in capitals", {"in.csv": source},
             ["in.csv", "r\u00e9sum\u00e9.txt".encode()],
             {"R\u00e9SUM\u00e9.TXT": lines(b"a", b"b", b"c")}),
            ("directories found in another case",
             {"Sub/Data/in.csv": source},
             ["sub/data/IN.csv", "SUB/out.txt"],
             {"Sub/OUT.TXT": lines(b"a", b"b", b"c")}),
            ("backslash separates directories",
             {"sub/in.csv": source},
             ["sub\\in.csv", "Sub\\out.txt"],
             {"sub/OUT.TXT": lines(b"a", b"b", b"c")}),
            ("dot and dot-dot", {"sub/in.csv": source, "other": Dir()},
             ["./other/../sub/./in.csv", "other/../out.txt"],
             {"OUT.TXT": lines(b"a", b"b", b"c")}),
            ("absolute names", {"in.csv": source},
             ["{dir}/in.csv", "{dir}/out.txt"],
             {"OUT.TXT": lines(b"a", b"b", b"c")}),
            ("names longer than 129 bytes",
             {"d" * 70 + "/" + "e" * 62 + ".csv": source},
             ["d" * 70 + "/" + "e" * 62 + ".csv", "d" * 70 + "/" + "f" * 62],
             {"d" * 70 + "/" + "F" * 62: lines(b"a", b"b", b"c")}),
            # A link that leads nowhere is followed, as the shell's >>
            # follows it: its target is created.
            ("symbolic link to a missing file",
             {"in.csv": source, "sub": Dir(), "link": Link("sub/new.txt")},
             ["in.csv", "link"], {"sub/new.txt": lines(b"a", b"b", b"c")}),
            ("symbolic link to a missing file through another link",
             {"in.csv": source, "one": Link("two"), "two": Link("new.txt")},
             ["in.csv", "ONE"], {"new.txt": lines(b"a", b"b", b"c")}),
        ]
        for name, tree, args, after in table:
            with self.subTest(name):
                self.posix_only(name)
                self.check(tree, args, NORMAL, after)

    def test_same_file_named_two_ways(self):
        source = b"a,b,c\r\n"
        table = [
            # name, files, arguments
            ("dot slash and capitals", {"in.csv": source},
             ["in.csv", "./IN.CSV"]),
            ("dot backslash", {"in.csv": source}, ["in.csv", ".\\in.csv"]),
            ("through a directory", {"sub/in.csv": source},
             ["sub/in.csv", "SUB/../sub/IN.CSV"]),
            ("absolute path", {"in.csv": source}, ["in.csv", "{dir}/in.csv"]),
            ("symbolic link as output",
             {"in.csv": source, "link.csv": Link("in.csv")},
             ["in.csv", "link.csv"]),
            ("symbolic link as input",
             {"in.csv": source, "link.csv": Link("in.csv")},
             ["link.csv", "in.csv"]),
            ("symbolic link to the directory",
             {"sub/in.csv": source, "alias": Link("sub")},
             ["sub/in.csv", "alias/in.csv"]),
        ]
        for name, tree, args in table:
            with self.subTest(name):
                self.check(tree, args, fails(55))

    def test_same_file_by_a_hard_link(self):
        ws = self.workspace({"in.csv": b"a,b,c\r\n"})
        os.link(os.path.join(ws.path, "in.csv"), os.path.join(ws.path, "hard"))
        self.assertEnding(ws.run("in.csv", "hard"), fails(55))
        self.assertEqual(ws.tree(), {"in.csv": b"a,b,c\r\n",
                                     "hard": b"a,b,c\r\n"})

    def test_output_refused(self):
        source = {"in.csv": b"a,b,c\r\n"}
        table = [
            # name, extra files, OutFile, failure number
            ("missing directory", {}, "nodir/out.txt", 76),
            ("missing directory deeper", {"sub": Dir()}, "sub/no/out.txt", 76),
            ("a file as directory", {"f": b"x"}, "f/out.txt", 76),
            ("directory", {"d": Dir()}, "d", 75),
            ("the current directory", {}, ".", 75),
            ("plus", {}, "a+b", 64),
            ("semicolon", {}, "x;y", 64),
            ("comma", {}, "a,b", 64),
            ("equals", {}, "a=b", 64),
            ("brackets", {}, "a[1]", 64),
            ("vertical bar", {}, "a|b", 64),
            ("less-than", {}, "a<b", 64),
            ("double quote", {}, 'a"b', 64),
            ("asterisk", {}, "*.txt", 64),
            ("question mark", {}, "out?.txt", 64),
            ("colon not after a drive letter", {}, "ab:c", 64),
            ("control byte", {}, "a\x01b", 64),
            ("empty argument", {}, "", 64),
            ("component too long", {}, "a" * 300, 64),
            ("symbolic link into a missing directory",
             {"link": Link("nodir/out.txt")}, "link", 76),
            ("symbolic link loop", {"one": Link("two"), "two": Link("one")},
             "one", 76),
            # The system's own directories refuse a new name as not found:
            # the directory is there, the creation refused.
            ("directory that takes no new name", {}, "/proc/out.txt", 75),
            ("symbolic link into a directory that takes no new name",
             {"link": Link("/proc/self/out.txt")}, "link", 75),
            ("symbolic link into a missing directory of a link",
             {"link": Link("other"), "other": Link("nodir/out.txt")}, "link",
             76),
            ("drive prefix", {}, "Q:OUT.TXT", 68),
            ("drive prefix, lower case", {}, "q:out.txt", 68),
            ("drive and directory", {}, "q:\\out.txt", 68),
            # The space makes the argument one quoted word on the command
            # line, which splits at the space: OutFile is '"MY', a bad name.
            # Neither "MY" nor "OUT.TXT" may be touched.
            ("argument with a space",
             {"my": b"keep\r\n", "out.txt": b"keep\r\n"}, "my out.txt", 64),
            # A CR ends the command line; the quote in front keeps the
            # part before it from naming a file: OutFile is '"OUT'.
            ("argument with a CR", {"out": b"keep\r\n"}, "out\r.txt", 64),
        ]
        for name, extra, out_file, number in table:
            with self.subTest(name):
                self.posix_only(name)
                self.check(dict(source, **extra), ["in.csv", out_file],
                           fails(number))

    def test_read_only_output(self):
        # The program's own rule: a file that nobody may write is read-only,
        # also for root. Beyond it the host decides: root writes any other
        # file, while the file's owner, who runs the program here, needs the
        # owner's read and write bits (OutFile is opened for both), whatever
        # the group's and the others' bits say.
        table = [
            # mode, ending as root, ending as the owner
            (0o444, fails(75), fails(75)),
            (0o400, fails(75), fails(75)),
            (0o000, fails(75), fails(75)),
            (0o644, NORMAL, NORMAL),
            (0o200, NORMAL, fails(75)),
            (0o464, NORMAL, fails(75)),
            (0o002, NORMAL, fails(75)),
        ]
        as_root = os.geteuid() == 0
        for mode, for_root, for_owner in table:
            with self.subTest(mode=oct(mode)):
                ending = for_root if as_root else for_owner
                ws = self.workspace({"in.csv": b"a,b,c\r\n",
                                     "out.txt": b"old\r\n"})
                out = os.path.join(ws.path, "out.txt")
                os.chmod(out, mode)
                self.assertEnding(ws.run("in.csv", "out.txt"), ending)
                # The mode is left as it was; the owner may need the read
                # bit back to look at the file.
                self.assertEqual(os.stat(out).st_mode & 0o777, mode)
                os.chmod(out, 0o644)
                new = lines(b"a", b"b", b"c") if ending is NORMAL else b""
                self.assertEqual(ws.tree(), {"in.csv": b"a,b,c\r\n",
                                             "out.txt": b"old\r\n" + new})

    def test_read_only_input(self):
        ws = self.workspace({"in.csv": b"a,b,c\r\n"})
        os.chmod(os.path.join(ws.path, "in.csv"), 0o444)
        self.assertEnding(ws.run("in.csv", "out.txt"), NORMAL)
        self.assertEqual(ws.tree(), {"in.csv": b"a,b,c\r\n",
                                     "OUT.TXT": lines(b"a", b"b", b"c")})

    def test_null_device(self):
        source = b"a,b,c\r\n"
        table = [
            # name, arguments, ending
            ("as output", ["in.csv", "NUL"], NORMAL),
            ("as output, lower case with extension", ["in.csv", "nul.txt"],
             NORMAL),
            ("as output in a directory", ["in.csv", "sub/Nul"], NORMAL),
            ("as input", ["NUL", "out.txt"], fails(62)),
            ("as both", ["NUL", "nul.csv"], fails(62)),
        ]
        for name, args, ending in table:
            with self.subTest(name):
                after = {"OUT.TXT": b""} if "out.txt" in args else {}
                self.check({"in.csv": source, "sub": Dir()}, args, ending,
                           after)


class Appending(ProcessCase):
    """New lines go behind the old content of OutFile."""

    NEW = lines(b"a", b"b", b"c")

    def test_old_content(self):
        table = [
            # name, old OutFile, OutFile afterwards
            ("empty", b"", self.NEW),
            ("old lines", b"old\r\n", b"old\r\n" + self.NEW),
            ("old text without line end", b"old", b"old" + self.NEW),
            ("end mark at the end", b"old\r\n\x1a", b"old\r\n" + self.NEW),
            ("end mark alone", b"\x1a", self.NEW),
            ("first of two end marks", b"old\x1a\x1a", b"old" + self.NEW),
            ("end mark before longer old bytes",
             b"old\x1a" + b"x" * 20, b"old" + self.NEW + b"x" * 12),
            ("end mark 128 bytes from the end",
             b"o" * 10 + b"\x1a" + b"y" * 127,
             b"o" * 10 + self.NEW + b"y" * 119),
            ("end mark further back not seen",
             b"o" * 10 + b"\x1a" + b"y" * 128,
             b"o" * 10 + b"\x1a" + b"y" * 128 + self.NEW),
        ]
        for name, old, new in table:
            with self.subTest(name):
                self.check({"in.csv": b"a,b,c\r\n", "OUT.TXT": old},
                           ["in.csv", "out.txt"], NORMAL, {"OUT.TXT": new})

    def test_end_mark_stays_when_nothing_is_written(self):
        self.check({"in.csv": b"\r\n", "OUT.TXT": b"old\x1a"},
                   ["in.csv", "out.txt"], NORMAL)

    def test_second_run_appends_again(self):
        ws = self.workspace({"in.csv": b"a,b,c\r\nd,e,f\r\n"})
        once = lines(b"a", b"b", b"c", b"d", b"e", b"f")
        self.assertEnding(ws.run("in.csv", "out.txt"), NORMAL)
        self.assertEqual(ws.tree()["OUT.TXT"], once)
        self.assertEnding(ws.run("in.csv", "out.txt"), NORMAL)
        self.assertEqual(ws.tree(), {"in.csv": b"a,b,c\r\nd,e,f\r\n",
                                     "OUT.TXT": once + once})

    def test_output_across_blocks(self):
        # Lines of 100 bytes: the output reaches the file in blocks of 512
        # and a last part, with nothing lost or repeated at the block
        # boundaries.
        fields = [b"%098d" % i for i in range(30)]
        source = b"".join(b",".join(fields[i:i + 3]) + b"\r\n"
                          for i in range(0, 30, 3))
        self.check({"in.csv": source, "OUT.TXT": b"old\r\n"},
                   ["in.csv", "out.txt"], NORMAL,
                   {"OUT.TXT": b"old\r\n" + lines(*fields)})


class TrailingSeparator(ProcessCase):
    """A name that ends in a separator names a directory: a file's name
    with a separator behind it is no name for the file, and nothing is
    read, created or written through it."""

    def test_separator_behind_a_file_name(self):
        source = {"in.csv": b"a,b,c\r\n"}
        # On Windows the system answers such a name itself: an existing
        # file is refused as a bad name, a missing one cannot be made.
        table = [
            # name, extra files, arguments, ending on POSIX, on Windows
            ("existing OutFile", {"OUT.TXT": b"old\r\n"},
             ["in.csv", "out.txt/"], fails(76), fails(64)),
            ("existing OutFile, backslash", {"OUT.TXT": b"old\r\n"},
             ["in.csv", "out.txt\\"], fails(76), fails(64)),
            ("missing OutFile", {}, ["in.csv", "out.txt/"], fails(76),
             fails(75)),
            ("directory as OutFile", {"d": Dir()}, ["in.csv", "d/"],
             fails(75), fails(75)),
            ("InFile", {}, ["in.csv/", "out.txt"], NOT_FOUND, NOT_FOUND),
        ]
        for name, extra, args, posix, windows in table:
            with self.subTest(name):
                self.check(dict(source, **extra), args,
                           windows if ON_WINDOWS else posix)


class PipeAsInFile(ProcessCase):
    """A named pipe, or a pipe named by /dev/stdin or /dev/fd/N, as InFile:
    its writer's bytes are copied whole, whichever of the program and the
    writer comes first."""

    def setUp(self):
        super().setUp()
        if ON_WINDOWS:
            self.skipTest("left to Windows itself: its named pipes are no "
                          "files of a directory (filelib_test reads one), "
                          "and its standard input has no name")

    def test_named_pipe(self):
        source = b"a,b,c\r\nd,e,f\r\n"
        for writer_first in (True, False):
            with self.subTest(writer_first=writer_first):
                ws = self.workspace()
                fifo = os.path.join(ws.path, "IN.FIFO")
                os.mkfifo(fifo)

                def write():
                    with open(fifo, "wb") as f:
                        f.write(source)

                writer = threading.Thread(target=write, daemon=True)
                if writer_first:
                    writer.start()
                process = subprocess.Popen(
                    command("in.fifo", "out.txt"), cwd=ws.path,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)
                self.addCleanup(
                    lambda p=process: p.poll() is None and p.kill())
                if not writer_first:
                    wait_until_blocked(process.pid)
                    writer.start()
                try:
                    stdout, stderr = process.communicate(timeout=WAIT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    # Whatever the writer still waits for ends with this.
                    os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
                    self.fail("the run never ended")
                writer.join(WAIT)
                self.assertEqual(stderr, b"")
                self.assertEnding((stdout, process.returncode), NORMAL)
                os.unlink(fifo)
                self.assertEqual(ws.tree(), {"OUT.TXT": lines(
                    b"a", b"b", b"c", b"d", b"e", b"f")})

    def test_pipe_named_by_the_system(self):
        # The pipe's bytes are all written, and its writing end closed,
        # before the program starts.
        source = b"a,b,c\r\n"
        for name in ("/dev/stdin", "/dev/fd/{fd}"):
            with self.subTest(name):
                ws = self.workspace()
                read_end, write_end = os.pipe()
                os.write(write_end, source)
                os.close(write_end)
                self.addCleanup(os.close, read_end)
                by_stdin = name == "/dev/stdin"
                result = subprocess.run(
                    command(name.format(fd=read_end), "out.txt"),
                    cwd=ws.path,
                    stdin=read_end if by_stdin else subprocess.DEVNULL,
                    pass_fds=() if by_stdin else (read_end,),
                    capture_output=True, timeout=WAIT)
                self.assertEqual(result.stderr, b"")
                self.assertEnding((result.stdout, result.returncode), NORMAL)
                self.assertEqual(ws.tree(),
                                 {"OUT.TXT": lines(b"a", b"b", b"c")})


class BeyondThirtyTwoBits(ProcessCase):
    """Files past 4 GiB, with offsets beyond 32 bits signed or unsigned, and
    time stamps past 2038: a build for a 32-bit host reads and appends to
    them as a 64-bit one does. The large files are sparse."""

    SIZE = 5 << 30
    # 2040-01-01, past the largest time of a signed 32-bit count.
    LATE = 2208988800

    def sparse(self, ws, name, head=b"", tail=b""):
        """Makes a file of SIZE bytes: `head`, a hole, `tail` at its end."""
        path = os.path.join(ws.path, name)
        with open(path, "wb") as f:
            f.write(head)
            try:
                f.truncate(self.SIZE - len(tail))
            except OSError as error:
                self.skipTest("the file system of %s holds no file of 5 GiB: "
                              "%s" % (ws.path, error.strerror))
            f.seek(0, os.SEEK_END)
            f.write(tail)
        if os.stat(path).st_blocks * 512 > 1 << 20:
            self.skipTest("the file system of %s keeps no sparse files"
                          % ws.path)
        return path

    def tail_of(self, path, size):
        with open(path, "rb") as f:
            f.seek(-size, os.SEEK_END)
            return f.read()

    def test_large_out_file(self):
        new = lines(b"a", b"b", b"c")
        table = [
            # name, OutFile's last bytes, its size and last bytes afterwards
            ("old lines", b"old\r\n", self.SIZE + len(new),
             b"old\r\n" + new),
            ("end mark at the end", b"old\r\n\x1a", self.SIZE - 1 + len(new),
             b"old\r\n" + new),
        ]
        for name, tail, size, after in table:
            with self.subTest(name):
                ws = self.workspace({"in.csv": b"a,b,c\r\n"})
                out = self.sparse(ws, "OUT.TXT", tail=tail)
                self.assertEnding(ws.run("in.csv", "out.txt"), NORMAL)
                self.assertEqual(os.stat(out).st_size, size)
                self.assertEqual(self.tail_of(out, len(after)), after)

    def test_large_in_file(self):
        # The blank record ends the copy in the first block; the rest of
        # the file is never read.
        ws = self.workspace()
        self.sparse(ws, "in.csv", head=b"a,b,c\r\nd,e,f\r\n\r\n")
        self.assertEnding(ws.run("in.csv", "out.txt"), NORMAL)
        with open(os.path.join(ws.path, "OUT.TXT"), "rb") as f:
            self.assertEqual(f.read(), lines(b"a", b"b", b"c", b"d", b"e", b"f"))

    def test_late_time_stamps(self):
        ws = self.workspace({"in.csv": b"a,b,c\r\n", "OUT.TXT": b"old\r\n"})
        for name in ("in.csv", "OUT.TXT"):
            path = os.path.join(ws.path, name)
            try:
                os.utime(path, (self.LATE, self.LATE))
            except OverflowError:
                # A Python of 32-bit time_t (on 32-bit x86 Debian) cannot
                # set the time; touch, built with 64-bit times, can.
                subprocess.run(["touch", "-d", "@%d" % self.LATE, path],
                               check=True)
        self.check_run(ws, lambda: ws.run("in.csv", "out.txt"), NORMAL,
                       {"OUT.TXT": b"old\r\n" + lines(b"a", b"b", b"c")})


if __name__ == "__main__":
    unittest.main()
