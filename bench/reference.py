#!/usr/bin/env python3
"""The converter's job done with Python's csv module, to compare speed with.

    reference.py InFile OutFile

Writes every field of InFile as one line ending CR LF, three fields to a
record, and stops at a record whose first field is blank. It gives the
converter's bytes for the inputs bench/generate.py writes (no NUL, no end
mark, no tab, no lone LF, no doubled quote, no text behind a closing quote);
a line that is not a record of three fields stops it with an error, so that a
difference shows at once instead of as a slower or faster run. OutFile is
written afresh.
"""

import csv
import sys


def convert(in_path, out_path):
    # Latin-1 maps every byte to one character and back, so no byte changes.
    with open(in_path, newline="", encoding="latin-1") as source, \
            open(out_path, "w", newline="", encoding="latin-1",
                 buffering=1 << 16) as target:
        reader = csv.reader(source, skipinitialspace=True)
        for row in reader:
            if len(row) != 3:
                sys.exit("reference.py: line %d holds %d fields, not 3"
                         % (reader.line_num, len(row)))
            if not row[0].strip(" "):
                break
            target.write("%s\r\n%s\r\n%s\r\n" % tuple(row))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: reference.py InFile OutFile")
    convert(sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    main()
