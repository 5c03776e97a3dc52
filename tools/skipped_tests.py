#!/usr/bin/env python3
"""Lists every test case that a CTest run skipped, with the reason given.

    tools/skipped_tests.py BUILD_DIR

Reads the log of the last run, BUILD_DIR/Testing/Temporary/LastTest.log,
which holds the whole output of every test, and finds there
- GoogleTest cases ended by GTEST_SKIP(), with the message after "Skipped";
- Python unittest cases, subtests and modules reported (by -v) as
  "... skipped 'reason'";
- any other test that CTest marked as skipped by its skip expression, with
  the last line it printed as the reason.
Prints one line for each, or that nothing was skipped. Exits 0."""
import ast
import os
import re
import sys

TEST_START = re.compile(r"^\d+/\d+ Test: (?P<test>.+)$")
OUTPUT_END = "<end of output>"
SKIPPED_BY_CTEST = "Skip regular expression found in output."

GTEST_RUN = re.compile(r"^\[ RUN      \] (?P<case>\S+)$")
GTEST_SKIP_LINE = re.compile(r"^.*:\d+: Skipped$")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (?P<case>\S+) \(\d+ ms\)$")

UNITTEST_CASE = re.compile(r"^\s*(?P<case>\S.*?) \.\.\. ?(?P<rest>.*)$")
UNITTEST_SKIPPED = re.compile(r"^skipped (?P<reason>'.*'|\".*\")$")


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


def skips_in_log(path):
    """The (test, case, reason) triples of the whole log."""
    found = []
    test, output, in_output = None, [], False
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
                skips = skips_in_output(output[1:])  # after the dashes
                found.extend((test, case, reason) for case, reason in skips)
            elif in_output:
                output.append(line)
            elif test and line.startswith(SKIPPED_BY_CTEST):
                if not any(t == test for t, _, _ in found):
                    said = [text for text in output if text.strip()]
                    reason = said[-1].lstrip("- ") if said else ""
                    found.append((test, None, reason or "no reason given"))
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = os.path.join(sys.argv[1], "Testing", "Temporary", "LastTest.log")
    if not os.path.exists(path):
        print("No test log in %s" % sys.argv[1])
        return
    found = skips_in_log(path)
    if not found:
        print("Skipped test cases: none")
        return
    print("Skipped test cases (%d):" % len(found))
    for test, case, reason in found:
        name = test if case in (None, test) else "%s: %s" % (test, case)
        print("  %s\n      %s" % (name, reason.replace("\n", "\n      ")))


if __name__ == "__main__":
    main()
