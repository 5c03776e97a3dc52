"""Faults that must lose nothing: no free file descriptor, a current
directory that was removed, directories the user may not write, fields at
the string limit, and a thousand runs appending to one OutFile.

Each case runs the built program as a process on real files and checks the
exact end of the run and every file of its directory afterwards: what was in
a file before the run is still there, unchanged."""
import os
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from process_test import (FAILURE_STATUS, NORMAL, NOT_FOUND, SYNTAX, Dir,
                          Ending, ProcessCase, fails)
from support import (ON_WINDOWS, PROGRAM, command, lines, short,
                     wait_until_blocked)

OLD = b"old line\r\n"
NEW = lines(b"a", b"b", b"c")
SOURCE = b"a,b,c\r\n"

# The user the cases on directory permissions run as: root passes over them.
NOBODY = 65534

# The longest string, and so the longest raw text of a field.
LONGEST = 32767


def setUpModule():
    if ON_WINDOWS:
        raise unittest.SkipTest(
            "left to Windows itself: descriptor limits, users and removed "
            "directories are the POSIX host's")


class HardeningCase(ProcessCase):

    def run_program(self, ws, args, **popen):
        """Runs the program in the workspace with extra arguments for
        subprocess (preexec_fn, user, ...) and returns (stdout, status)."""
        return ws.run(*args, **popen)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Root's build may lie where nobody cannot reach it, such as under a
        # home folder of mode 0700, so nobody runs a copy of the program
        # from a folder that anybody may enter.
        cls.program = PROGRAM
        if os.geteuid() == 0:
            folder = tempfile.mkdtemp(prefix="vormakel-program-")
            cls.addClassCleanup(shutil.rmtree, folder, ignore_errors=True)
            os.chmod(folder, 0o755)
            cls.program = shutil.copy(shutil.which(PROGRAM) or PROGRAM, folder)

    def as_nobody(self):
        """What subprocess needs to run the program as nobody; nothing when
        the tests already run as a user who is not root."""
        if os.geteuid() != 0:
            return {}
        return {"user": NOBODY, "group": NOBODY, "extra_groups": [],
                "executable": self.program}


def descriptor_limit(limit):
    def lower():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    return lower


# Run under gdb: stopped at main, once the loader is done, the soft limit on
# descriptors goes down to the lowest descriptor the program does not have
# open,
# so that none is free; then the run goes on. The lines LIMIT and EXIT tell
# the test that this happened and how the program ended.
GDB_SCRIPT = """\
set pagination off
break main
run {args} > {stdout} < /dev/null
python
import os, resource
pid = gdb.selected_inferior().pid
held = {{int(fd) for fd in os.listdir("/proc/%d/fd" % pid)}}
lowest = min(set(range(len(held) + 1)) - held)
hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)[1]
resource.prlimit(pid, resource.RLIMIT_NOFILE, (lowest, hard))
print("LIMIT %d" % lowest)
end
continue
python print("EXIT %d" % int(gdb.parse_and_eval("$_exitcode")))
"""


class NoFreeDescriptor(HardeningCase):
    """The system has no file descriptor left for the program."""

    def setUp(self):
        super().setUp()
        # A sanitizer's runtime opens files of its own while it checks, and
        # without a free descriptor it reports faults that are not there.
        if os.environ.get("VORMAKEL_SANITIZED"):
            self.skipTest("the sanitizers' runtime needs free file "
                          "descriptors of its own")

    def run_without_descriptors(self, ws, args):
        """Runs the program with no free descriptor from main on. The loader
        needs one to map the libraries before main, so a limit set before
        the start would keep the program from starting at all."""
        gdb = shutil.which("gdb")
        if gdb is None:
            self.skipTest("no gdb (Debian package gdb) to stop the program "
                          "at main and take its last free file descriptor")
        scratch = tempfile.mkdtemp(prefix="vormakel-gdb-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        stdout = os.path.join(scratch, "stdout")
        script = os.path.join(scratch, "run.gdb")
        with open(script, "w") as f:
            f.write(GDB_SCRIPT.format(
                args=" ".join(shlex.quote(a) for a in args),
                stdout=shlex.quote(stdout)))
        result = subprocess.run(
            [gdb, "-nx", "-q", "-batch", "-x", script, "--args", PROGRAM],
            cwd=ws.path, stdin=subprocess.DEVNULL, capture_output=True,
            env=dict(os.environ, SHELL="/bin/sh"), timeout=60)
        said = result.stdout.decode(errors="replace").splitlines()
        limit = [line for line in said if line.startswith("LIMIT ")]
        status = [line for line in said if line.startswith("EXIT ")]
        self.assertTrue(limit and status,
                        "gdb did not run the program as planned:\n%s\n%s"
                        % (result.stdout.decode(errors="replace"),
                           result.stderr.decode(errors="replace")))
        with open(stdout, "rb") as f:
            return f.read(), int(status[0].split()[1])

    def test_at_the_probe(self):
        # The probe cannot open InFile, so it is not found; OutFile is not
        # looked at. In a case neither as typed nor in capitals, InFile is
        # not even seen in its directory, which takes a descriptor to read.
        table = [
            # name, files, arguments
            ("InFile in its own case, OutFile missing", {"IN.CSV": SOURCE},
             ["in.csv", "out.txt"]),
            ("InFile in its own case, OutFile existing",
             {"IN.CSV": SOURCE, "OUT.TXT": OLD}, ["in.csv", "out.txt"]),
            ("InFile in another case", {"In.csv": SOURCE},
             ["in.csv", "out.txt"]),
        ]
        for name, tree, args in table:
            with self.subTest(name):
                ws = self.workspace(tree)
                self.check_run(ws, lambda: self.run_without_descriptors(
                    ws, args), NOT_FOUND)

    def test_at_the_appending_open(self):
        # After the start only standard input, output and error are open.
        # One more descriptor is left: the loader, the probe and the opening
        # of InFile take it in turn, and it is still InFile's when OutFile
        # is to be opened. Whether OutFile exists (seen in its own case or
        # not, for that too takes a descriptor) or is to be created, it is
        # refused and left as it was.
        table = [
            # name, files
            ("OutFile missing", {}),
            ("OutFile in its own case", {"OUT.TXT": OLD}),
            ("OutFile in another case", {"Out.txt": OLD}),
            ("OutFile with an end mark", {"OUT.TXT": OLD + b"\x1a"}),
        ]
        for name, extra in table:
            with self.subTest(name):
                ws = self.workspace(dict({"IN.CSV": SOURCE}, **extra))
                self.check_run(ws, lambda: self.run_program(
                    ws, ["in.csv", "out.txt"], preexec_fn=descriptor_limit(4)),
                    fails(75))


class RemovedCurrentDirectory(HardeningCase):
    """The program starts in a directory that was removed: relative names
    lead through a directory that is not there."""

    def test_relative_names(self):
        table = [
            # name, arguments, ending
            ("OutFile", ["{dir}/in.csv", "out.txt"], fails(76)),
            ("OutFile in a directory", ["{dir}/in.csv", "sub/out.txt"],
             fails(76)),
            ("OutFile through the parent", ["{dir}/in.csv", "../out.txt"],
             fails(76)),
            ("InFile", ["in.csv", "{dir}/out.txt"], NOT_FOUND),
        ]
        for name, args, ending in table:
            with self.subTest(name):
                ws = self.workspace({"in.csv": SOURCE, "out.txt": OLD,
                                     "sub/out.txt": OLD})
                gone = os.path.join(ws.path, "gone")

                def enter_and_remove():
                    os.mkdir(gone)
                    os.chdir(gone)
                    os.rmdir(gone)

                self.check_run(ws, lambda: self.run_program(
                    ws, args, preexec_fn=enter_and_remove), ending)


class UnprivilegedUser(HardeningCase):
    """Directory and file permissions, which only bind a user who is not
    root: the program runs as the user nobody."""

    def test_permissions(self):
        # OutFile in "ro", a directory nobody may read and enter but not
        # write: no file can be created there, and an existing file of the
        # user's own is appended to, since the directory's permissions do
        # not guard the files in it.
        table = [
            # name, extra files, files nobody owns, arguments, ending,
            # changed files
            ("missing OutFile in a read-only directory", {}, [],
             ["in.csv", "ro/out.txt"], fails(75), {}),
            ("existing OutFile in a read-only directory",
             {"ro/OUT.TXT": OLD}, ["ro/OUT.TXT"], ["in.csv", "ro/out.txt"],
             NORMAL, {"ro/OUT.TXT": OLD + NEW}),
            ("existing OutFile in another case in a read-only directory",
             {"ro/out.txt": OLD}, ["ro/out.txt"], ["in.csv", "RO/OUT.TXT"],
             NORMAL, {"ro/out.txt": OLD + NEW}),
            ("existing OutFile with an end mark in a read-only directory",
             {"ro/OUT.TXT": OLD + b"\x1a"}, ["ro/OUT.TXT"],
             ["in.csv", "ro/out.txt"], NORMAL, {"ro/OUT.TXT": OLD + NEW}),
            ("OutFile the user may not write", {"w/OUT.TXT": OLD}, [],
             ["in.csv", "w/out.txt"], fails(75), {}),
            ("InFile the user may not read", {"secret.csv": SOURCE}, [],
             ["secret.csv", "w/out.txt"], NOT_FOUND, {}),
        ]
        for name, extra, owned, args, ending, after in table:
            with self.subTest(name):
                ws = self.workspace(dict({"in.csv": SOURCE, "ro": Dir(),
                                          "w": Dir()}, **extra))
                os.chmod(ws.path, 0o755)
                if os.geteuid() == 0:
                    for path in owned:
                        os.chown(os.path.join(ws.path, path), NOBODY, NOBODY)
                    if "secret.csv" in extra:
                        os.chmod(os.path.join(ws.path, "secret.csv"), 0o600)
                elif "secret.csv" in extra or "w/OUT.TXT" in extra:
                    self.skipTest("files of another user are needed, and "
                                  "only root makes them")
                ro = os.path.join(ws.path, "ro")
                os.chmod(ro, 0o555)
                self.addCleanup(os.chmod, ro, 0o755)
                self.check_run(ws, lambda: self.run_program(
                    ws, args, **self.as_nobody()), ending, after)


class FieldsAtTheStringLimit(ProcessCase):
    """A field's raw text holds at most the 32,767 bytes of the longest
    string. A plain field's raw text is the field from its first byte that is
    not a space; a quoted field's begins with its opening quote. One byte
    more fails with "Illegal function call", and every line written before
    stays in OutFile behind its old content."""

    FIRST = [b"r1a", b"r1b", b"r1c"]

    def record(self, field, place):
        """The second record of the input with `field` as its field number
        `place` (0 to 2), and the values of its other fields."""
        values = [b"r2a", b"r2b", b"r2c"]
        values[place] = field
        return b",".join(values) + b"\r\n", values

    def test_boundary(self):
        plain = b"p" * LONGEST
        quoted = (b"q,\r\n" * LONGEST)[:LONGEST - 1]
        table = [
            # name, field as in InFile, its value, or None when it fails
            ("plain field of 32,767 bytes", plain, plain),
            ("plain field of 32,768 bytes", plain + b"p", None),
            ("quoted field, 32,766 bytes between its quotes",
             b'"' + quoted + b'"', quoted),
            ("quoted field, 32,767 bytes between its quotes",
             b'"' + quoted + b'q"', None),
        ]
        for name, field, value in table:
            with self.subTest(name):
                source, values = self.record(field, 1)
                if value is None:
                    ending, written = fails(5), self.FIRST + values[:1]
                else:
                    ending, written = NORMAL, self.FIRST + [
                        values[0], value, values[2]]
                self.check({"in.csv": lines(b",".join(self.FIRST)) + source,
                            "OUT.TXT": OLD},
                           ["in.csv", "out.txt"], ending,
                           {"OUT.TXT": OLD + lines(*written)})

    def test_field_far_beyond_the_limit(self):
        huge = b"".join(b"%07dx" % i for i in range(12500))
        self.assertEqual(len(huge), 100000)
        for place in range(3):
            with self.subTest(field=place + 1):
                source, values = self.record(huge, place)
                self.check({"in.csv": lines(b",".join(self.FIRST)) + source +
                            b"r3a,r3b,r3c\r\n", "OUT.TXT": OLD},
                           ["in.csv", "out.txt"], fails(5),
                           {"OUT.TXT": OLD + lines(*self.FIRST,
                                                   *values[:place])})


# Fields in InFile -> how many of them are written, and whether the run
# ends with "Input past end of file".
WRITTEN = {0: (0, True), 1: (0, False), 2: (2, True), 3: (3, False),
           4: (3, False), 5: (5, True), 6: (6, False), 7: (6, False)}


def small_input(run):
    """The InFile of one run: its bytes, the fields it writes and whether it
    ends with "Input past end of file". Field counts, separators, quoting,
    the last line end and a blank record that stops the copy all vary from
    run to run; every field is unique."""
    count = run % 8
    stop_early = count >= 4 and run % 5 == 0
    # Behind a plain field LF and CR are left out before the comma; behind
    # a quoted one the LF would begin the next field.
    separators = [b",", b"\r\n", b"\r", b"\n\r,"]
    source, values = b"", []
    for k in range(count):
        value = b"%d.%d" % (run, k)
        quoted = (run + k) % 4 == 0
        if quoted:
            value += b", \r\nq"
            source += b'"' + value + b'"'
        else:
            source += value
        values.append(value)
        last = k == count - 1
        if not last or run % 3:
            source += separators[(run + k) % (3 if quoted else 4)]
        if stop_early and k == 2:
            source += b"\r\n"
    if stop_early:
        return source, values[:3], False
    written, past_end = WRITTEN[count]
    return source, values[:written], past_end


class ManyRuns(ProcessCase):

    def test_thousand_runs_append_in_order(self):
        # One run after another, each with its own InFile, appends to the
        # same OutFile: it ends up holding every run's lines in order,
        # whichever way each run ended.
        ws = self.workspace({"OUT.TXT": OLD})
        expected = OLD
        for run in range(1000):
            source, written, past_end = small_input(run)
            name = "in%d.csv" % run
            with open(os.path.join(ws.path, name), "wb") as f:
                f.write(source)
            ending = fails(62) if past_end else NORMAL
            self.assertEnding(ws.run(name, "out.txt"), ending)
            expected += lines(*written)
        with open(os.path.join(ws.path, "OUT.TXT"), "rb") as f:
            self.assertEqual(f.read(), expected)


class ClosedStandardDescriptors(HardeningCase):
    """The program started with standard input, output or error closed: no
    file of the run takes the number of one of them, so no message or break
    text lands in a file."""

    # InFile ends in the middle of a record: the run ends with a report.
    CUT = b"a,b,c\r\nd,e"

    def run_closed(self, ws, args, closed):
        def close():
            for fd in closed:
                os.close(fd)
        return self.run_program(ws, args, preexec_fn=close)

    def test_failure_report(self):
        for closed in [(0, 1), (0, 1, 2), (1,), (1, 2), (0,)]:
            with self.subTest(closed=closed):
                ws = self.workspace({"in.csv": self.CUT, "OUT.TXT": OLD})
                ending = (Ending(FAILURE_STATUS, b"", "a silent report")
                          if 1 in closed else fails(62))
                self.check_run(ws, lambda: self.run_closed(
                    ws, ["in.csv", "out.txt"], closed), ending,
                    {"OUT.TXT": OLD + lines(b"a", b"b", b"c", b"d", b"e")})

    def test_break(self):
        # InFile is a FIFO that the test holds open, so that the program
        # waits for the rest of the second record when the break comes.
        ws = self.workspace({"OUT.TXT": OLD})
        fifo = os.path.join(ws.path, "IN.FIFO")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, writer)
        os.write(writer, b"a,b,c\r\nd,")

        def close():
            os.close(0)
            os.close(1)
        process = subprocess.Popen(command("in.fifo", "out.txt"),
                                   cwd=ws.path, stderr=subprocess.PIPE,
                                   preexec_fn=close)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        wait_until_blocked(process.pid)
        process.send_signal(signal.SIGTERM)
        _, stderr = process.communicate(timeout=60)
        self.assertEqual(stderr, b"")
        self.assertEqual(process.returncode, FAILURE_STATUS)
        with open(os.path.join(ws.path, "OUT.TXT"), "rb") as f:
            self.assertEqual(f.read(), OLD + lines(b"a", b"b", b"c"))


class UnlistedDirectory(HardeningCase):
    """A directory the user may write and search but not list: its entries
    are found by their names as typed, in capitals or as the user spelled
    them, since no other spelling can be looked up there."""

    def test_names_as_typed(self):
        # The program runs inside "box"; the names are relative to it.
        table = [
            # name, files in the box, arguments, changed files
            ("OutFile as typed", {"out.txt": OLD}, ["../in.csv", "out.txt"],
             {"box/out.txt": OLD + NEW}),
            ("OutFile in mixed case", {"Out.Txt": OLD},
             ["../in.csv", "Out.Txt"], {"box/Out.Txt": OLD + NEW}),
            ("OutFile in capitals", {"OUT.TXT": OLD}, ["../in.csv", "out.txt"],
             {"box/OUT.TXT": OLD + NEW}),
            ("missing OutFile", {}, ["../in.csv", "out.txt"],
             {"box/OUT.TXT": NEW}),
            ("InFile as typed", {"data.csv": SOURCE},
             ["data.csv", "../out.txt"], {"OUT.TXT": NEW}),
            ("a directory as typed", {"sub/out.txt": OLD},
             ["../in.csv", "sub/out.txt"], {"box/sub/out.txt": OLD + NEW}),
            # Typed in a case that is not its own, the file cannot be seen:
            # a new one is made in capitals.
            ("OutFile typed in another case", {"out.txt": OLD},
             ["../in.csv", "Out.txt"], {"box/OUT.TXT": NEW}),
        ]
        for name, inside, args, after in table:
            with self.subTest(name):
                ws = self.workspace(dict(
                    {"in.csv": SOURCE, "box": Dir()},
                    **{"box/" + path: data for path, data in inside.items()}))
                os.chmod(ws.path, 0o777)
                box = os.path.join(ws.path, "box")
                if os.geteuid() == 0:
                    # Root may list any directory: nobody runs the program,
                    # and owns what is in the box.
                    for root, dirs, files in os.walk(box):
                        for entry in dirs + files:
                            os.chown(os.path.join(root, entry), NOBODY, NOBODY)
                    unlisted = 0o733
                else:
                    unlisted = 0o333

                def run():
                    os.chmod(box, unlisted)
                    try:
                        return self.run_program(
                            ws, args, preexec_fn=lambda: os.chdir("box"),
                            **self.as_nobody())
                    finally:
                        os.chmod(box, 0o755)

                self.check_run(ws, run, NORMAL, after)


class TightAddressSpace(HardeningCase):
    """Runs under a limit on the address space (ulimit -v), from the
    smallest in which the program starts up to one in which it ends as it
    does with memory enough, a page apart. Running out of memory at any
    point ends the run with "Out of string space", or with "Out of memory"
    where an open file's entry finds no room, at the open of InFile or of
    OutFile; where not even that much memory is there at the start, with
    status 1 and nothing shown. Standard error stays empty, and OutFile
    holds its old content and whole lines. A run that opens its files meets
    the full heap at InFile's entry at some limit.

    Each run is made with the C library's allocator as it comes, which grows
    the heap in large steps, and with the heap grown by no more than each
    allocation needs, so that memory can also run out in the middle of the
    copy, where a field grows."""

    ALLOCATORS = {"as it comes": {},
                  "heap grown as needed": {"GLIBC_TUNABLES":
                                           "glibc.malloc.top_pad=0"}}

    PAGE = 4096
    # The loader's own exit status when it cannot map the program: the
    # program never ran, and it is the loader that told why.
    LOADER_FAILED = 127

    def setUp(self):
        super().setUp()
        if os.environ.get("VORMAKEL_SANITIZED"):
            self.skipTest("the sanitizers' runtime cannot run under a limit "
                          "on the address space")

    def runs(self):
        """(name, InFile, arguments, ending with memory enough, the new
        lines in OutFile then, whether the run needs enough memory to run
        out of it after the start)."""
        # Fields that grow up to the longest string, so that the field
        # being read grows its buffer while the copy goes on.
        long_fields = [b"%d" % n + b"x" * (n * 2048 - 1 - len(b"%d" % n))
                       for n in range(1, 16)] + [b"y" * LONGEST]
        big = [b"%011d" % i for i in range(60000)] + long_fields
        big += [b"z"] * (-len(big) % 3)
        copy = ["in.csv", "out.txt"]
        return [
            ("small input", SOURCE, copy, NORMAL, NEW, True),
            ("big input", b"".join(b"%s,%s,%s\r\n" % tuple(big[i:i + 3])
                                   for i in range(0, len(big), 3)),
             copy, NORMAL, lines(*big), True),
            ("record cut short", b"a,b", copy, fails(62), lines(b"a", b"b"),
             True),
            ("no arguments", SOURCE, [], SYNTAX, b"", False),
        ]

    def run_limited(self, ws, args, limit, env):
        def lower():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        with open(os.path.join(ws.path, "OUT.TXT"), "wb") as f:
            f.write(OLD)
        result = subprocess.run(command(*args), cwd=ws.path,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=60, preexec_fn=lower, env=env)
        with open(os.path.join(ws.path, "OUT.TXT"), "rb") as f:
            return result, f.read()

    def test_every_limit(self):
        for name, source, args, ending, new, runs_out in self.runs():
            ws = self.workspace({"in.csv": source})
            seen_by_any = set()
            for allocator, tunables in self.ALLOCATORS.items():
                with self.subTest(name, allocator=allocator):
                    seen = self.check_limits(
                        ws, args, ending, OLD + new,
                        dict(os.environ, **tunables),
                        "%s, allocator %s" % (name, allocator))
                    seen_by_any |= seen
                    if runs_out:
                        self.assertIn("no room for InFile's entry", seen)
            # A start without memory enough for the reserve lies between the
            # loader's smallest limit and the first run that ends normally
            # only where the allocator grows the heap in large steps: on a
            # 32-bit host, a heap grown as needed starts at the loader's
            # limit with room enough.
            if not runs_out:
                with self.subTest(name):
                    self.assertIn("silent", seen_by_any)

    def lowest_start(self, ws, args, env):
        """The smallest limit in which the loader maps the program."""
        def started(limit):
            result = self.run_limited(ws, args, limit, env)[0]
            return result.returncode != self.LOADER_FAILED
        low, high = 1 << 20, 1 << 30
        self.assertTrue(started(high))
        while high - low > self.PAGE:
            middle = (low + high) // 2 // self.PAGE * self.PAGE
            if started(middle):
                high = middle
            else:
                low = middle
        return high

    def check_limits(self, ws, args, ending, expected, env, series):
        """Runs at every limit from the lowest start up, checks each end,
        and returns the kinds of end seen."""
        out_of_memory = fails(14)
        no_room_for_entry = fails(7)
        # The addresses of the opens of InFile and of OutFile.
        entries = {b"0001:0210": "no room for InFile's entry",
                   b"0001:0310": "no room for OutFile's entry"}
        seen = set()
        start = limit = self.lowest_start(ws, args, env)
        as_with_enough = 0
        while as_with_enough < 32:
            self.assertLess(limit, start + (64 << 20),
                            "no limit lets the run end as it should")
            result, held = self.run_limited(ws, args, limit, env)
            what = "limit %d KB: %r %s" % (limit // 1024, result.returncode,
                                           short(result.stdout))
            self.assertEqual(result.stderr, b"", what)
            if out_of_memory.stdout.fullmatch(result.stdout):
                self.assertEqual(result.returncode, FAILURE_STATUS, what)
                self.assertTrue(expected.startswith(held), what)
                self.assertTrue(held.endswith(b"\r\n"), what)
                seen.add("out of string space")
                as_with_enough = 0
            elif no_room_for_entry.stdout.fullmatch(result.stdout):
                self.assertEqual(result.returncode, FAILURE_STATUS, what)
                address = result.stdout[-11:-2]
                self.assertIn(address, entries, what)
                self.assertTrue(expected.startswith(held), what)
                if address == b"0001:0210":
                    self.assertEqual(held, OLD, what)
                seen.add(entries[address])
                as_with_enough = 0
            elif result.stdout == b"" and result.returncode == FAILURE_STATUS:
                self.assertEqual(held, OLD, what)
                seen.add("silent")
                as_with_enough = 0
            else:
                self.assertEnding((result.stdout, result.returncode), ending)
                self.assertEqual(held, expected, what)
                seen.add("as with memory enough")
                as_with_enough += 1
            limit += self.PAGE
        print("\n%s: %s from %d KB up" % (series, ", ".join(sorted(seen)),
                                           start // 1024), file=sys.stderr)
        return seen


# Run under gdb: stopped at the breakpoint `stop` and gone on as `go_on`
# says, the program is sent a SIGTERM; then the run goes on. The lines SENT
# and EXIT tell the test that this happened and how the program ended.
GDB_BREAK_SCRIPT = """\
set pagination off
set breakpoint pending on
handle SIGTERM nostop noprint pass
break {stop}
run {args} > {stdout} < /dev/null
delete
python
import os, signal
{go_on}
print("SENT in %s" % gdb.selected_frame().name())
os.kill(gdb.selected_inferior().pid, signal.SIGTERM)
gdb.execute("delete")
end
continue
python
print("EXIT %s %s" % (gdb.parse_and_eval("$_exitcode"),
                      gdb.parse_and_eval("$_exitsignal")))
end
"""

# Goes on to the first system call that does not set a signal's action. Each
# call stops twice, as it enters the system and as it returns; both stops of
# a signal's action are in the C library's sigaction.
GO_ON_TO_FIRST_CALL = """\
gdb.execute("catch syscall")
gdb.execute("continue", to_string=True)
while "sigaction" in (gdb.selected_frame().name() or "sigaction"):
    gdb.execute("continue", to_string=True)
"""


class BreakAtTheStart(HardeningCase):
    """A break that comes as soon as the program has started ends the run
    with "*Break*": the break signals are caught before the program does
    anything else, before even the constructors of the program and of its
    libraries run. Only while the system is still loading the program does
    a break end it, and then before anything is opened."""

    # Where the break comes: at the first system call of main (after the
    # constructors), and where the C library is about to run the program's
    # constructors and main (after those of the shared libraries).
    STOPS = [("first call of main", "main", GO_ON_TO_FIRST_CALL),
             ("before the program's constructors", "__libc_start_main", "")]

    def test_break_before_any_other_step(self):
        gdb = shutil.which("gdb")
        if gdb is None:
            self.skipTest("gdb is needed to stop the program at its start")
        for name, stop, go_on in self.STOPS:
            with self.subTest(name):
                self.check_break_at(gdb, stop, go_on)

    def check_break_at(self, gdb, stop, go_on):
        ws = self.workspace({"in.csv": SOURCE})
        scratch = tempfile.mkdtemp(prefix="vormakel-gdb-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        stdout = os.path.join(scratch, "stdout")
        script = os.path.join(scratch, "run.gdb")
        with open(script, "w") as f:
            f.write(GDB_BREAK_SCRIPT.format(args="in.csv out.txt",
                                            stdout=shlex.quote(stdout),
                                            stop=stop, go_on=go_on))
        env = dict(os.environ, SHELL="/bin/sh")
        if os.environ.get("VORMAKEL_SANITIZED"):
            # The leak check stops the process under a tracer of its own as
            # it exits, and gdb then loses the exit status.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [
                os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        result = subprocess.run(
            [gdb, "-nx", "-q", "-batch", "-x", script, "--args", PROGRAM],
            cwd=ws.path, stdin=subprocess.DEVNULL, capture_output=True,
            env=env, timeout=60)
        said = result.stdout.decode(errors="replace")
        sent = [line for line in said.splitlines() if line.startswith("SENT")]
        ended = [line for line in said.splitlines() if line.startswith("EXIT")]
        self.assertTrue(sent and ended, "gdb did not run the program as "
                        "planned:\n%s\n%s" % (said, result.stderr.decode(
                            errors="replace")))
        with open(stdout, "rb") as f:
            shown = f.read()
        self.assertEqual((shown, ended[0]), (b"*Break*", "EXIT 1 void"),
                         sent[0])
        self.assertEqual(ws.tree(), {"in.csv": SOURCE})

    def test_break_while_loading(self):
        """A SIGINT sent right after the program was started, and up to 3 ms
        later, many times: each run ends with "*Break*", or, while the
        system is still loading the program, is ended by the signal before
        anything is opened. A later signal ends the run as a break during
        the copy does, with the whole lines written so far; or it comes
        after the run has put back the system's settings, as it exits."""
        ws = self.workspace({"in.csv": SOURCE})
        out = os.path.join(ws.path, "OUT.TXT")
        seen = set()
        for delay in range(100):
            if os.path.exists(out):
                os.remove(out)
            run = subprocess.Popen(command("in.csv", "out.txt"), cwd=ws.path,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
            if delay:
                time.sleep(delay * 30e-6)
            run.send_signal(signal.SIGINT)
            shown, said = run.communicate(timeout=60)
            held = ws.tree().get("OUT.TXT")
            what = "status %r, %s, OutFile %s" % (run.returncode, short(shown),
                                                  short(held))
            self.assertEqual(said, b"", what)
            if run.returncode == -signal.SIGINT:
                self.assertEqual(shown, b"", what)
                self.assertIn(held, (None, NEW), what)
                seen.add("ended while loading" if held is None
                         else "ended as it exits")
            elif shown == b"*Break*":
                self.assertEqual(run.returncode, FAILURE_STATUS, what)
                if held is not None:
                    self.assertTrue(NEW.startswith(held), what)
                    self.assertTrue(held.endswith(b"\r\n") or not held, what)
                seen.add("*Break*")
            else:
                self.assertEqual((shown, run.returncode, held),
                                 (b"", 0, NEW), what)
                seen.add("normal end")
        print("\nbreaks at the start: %s" % ", ".join(sorted(seen)),
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
