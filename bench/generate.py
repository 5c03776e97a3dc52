#!/usr/bin/env python3
"""Writes a benchmark input for the converter: records of three fields.

Two shapes:

  simple  short records: a name (plain, with leading spaces, or quoted with a
          comma inside), an address in double quotes with commas inside, a
          number; some second and third fields are empty; CR LF line ends.
  long    records of three quoted fields of 2 to 4 KB each, holding commas
          and CR LF line ends inside the quotes.

The output is the same for the same shape, size and seed. It holds no NUL, no
end mark (0x1A), no tab, no lone LF, no doubled quote and no text behind a
closing quote, and no first field is blank, so the converter copies every
record and bench/reference.py gives the same bytes. The file ends right after
the first complete record that brings it to the size asked for.

    generate.py simple 100 -o SIMPLE.CSV
"""

import argparse
import random
import sys

MIB = 1 << 20

FIRST_NAMES = [
    "Ann", "Brian", "Carla", "Dieter", "Eva", "Frank", "Greta", "Hugo", "Ines",
    "Jonas", "Karin", "Lars", "Maria", "Nils", "Olga", "Paul", "Rosa", "Sven",
    "Tanja", "Uwe", "Vera", "Walter", "Yvonne", "Zora",
]
LAST_NAMES = [
    "Albrecht", "Becker", "Conrad", "Dreyer", "Engel", "Fischer", "Gruber",
    "Hoffmann", "Jansen", "Keller", "Lorenz", "Meyer", "Neumann", "Otto",
    "Peters", "Richter", "Schmidt", "Thiele", "Vogel", "Wagner", "Ziegler",
]
STREETS = [
    "High Street", "Mill Lane", "Station Road", "Church Walk", "Bridge Row",
    "Market Square", "Park Avenue", "Old Quay", "Kings Way", "Orchard Close",
]
TOWNS = [
    "Leeds", "Bremen", "Graz", "Utrecht", "Lyon", "Basel", "Turku", "Porto",
    "Aarhus", "Krakow", "Gent", "Bergen",
]
WORDS = (
    "the of and to in is was for on that with as by at from his her it an "
    "which be or are this had not but have were all they one there been "
    "record field value line text file block buffer comma quote number "
    "address street order invoice amount total balance remark note"
).split()

# Distinct records (simple) or fields (long) drawn from, so that a large
# file is made quickly and still varies from record to record.
SIMPLE_POOL = 50_000
LONG_POOL = 3_000


def simple_name(rng):
    first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
    kind = rng.random()
    if kind < 0.25:
        return '"%s, %s"' % (last, first)
    if kind < 0.45:
        return " " * rng.randint(1, 3) + "%s %s" % (first, last)
    return "%s %s" % (first, last)


def simple_address(rng):
    if rng.random() < 0.1:
        return ""
    text = '"%d %s, %s, %05d"' % (
        rng.randint(1, 250), rng.choice(STREETS), rng.choice(TOWNS),
        rng.randint(1000, 99999))
    return " " * rng.randint(0, 2) + text


def simple_number(rng):
    kind = rng.random()
    if kind < 0.1:
        return ""
    if kind < 0.4:
        text = "%d.%02d" % (rng.randint(0, 99999), rng.randint(0, 99))
    else:
        text = str(rng.randint(0, 9_999_999))
    return " " * rng.randint(0, 2) + text


def simple_pool(rng):
    return [
        ("%s,%s,%s\r\n" % (simple_name(rng), simple_address(rng),
                           simple_number(rng))).encode("ascii")
        for _ in range(SIMPLE_POOL)
    ]


def long_field(rng):
    """A quoted field of 2 to 4 KB, quotes included, starting with a letter."""
    size = rng.randint(2048, 4096)
    parts = [rng.choice(FIRST_NAMES)]
    length = len(parts[0]) + 2
    while length < size:
        roll = rng.random()
        if roll < 0.08:
            piece = ",\r\n"
        elif roll < 0.2:
            piece = ", "
        else:
            piece = " " + rng.choice(WORDS)
        parts.append(piece)
        length += len(piece)
    return ('"' + "".join(parts)[: size - 2] + '"').encode("ascii")


def long_pool(rng):
    return [long_field(rng) for _ in range(LONG_POOL)]


def long_records(rng, pool, count):
    records = []
    for _ in range(count):
        a, b, c = rng.choices(pool, k=3)
        records.append(a + b"," + b + b"," + c + b"\r\n")
    return records


def generate(shape, size, seed, out):
    """Writes records until `size` bytes are reached; returns the byte count."""
    rng = random.Random(seed)
    if shape == "simple":
        pool = simple_pool(rng)
        batch = lambda count: rng.choices(pool, k=count)
    else:
        pool = long_pool(rng)
        batch = lambda count: long_records(rng, pool, count)
    written = 0
    while written < size:
        records = batch(4096 if shape == "simple" else 64)
        chunk = b"".join(records)
        if written + len(chunk) >= size:
            # The last batch: only as many records as reach the size.
            kept = []
            for record in records:
                kept.append(record)
                written += len(record)
                if written >= size:
                    break
            out.write(b"".join(kept))
            break
        out.write(chunk)
        written += len(chunk)
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("shape", choices=["simple", "long"])
    parser.add_argument("megabytes", type=float,
                        help="size in MB of 2**20 bytes (at least)")
    parser.add_argument("-o", "--output", help="file to write (standard "
                        "output when missing)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    size = int(args.megabytes * MIB)
    if args.output:
        with open(args.output, "wb") as out:
            generate(args.shape, size, args.seed, out)
    else:
        generate(args.shape, size, args.seed, sys.stdout.buffer)


if __name__ == "__main__":
    main()
