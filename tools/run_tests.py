#!/usr/bin/env python3
"""Runs the CTest tests of a build folder and reports them briefly.

    tools/run_tests.py BUILD_DIR [CTEST_OPTION...]

CTest's own output goes to BUILD_DIR/Testing/Temporary/ctest.log. Printed
are one line for each test suite (the tests of one GoogleTest program, which
carry its name as their label, or a test without a label on its own), the
output of every test that failed or could not run (of a GoogleTest
program the cases that failed), and at the end
every test case that was skipped, with the reason given. A skipped case is
- a GoogleTest case ended by GTEST_SKIP(), with the message after "Skipped";
- a Python unittest case, subtest or module reported (by -v) as
  "... skipped 'reason'";
- any other test that CTest marked as skipped, with the last line it printed
  as the reason.
Exits with CTest's exit status."""
import ast
import json
import os
import re
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ElementTree

# What this prints of its own is wrapped to this width.
WIDTH = 100

TEST_START = re.compile(r"^\d+/\d+ Test: (?P<test>.+)$")
OUTPUT_END = "<end of output>"

GTEST_RUN = re.compile(r"^\[ RUN      \] (?P<case>\S+)$")
GTEST_SKIP_LINE = re.compile(r"^.*:\d+: Skipped$")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (?P<case>\S+) \(\d+ ms\)$")
GTEST_PASSED = re.compile(r"^\[       OK \] (?P<case>\S+) \(\d+ ms\)$")

UNITTEST_CASE = re.compile(r"^\s*(?P<case>\S.*?) \.\.\. ?(?P<rest>.*)$")
UNITTEST_SKIPPED = re.compile(r"^skipped (?P<reason>'.*'|\".*\")$")

# How many cases a program says it ran.
UNITTEST_RAN = re.compile(r"^Ran (?P<cases>\d+) tests? in ")
GTEST_RAN = re.compile(r"^\[==========\] (?P<cases>\d+) tests? from .* ran\.")

# How CTest's console output ends a failed test's line: "***Timeout".
CONSOLE_RESULT = re.compile(
    r"^\s*\d+/\d+ Test\s+#\d+: (?P<test>.*?) \.+(?:\*\*\*)?"
    r"(?P<result>[A-Za-z][^.]*?)\s+[0-9.]+ sec$")


def say(text, indent=""):
    """Prints text of our own, wrapped."""
    print(textwrap.fill(text, WIDTH, initial_indent=indent,
                        subsequent_indent=indent + "    ",
                        break_long_words=True, break_on_hyphens=False))


def unittest_reason(text):
    try:
        return ast.literal_eval(text)
    except (ValueError, SyntaxError):
        return text


def skips_in_output(lines):
    """The (case, reason) pairs that one test's output reports."""
    found = []
    gtest_case, gtest_reason = None, None
    unittest_case = None
    for line in lines:
        match = GTEST_RUN.match(line)
        if match:
            gtest_case, gtest_reason = match.group("case"), None
            continue
        if gtest_case and GTEST_SKIP_LINE.match(line):
            gtest_reason = []
            continue
        match = GTEST_SKIPPED.match(line)
        if match:
            reason = " ".join(part.strip() for part in gtest_reason or []
                              if part.strip())
            found.append((match.group("case"), reason or "no reason given"))
            gtest_case, gtest_reason = None, None
            continue
        if gtest_reason is not None:
            gtest_reason.append(line)
            continue
        # A case's result may follow what the program printed meanwhile.
        match = UNITTEST_CASE.match(line)
        if match:
            unittest_case = match.group("case")
            line = match.group("rest")
        match = UNITTEST_SKIPPED.match(line)
        if match and unittest_case:
            found.append((unittest_case,
                          unittest_reason(match.group("reason"))))
            unittest_case = None
    return found


def failure_output(lines):
    """What to show of a failed test's output: of a GoogleTest program only
    the cases that did not pass or skip, each from its "[ RUN ]" line, and
    the program's summary; anything else whole."""
    if not any(GTEST_RUN.match(line) for line in lines):
        return lines
    shown, case, summary = [], [], False
    for line in lines:
        summary = summary or bool(GTEST_RAN.match(line))
        if summary:
            shown.append(line)
        elif GTEST_RUN.match(line):
            case = [line]
        elif case:
            case.append(line)
            if GTEST_PASSED.match(line) or GTEST_SKIPPED.match(line):
                case = []
            elif line.startswith("[  FAILED  ] "):
                shown.extend(case)
                case = []
    # A case that never ended (the program crashed in it) is shown too.
    return shown + case


def outputs_in_log(path):
    """Each test's whole output, as CTest's LastTest.log holds it."""
    outputs = {}
    test, output, in_output = None, [], False
    if not os.path.exists(path):
        return outputs
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            match = TEST_START.match(line)
            if match:
                test, output, in_output = match.group("test"), [], False
            elif test and line == "Output:":
                in_output = True
            elif in_output and line == OUTPUT_END:
                in_output = False
                outputs[test] = output[1:]  # after the dashes
            elif in_output:
                output.append(line)
    return outputs


class Test:
    def __init__(self, name, suite):
        self.name = name
        self.suite = suite
        self.status = "not run"  # passed, failed, skipped, disabled
        self.reason = ""
        self.seconds = 0.0
        self.output = []


def tests_of(build, ctest_options):
    """The tests that CTest would run, each with its suite."""
    listed = subprocess.run(
        ["ctest", "--test-dir", build, "--show-only=json-v1",
         *ctest_options], capture_output=True, text=True, check=True)
    tests = {}
    for entry in json.loads(listed.stdout).get("tests", []):
        suite = entry["name"]
        for prop in entry.get("properties", []):
            if prop["name"] == "LABELS" and prop["value"]:
                suite = prop["value"][0]
        tests[entry["name"]] = Test(entry["name"], suite)
    return tests


def read_results(tests, junit, console_log, last_log):
    root = ElementTree.parse(junit).getroot()
    for case in root.iter("testcase"):
        test = tests.setdefault(case.get("name"),
                                Test(case.get("name"), case.get("name")))
        test.seconds = float(case.get("time") or 0)
        status = case.get("status")
        skipped = case.find("skipped")
        said = case.find("system-out")
        test.output = (said.text or "").splitlines() if said is not None else []
        if status == "run":
            test.status = "passed"
        elif status == "disabled":
            test.status, test.reason = "disabled", "disabled"
        elif status == "notrun" and skipped is not None and (
                skipped.get("message", "").startswith("SKIP_")):
            test.status = "skipped"
        elif status == "notrun":
            test.status = "not run"
            test.reason = skipped.get("message", "") if skipped is not None \
                else ""
        else:
            test.status = "failed"
    # The whole output; the JUnit file cuts that of passed tests short.
    for name, output in outputs_in_log(last_log).items():
        if name in tests and output:
            tests[name].output = output
    with open(console_log, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = CONSOLE_RESULT.match(line.rstrip("\n"))
            if match and match.group("test") in tests:
                test = tests[match.group("test")]
                if test.status in ("failed", "not run"):
                    test.reason = match.group("result")


def skipped_cases(test):
    """The (case, reason) pairs a test skipped."""
    found = skips_in_output(test.output)
    if test.status == "disabled":
        return [(None, "disabled")]
    if test.status == "skipped" and not found:
        said = [text for text in test.output if text.strip()]
        reason = said[-1].strip().lstrip("- ") if said else ""
        return [(None, reason or "no reason given")]
    return found


def cases_run(test):
    """The number of cases the test's program says it ran, or None."""
    for line in reversed(test.output):
        match = UNITTEST_RAN.match(line) or GTEST_RAN.match(line)
        if match:
            return int(match.group("cases"))
    return None


def count(number, what):
    return "%d %s%s" % (number, what, "" if number == 1 else "s")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build, options = sys.argv[1], sys.argv[2:]
    temporary = os.path.join(build, "Testing", "Temporary")
    os.makedirs(temporary, exist_ok=True)
    junit = os.path.abspath(os.path.join(temporary, "results.xml"))
    console_log = os.path.join(temporary, "ctest.log")
    try:
        # Listed first: listing them writes a LastTest.log of its own.
        tests = tests_of(build, options)
        if os.path.exists(junit):
            os.remove(junit)
        with open(console_log, "w") as log:
            status = subprocess.run(
                ["ctest", "--test-dir", build, "--output-junit", junit,
                 *options], stdout=log, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL).returncode
        read_results(tests, junit, console_log,
                     os.path.join(temporary, "LastTest.log"))
    except (OSError, subprocess.CalledProcessError, ElementTree.ParseError,
            ValueError) as error:
        say("The tests of %s could not be run or read (%s)." % (build, error))
        if os.path.exists(console_log):
            with open(console_log, encoding="utf-8", errors="replace") as log:
                sys.stdout.write(log.read())
        return 1
    if not tests:
        say("No tests in %s." % build)
        return status or 1

    suites = {}
    for test in tests.values():
        suites.setdefault(test.suite, []).append(test)
    width = min(max(len(name) for name in suites), 40)
    for name, members in suites.items():
        bad = [t for t in members if t.status in ("failed", "not run")]
        skipped = [t for t in members if t.status in ("skipped", "disabled")]
        cases = sum(len(skipped_cases(t)) for t in members
                    if t.status not in ("skipped", "disabled"))
        ran = [cases_run(t) for t in members if t.status == "passed"]
        if ran and None not in ran and len(ran) == len(members):
            parts = [count(sum(ran), "case")]
        else:
            parts = [count(len(members), "test")]
        if bad:
            parts.append("%d failed" % len(bad))
        if skipped:
            parts.append("%d skipped" % len(skipped))
        if cases:
            parts.append("%d skipped" % cases if parts[0].endswith(("case", "cases"))
                         else count(cases, "case") + " skipped")
        seconds = sum(t.seconds for t in members)
        say("%-6s  %-*s  %s, %.1f s" % ("FAILED" if bad else "ok", width,
                                         name, ", ".join(parts), seconds))

    failed = [t for t in tests.values() if t.status in ("failed", "not run")]
    for test in failed:
        print()
        say("---- %s: %s; its output:" % (test.name, test.reason or
                                          test.status))
        for line in failure_output(test.output):
            print(line)
        say("---- end of %s" % test.name)

    print()
    skips = [(test, case, reason) for test in tests.values()
             for case, reason in skipped_cases(test)]
    if skips:
        say("Skipped test cases (%d):" % len(skips))
        for test, case, reason in skips:
            say(test.name if case in (None, test.name)
                else "%s: %s" % (test.name, case), "  ")
            for part in str(reason).splitlines() or [""]:
                say(part, "      ")
    else:
        say("Skipped test cases: none")
    print()
    if failed:
        say("%d of %s failed: %s. CTest's log: %s" % (
            len(failed), count(len(tests), "test"),
            ", ".join(t.name for t in failed), console_log))
    else:
        say("%s in %s passed or were skipped." % (
            count(len(tests), "test"), count(len(suites), "suite")))
    return status


if __name__ == "__main__":
    sys.exit(main())
