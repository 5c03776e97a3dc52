"""How the names on the command line reach their files, run as a process on
real files: which of several spellings of a name is taken, symbolic links
that another user planted in a directory everybody may write, and an
OutFile that is the program's standard output as well."""
import os
import shutil
import subprocess
import tempfile
import unittest

from process_test import (FAILURE_STATUS, NORMAL, NOT_FOUND, Dir, Ending,
                          Link, ProcessCase, fails)
from support import (EMULATOR, ON_WINDOWS, PROGRAM, command, lines,
                     report_pattern)

SOURCE = b"a,b,c\r\n"
NEW = lines(b"a", b"b", b"c")

PERMISSION_DENIED = Ending(FAILURE_STATUS, report_pattern(b"Permission denied"),
                           "failure 70 Permission denied")

# The user who plants the links: another than root, who runs the program.
NOBODY = 65534


def protected_symlinks():
    """Whether the system refuses to follow a link in a sticky directory
    that everybody may write, when neither the follower nor the
    directory's owner owns the link; None when it does not say."""
    try:
        with open("/proc/sys/fs/protected_symlinks") as f:
            return f.read().strip() == "1"
    except OSError:
        return None


def content(byte):
    """An InFile whose three fields tell which file was read."""
    return b"%s1,%s2,%s3\r\n" % (byte, byte, byte)


def written(byte):
    return lines(byte + b"1", byte + b"2", byte + b"3")


@unittest.skipIf(ON_WINDOWS, "left to Windows itself: its file systems find "
                 "a name in any case, so one name has one spelling")
class Spellings(ProcessCase):
    """Several files whose names differ only in the case of a to z: the name
    as typed is taken, then its capitals, then the first other spelling in
    byte order; a new OutFile is made in capitals."""

    def test_infile(self):
        table = [
            # name, files, InFile as typed, the file read
            ("as typed, two spellings",
             {"data.csv": content(b"x"), "Data.csv": content(b"y")},
             "data.csv", b"x"),
            ("as typed, in mixed case",
             {"data.csv": content(b"x"), "Data.csv": content(b"y")},
             "Data.csv", b"y"),
            ("as typed among three",
             {"DATA.CSV": content(b"x"), "dAta.csv": content(b"y"),
              "data.csv": content(b"z")}, "dAta.csv", b"y"),
            ("capitals when not as typed",
             {"DATA.CSV": content(b"x"), "Data.csv": content(b"y"),
              "data.csv": content(b"z")}, "dATA.csv", b"x"),
            ("first in byte order among three",
             {"Data.csv": content(b"x"), "dAta.csv": content(b"y"),
              "data.CSV": content(b"z")}, "DaTa.CsV", b"x"),
        ]
        for name, tree, typed, read in table:
            with self.subTest(name):
                self.check(tree, [typed, "out.txt"], NORMAL,
                           {"OUT.TXT": written(read)})

    def test_probe_and_copy_take_the_same_spelling(self):
        # A directory in the other spelling: taken by the probe, it would
        # make InFile missing.
        tree = {"data.csv": content(b"x"), "Data.csv": Dir()}
        self.check(tree, ["data.csv", "out.txt"], NORMAL,
                   {"OUT.TXT": written(b"x")})
        self.check(tree, ["Data.csv", "out.txt"], NOT_FOUND)

    def test_outfile(self):
        old = {name: name.encode() + b"\r\n"
               for name in ("out.txt", "Out.txt", "OUT.TXT", "oUT.txt",
                            "out.TXT")}
        table = [
            # name, existing OutFiles, OutFile as typed, the file appended to
            ("as typed, two spellings", ["out.txt", "Out.txt"], "out.txt",
             "out.txt"),
            ("as typed, in mixed case", ["out.txt", "Out.txt"], "Out.txt",
             "Out.txt"),
            ("as typed among three", ["OUT.TXT", "Out.txt", "out.txt"],
             "Out.txt", "Out.txt"),
            ("capitals when not as typed", ["OUT.TXT", "Out.txt", "out.txt"],
             "oUT.txt", "OUT.TXT"),
            ("first in byte order among three",
             ["Out.txt", "oUT.txt", "out.TXT"], "OuT.TxT", "Out.txt"),
            ("new OutFile in capitals", ["out.txt.old"], "Out.Txt", "OUT.TXT"),
        ]
        for name, existing, typed, appended in table:
            with self.subTest(name):
                tree = {"in.csv": SOURCE}
                tree.update({f: old.get(f, b"") for f in existing})
                self.check(tree, ["in.csv", typed], NORMAL,
                           {appended: tree.get(appended, b"") + NEW})


@unittest.skipIf(ON_WINDOWS, "left to Windows itself: symbolic links and "
                 "sticky directories are the POSIX host's")
class PlantedLinks(ProcessCase):
    """Symbolic links that another user put into a sticky directory that
    everybody may write, such as /tmp, and root running the program there.
    The program opens every name as it is, links and all, so that the
    system follows a link itself and its protection against planted links
    applies; it never opens a link's target by the target's own name."""

    VICTIM = b"root's own lines\r\n"
    SECRET = b"root,s,secret\r\n"

    def cases(self):
        # name, links planted in the shared directory, arguments, ending
        # where the system protects against planted links
        return [
            ("link to a file of root's", {"OUT.TXT": "{victim}"},
             ["data.csv", "out.txt"], fails(75)),
            ("link that leads nowhere", {"LOG.TXT": "{created}"},
             ["data.csv", "log.txt"], fails(75)),
            ("link in another case", {"Out.txt": "{victim}"},
             ["data.csv", "out.txt"], fails(75)),
            ("InFile a link to a secret", {"in.csv": "{secret}"},
             ["in.csv", "public.txt"], NOT_FOUND),
        ]

    def setup_shared(self, planted):
        """A workspace with root's own files beside the sticky directory
        "shared": victim (mode 600), secret.csv (mode 600), and in shared
        root's data.csv and the links, made by nobody where the tests run as
        root (by the user otherwise). Returns the workspace and the targets
        by key."""
        ws = self.workspace({"victim": self.VICTIM, "secret.csv": self.SECRET,
                             "shared": Dir(), "shared/data.csv": SOURCE})
        root = os.path.realpath(ws.path)
        os.chmod(root, 0o755)
        targets = {"victim": os.path.join(root, "victim"),
                   "secret": os.path.join(root, "secret.csv"),
                   "created": os.path.join(root, "created")}
        os.chmod(targets["victim"], 0o600)
        os.chmod(targets["secret"], 0o600)
        shared = os.path.join(ws.path, "shared")
        os.chmod(shared, 0o1777)
        for name, target in planted.items():
            path = os.path.join(shared, name)
            os.symlink(target.format(**targets), path)
            if os.geteuid() == 0:
                os.lchown(path, NOBODY, NOBODY)
        return ws, shared, targets

    def run_in(self, shared, args, trace=None):
        """Runs the program in `shared`, under strace writing to `trace`
        when given; returns (stdout, status)."""
        argv = command(*args)
        env = dict(os.environ)
        if trace:
            # The leak checker of a sanitized build cannot work under a
            # tracer.
            env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + \
                ":detect_leaks=0"
            argv = [shutil.which("strace"), "-f", "-qq", "-e", "trace=%file",
                    "-e", "signal=none", "-s", "4096", "-o", trace] + argv
        result = subprocess.run(argv, cwd=shared, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60, env=env)
        if trace and (not os.path.exists(trace) or
                      b"ptrace" in result.stderr.lower()):
            self.skipTest("strace could not trace the program: %r"
                          % result.stderr)
        self.assertEqual(result.stderr, b"", "standard error")
        return result.stdout, result.returncode

    def test_no_call_names_a_target(self):
        # Whatever the system then makes of the link, the program names
        # only the link: no call it makes on a name holds a target's path.
        if shutil.which("strace") is None:
            self.skipTest("strace (Debian package strace) is needed to see "
                          "which names the program hands to the system")
        for name, planted, args, _ in self.cases():
            with self.subTest(name):
                ws, shared, targets = self.setup_shared(planted)
                trace = os.path.join(tempfile.mkdtemp(prefix="vormakel-st-"),
                                     "trace")
                self.addCleanup(shutil.rmtree, os.path.dirname(trace))
                self.run_in(shared, args, trace)
                with open(trace, errors="replace") as f:
                    calls = f.read()
                for link in planted:
                    self.assertIn(os.path.join(os.path.realpath(shared), link),
                                  calls)
                for target in targets.values():
                    self.assertNotIn('"%s"' % target, calls)

    def test_planted_links_are_refused(self):
        if os.geteuid() != 0:
            self.skipTest("links of another user are needed, and only root "
                          "makes them")
        if not protected_symlinks():
            self.skipTest("fs.protected_symlinks is not 1 on this machine: "
                          "the system follows links planted in sticky "
                          "directories, as the shell's redirections do")
        for name, planted, args, ending in self.cases():
            with self.subTest(name):
                ws, shared, targets = self.setup_shared(planted)
                before = ws.tree()
                self.assertEnding(self.run_in(shared, args), ending)
                self.assertEqual(ws.tree(), before, "files afterwards")

    def test_users_own_link_that_leads_nowhere_is_followed(self):
        # A link of the user's own is followed as the shell's >> follows it:
        # its target is created and receives the lines.
        ws, shared, targets = self.setup_shared({"LOG.TXT": "{created}"})
        if os.geteuid() == 0:
            os.lchown(os.path.join(shared, "LOG.TXT"), 0, 0)
        self.assertEnding(self.run_in(shared, ["data.csv", "log.txt"]),
                          NORMAL)
        with open(targets["created"], "rb") as f:
            self.assertEqual(f.read(), NEW)


class StandardOutputAsOutFile(ProcessCase):
    """OutFile that is also the file standard output goes to: the lines
    and the messages would each have a position of their own in it, one
    written over the other. The run is refused as for a file another run
    holds, before anything is written; only the report reaches the file."""

    def run_to(self, ws, args, stdout_name, mode):
        """Runs the program with standard output opened on `stdout_name`
        in the workspace ("wb" as the shell's >, "ab" as its >>). A Windows
        build is started by the system's own shell, which opens the file
        as Windows programs have it opened."""
        if ON_WINDOWS:
            program = PROGRAM
            if EMULATOR:
                program = "Z:" + os.path.abspath(PROGRAM).replace("/", "\\")
            if " " in program:
                self.skipTest("the program's path holds a space")
            line = "%s %s %s %s" % (program, " ".join(args),
                                    ">" if mode == "wb" else ">>", stdout_name)
            result = subprocess.run([*EMULATOR, "cmd", "/c", line],
                                    cwd=ws.path, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=60)
        else:
            with open(os.path.join(ws.path, stdout_name), mode) as out:
                result = subprocess.run(command(*args), cwd=ws.path,
                                        stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.stderr, b"", "standard error")
        return result.returncode

    def test_refused(self):
        old = b"old line\r\n"
        table = [
            # name, files, arguments, standard output, mode, its old content
            ("OutFile /dev/stdout", {}, ["in.csv", "/dev/stdout"], "log.txt",
             "wb", b""),
            ("OutFile redirected over", {"OUT.TXT": old}, ["in.csv", "out.txt"],
             "OUT.TXT", "wb", b""),
            ("OutFile redirected to append", {"OUT.TXT": old},
             ["in.csv", "out.txt"], "OUT.TXT", "ab", old),
            ("OutFile a link to standard output",
             {"OUT.TXT": old, "link": Link("OUT.TXT")}, ["in.csv", "link"],
             "OUT.TXT", "ab", old),
        ]
        for name, files, args, stdout_name, mode, kept in table:
            with self.subTest(name):
                if ON_WINDOWS and (args[1].startswith("/dev/") or
                                   "link" in files):
                    self.skipTest("left to Windows itself: /dev/stdout and "
                                  "symbolic links are the POSIX host's")
                ws = self.workspace(dict({"in.csv": SOURCE}, **files))
                status = self.run_to(ws, args, stdout_name, mode)
                with open(os.path.join(ws.path, stdout_name), "rb") as f:
                    held = f.read()
                self.assertTrue(held.startswith(kept), held)
                self.assertEnding((held[len(kept):], status),
                                  PERMISSION_DENIED)

    @unittest.skipIf(ON_WINDOWS, "left to Windows itself: /dev/stdout is "
                     "the POSIX host's")
    def test_pipe_as_standard_output_is_written(self):
        ws = self.workspace({"in.csv": SOURCE})
        self.assertEqual(ws.run("in.csv", "/dev/stdout"), (NEW, 0))


if __name__ == "__main__":
    unittest.main()
