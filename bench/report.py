#!/usr/bin/env python3
"""Prints the results that bench/run.sh gathered as one Markdown table set.

    report.py RESULTS_DIR

The targets are shown beside the figures; a missed target is reported, not
failed: these are measurements, not tests.
"""

import csv
import json
import os
import sys

COMMANDS = ["vormakel", "dd", "cat", "python", "awk"]
PEERS = ["python", "awk"]  # programs that do the converter's job
SHAPES = ["simple", "long"]
# The converter's wall time as a multiple of dd's, of cat's, and of the
# faster peer's (None: no target).
DD_TARGETS = {"simple": 0.5, "long": 0.3}
CAT_TARGETS = {"simple": 2.0, "long": 1.10}
PEER_TARGETS = {"simple": None, "long": 0.75}
INSTRUCTION_TARGETS = {"simple": 3.0, "long": 1.5}
RSS_TARGET_KB = 4096


def read_machine(results):
    machine = {}
    with open(os.path.join(results, "machine.txt")) as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition("=")
            machine[key] = value
    return machine


def read_tsv(path):
    with open(path, newline="") as source:
        return list(csv.DictReader(source, delimiter="\t"))


def verdict(ok):
    return "met" if ok else "**missed**"


def timing(results, machine, out):
    means = {}
    for shape in SHAPES:
        with open(os.path.join(results, "time-%s.json" % shape)) as source:
            for entry in json.load(source)["results"]:
                means[entry["command"], shape] = entry
    best = {shape: min(PEERS, key=lambda peer: means[peer, shape]["median"])
            for shape in SHAPES}
    out.append("Wall time on %s MB of each shape (median and standard "
               "deviation of %s runs after %s warm-up runs); the ratios are "
               "of the medians, to `dd bs=512`, to `cat` and to the faster "
               "peer (%s):" % (
                   machine["size_mb"], machine["runs"], machine["warmup"],
                   ", ".join("%s: %s" % (shape, best[shape])
                             for shape in SHAPES)))
    out.append("")
    header = ["command"]
    for shape in SHAPES:
        header += ["%s: s" % shape, "x dd", "x cat", "x peer"]
    out.append("| " + " | ".join(header) + " |")
    out.append("|---|" + "---:|" * (len(header) - 1))
    for command in COMMANDS:
        cells = [command]
        for shape in SHAPES:
            median = means[command, shape]["median"]
            cells.append("%.3f ± %.3f" % (median,
                                          means[command, shape]["stddev"]
                                          or 0))
            for base in ("dd", "cat", best[shape]):
                cells.append("%.2f" % (median / means[base, shape]["median"]))
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    for shape in SHAPES:
        median = means["vormakel", shape]["median"]
        to_dd = median / means["dd", shape]["median"]
        to_cat = median / means["cat", shape]["median"]
        to_peer = median / means[best[shape], shape]["median"]
        line = "- %s: converter at %.2f x dd (target <= %g: %s), %.2f x cat " \
            "(target <= %g: %s), %.2f x %s" % (
                shape, to_dd, DD_TARGETS[shape],
                verdict(to_dd <= DD_TARGETS[shape]), to_cat,
                CAT_TARGETS[shape], verdict(to_cat <= CAT_TARGETS[shape]),
                to_peer, best[shape])
        if PEER_TARGETS[shape] is not None:
            line += " (target <= %g: %s)" % (
                PEER_TARGETS[shape], verdict(to_peer <= PEER_TARGETS[shape]))
        line += "; mean user %.3f s, system %.3f s" % (
            means["vormakel", shape]["user"],
            means["vormakel", shape]["system"])
        out.append(line)
    out.append("")


def memory(results, machine, out):
    rows = read_tsv(os.path.join(results, "rss.tsv"))
    out.append("Peak resident set (maximum RSS, KB):")
    out.append("")
    out.append("| command | input | simple | long |")
    out.append("|---|---|---:|---:|")
    table = {}
    for row in rows:
        table[row["command"], row["megabytes"], row["shape"]] = \
            int(row["kilobytes"])
    keys = []
    for row in rows:
        key = (row["command"], row["megabytes"])
        if key not in keys:
            keys.append(key)
    for command, megabytes in keys:
        cells = [command, "%s MB" % megabytes]
        for shape in SHAPES:
            value = table.get((command, megabytes, shape))
            cells.append("" if value is None else str(value))
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    converter = [value for (command, _, _), value in table.items()
                 if command == "vormakel"]
    spread = max(converter) - min(converter)
    out.append("- converter: %d to %d KB over every input size (target <= %d "
               "KB and the same for 10 MB and 1 GB: %s)" % (
                   min(converter), max(converter), RSS_TARGET_KB,
                   verdict(max(converter) <= RSS_TARGET_KB and spread <= 256)))
    out.append("")


def short_function(where):
    """file.cc:name from callgrind's "/dir/file.cc:name(args) [binary]"."""
    where = where.strip().split(" [")[0]
    where = where.replace("(anonymous namespace)", "{anonymous}")
    where = where.replace("[abi:cxx11]", "")
    source, _, function = where.partition(":")
    return "%s:%s" % (os.path.basename(source), function.split("(")[0])


def instructions(results, out):
    rows = read_tsv(os.path.join(results, "instructions.tsv"))
    out.append("Instructions per input byte (callgrind, user space, the whole "
               "run on 10 MB):")
    out.append("")
    out.append("| shape | input bytes | instructions | per byte | target |")
    out.append("|---|---:|---:|---:|---|")
    for row in rows:
        shape = row["shape"]
        per_byte = int(row["instructions"]) / int(row["bytes"])
        target = INSTRUCTION_TARGETS[shape]
        out.append("| %s | %s | %s | %.1f | <= %g: %s |" % (
            shape, row["bytes"], row["instructions"], per_byte, target,
            verdict(per_byte <= target)))
    out.append("")
    for shape in SHAPES:
        path = os.path.join(results, "profile-%s.txt" % shape)
        if not os.path.exists(path):
            continue
        out.append("Where the instructions go, %s (self cost by function):"
                   % shape)
        out.append("")
        out.append("```")
        with open(path) as profile:
            for line in profile:
                # Keep the count, the share and the function, not the paths
                # of the build machine.
                count, _, rest = line.strip().partition(" (")
                share, _, where = rest.partition(")")
                out.append("%13s %7s  %s" % (count, share.strip(),
                                             short_function(where)))
        out.append("```")
        out.append("")


def micro(results, out):
    path = os.path.join(results, "micro.json")
    if not os.path.exists(path):
        return
    with open(path) as source:
        benchmarks = json.load(source)["benchmarks"]
    out.append("Micro-benchmarks (field_reader_bench, 8 MB inputs in "
               "/dev/shm, median of 3 repetitions):")
    out.append("")
    out.append("| benchmark | time per pass, ms | MB/s |")
    out.append("|---|---:|---:|")
    for entry in benchmarks:
        if entry.get("aggregate_name") != "median":
            continue
        out.append("| %s | %.1f | %.0f |" % (
            entry["run_name"], entry["real_time"],
            entry["bytes_per_second"] / (1 << 20)))
    out.append("")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py RESULTS_DIR")
    results = sys.argv[1]
    machine = read_machine(results)
    out = [
        "Run of %s on %s, %s cores, %s, %s memory; scratch on %s; "
        "converter sources %s." % (
            machine["date"], machine["cpu"], machine["cores"],
            machine["kernel"], machine["memory"], machine["scratch_fs"],
            machine["sources"]),
        "",
    ]
    timing(results, machine, out)
    memory(results, machine, out)
    instructions(results, out)
    micro(results, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
