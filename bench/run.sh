#!/usr/bin/env bash
# Measures the converter against the floor of its own I/O pattern.
#
# On one generated input of each shape (bench/generate.py: "simple" and
# "long", 100 MB each unless -s says otherwise) it times, side by side with
# hyperfine:
#   vormakel   the converter
#   dd         dd bs=512: the same 512-byte reads and writes, and no work
#   cat        cat, with its own large blocks
#   python     bench/reference.py, the same job with Python's csv module
#   awk        bench/peer.awk, the same job as an awk program (mawk)
# and prints each one's time as a ratio to dd's, to cat's and to the faster
# of the two peers. The peers' outputs are compared byte for byte with the
# converter's first; a difference stops the run with an error. Then it measures the peak resident memory of
# each command, the converter's also on 10 MB and 1 GB inputs, counts the
# converter's instructions per input byte with callgrind on the 10 MB inputs,
# and runs the micro-benchmarks of the field reader on inputs in /dev/shm.
#
#   bench/run.sh [-d DIR] [-s MB] [-g MB] [-r RUNS] [-w WARMUP] [-o FILE]
#
#   -d DIR     where the scratch directory is made (default /var/tmp: on
#              disk, as a user's files are); it is removed at the end
#   -s MB      size of the timed inputs (default 100)
#   -g MB      size of the large input for the memory figure (default 1024;
#              0 leaves it out)
#   -r RUNS    timed runs per command (default 10), after -w warm-up runs
#              (default 2)
#   -o FILE    also write the result table (Markdown) to FILE
#
# The converter is built with the project's default build type in
# $BUILD_DIR (default /tmp/vormakel-bench-build), unless $VORMAKEL names a
# built binary; field_reader_bench is taken from the same build directory.
# Missing tools (hyperfine, valgrind, GNU time, mawk, Google Benchmark) are
# installed with apt-get.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
parent=/var/tmp
size_mb=100
large_mb=1024
runs=10
warmup=2
out_file=""
while getopts "d:s:g:r:w:o:h" option; do
  case $option in
    d) parent=$OPTARG ;;
    s) size_mb=$OPTARG ;;
    g) large_mb=$OPTARG ;;
    r) runs=$OPTARG ;;
    w) warmup=$OPTARG ;;
    o) out_file=$(realpath -m "$OPTARG") ;;
    *) sed -n '2,30s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done

stage() { printf '\n==== %s\n' "$*" >&2; }
fail() { printf 'run.sh: %s\n' "$*" >&2; exit 1; }

# --- tools ---------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v valgrind >/dev/null || missing+=(valgrind)
[ -x /usr/bin/time ] || missing+=(time)
command -v mawk >/dev/null || missing+=(mawk)
[ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
if [ ${#missing[@]} -gt 0 ]; then
  stage "installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" ||
    { $sudo apt-get update -q &&
      $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; }
fi
python=$(command -v python3) || fail "python3 is needed"

# --- the converter -------------------------------------------------------
build=${BUILD_DIR:-/tmp/vormakel-bench-build}
if [ -z "${VORMAKEL:-}" ]; then
  stage "building in $build"
  cmake -S "$top" -B "$build" -DVORMAKEL_BUILD_TESTS=OFF \
    -DVORMAKEL_BENCHMARK=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
  VORMAKEL=$build/vormakel
fi
vormakel=$(realpath "$VORMAKEL")
[ -x "$vormakel" ] || fail "no converter at $vormakel"
micro=$(dirname "$vormakel")/field_reader_bench

# --- scratch directories -------------------------------------------------
scratch=$(mktemp -d "$parent/vormakel-bench.XXXXXX")
shm=""
cleanup() {
  rm -rf "$scratch"
  [ -z "$shm" ] || rm -rf "$shm"
}
trap cleanup EXIT
results=$scratch/results
mkdir "$results"
cd "$scratch"

{
  # (sed stops at the first, itself: behind head it could die of SIGPIPE.)
  echo "cpu=$(sed -n '/^model name/{s/^model name[[:space:]]*: //p;q}' /proc/cpuinfo)"
  echo "cores=$(nproc)"
  echo "kernel=$(uname -sr)"
  echo "memory=$(awk '/^MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo)"
  echo "scratch_fs=$(df -T "$scratch" | awk 'NR == 2 {print $2}') ($parent)"
  echo "converter=$vormakel"
  echo "sources=$(cd "$top" && cat converter/*.cc converter/*.h platform/file_system-posix.cc |
    sha256sum | cut -c1-12)"
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "size_mb=$size_mb"
  echo "runs=$runs"
  echo "warmup=$warmup"
} >"$results/machine.txt"

generate() { "$python" "$here/generate.py" "$1" "$2" -o "$3"; }

# Runs the converter as a user does, on names in capitals in the current
# directory, into a fresh OutFile (it appends to an existing one).
convert() {
  rm -f "$2"
  "$vormakel" "$1" "$2" >/dev/null || fail "the converter failed on $1 (status $?)"
}

# Peak resident set in KB of one run of a command, its outputs removed first.
peak_rss() {
  rm -f OUT.TXT DD.OUT CAT.OUT REF.OUT AWK.OUT
  /usr/bin/time -f %M -o "$results/rss.tmp" "$@" >/dev/null
  cat "$results/rss.tmp"
}

printf 'command\tshape\tmegabytes\tkilobytes\n' >"$results/rss.tsv"

# --- timing on the large inputs -----------------------------------------
for shape in simple long; do
  in=${shape^^}.CSV
  stage "$shape: generating $size_mb MB"
  generate "$shape" "$size_mb" "$in"

  stage "$shape: the peers against the converter, byte for byte"
  convert "$in" OUT.TXT
  "$python" "$here/reference.py" "$in" REF.OUT
  if ! cmp OUT.TXT REF.OUT >&2; then
    fail "bench/reference.py and the converter differ on $shape input"
  fi
  mawk -f "$here/peer.awk" "$in" >AWK.OUT
  if ! cmp OUT.TXT AWK.OUT >&2; then
    fail "bench/peer.awk and the converter differ on $shape input"
  fi
  [ -s OUT.TXT ] || fail "the converter wrote nothing for $shape input"

  stage "$shape: timing"
  hyperfine --warmup "$warmup" --runs "$runs" --style basic \
    --prepare 'rm -f OUT.TXT DD.OUT CAT.OUT REF.OUT AWK.OUT' \
    --export-json "$results/time-$shape.json" \
    -n vormakel "$vormakel $in OUT.TXT" \
    -n dd "dd if=$in of=DD.OUT bs=512 status=none" \
    -n cat "cat $in > CAT.OUT" \
    -n python "$python $here/reference.py $in REF.OUT" \
    -n awk "mawk -f $here/peer.awk $in > AWK.OUT" >&2

  stage "$shape: peak memory"
  rss() { printf '%s\t%s\t%s\t%s\n' "$1" "$shape" "$size_mb" "$2" >>"$results/rss.tsv"; }
  rss vormakel "$(peak_rss "$vormakel" "$in" OUT.TXT)"
  rss dd "$(peak_rss dd if="$in" of=DD.OUT bs=512 status=none)"
  rss cat "$(peak_rss sh -c "exec cat $in > CAT.OUT")"
  rss python "$(peak_rss "$python" "$here/reference.py" "$in" REF.OUT)"
  rss awk "$(peak_rss sh -c "exec mawk -f $here/peer.awk $in > AWK.OUT")"
  rm -f "$in" OUT.TXT DD.OUT CAT.OUT REF.OUT AWK.OUT
done

# --- memory and instructions on small and large inputs -------------------
printf 'shape\tbytes\tinstructions\n' >"$results/instructions.tsv"
for shape in simple long; do
  small=${shape^^}10.CSV
  stage "$shape: 10 MB: peak memory and instructions"
  generate "$shape" 10 "$small"
  printf 'vormakel\t%s\t10\t%s\n' "$shape" \
    "$(peak_rss "$vormakel" "$small" OUT.TXT)" >>"$results/rss.tsv"
  rm -f OUT.TXT
  valgrind --tool=callgrind --callgrind-out-file="$results/callgrind-$shape.out" \
    "$vormakel" "$small" OUT.TXT >/dev/null 2>"$results/callgrind-$shape.log" ||
    fail "callgrind failed; see the log"
  printf '%s\t%s\t%s\n' "$shape" "$(stat -c %s "$small")" \
    "$(sed -n 's/^summary: //p' "$results/callgrind-$shape.out")" \
    >>"$results/instructions.tsv"
  # The table of functions by self cost, without the source annotation.
  # (sed reads to the end, where head would stop the pipe early and, with
  # pipefail, the script with it.)
  callgrind_annotate --auto=no "$results/callgrind-$shape.out" 2>/dev/null |
    awk '/file:function/ {table = 1; next} table && /^ *[0-9,]+ \(/ {print}' |
    sed -n '1,12p' >"$results/profile-$shape.txt"
  rm -f "$small" OUT.TXT

  if [ "$large_mb" != 0 ]; then
    large=${shape^^}-LARGE.CSV
    stage "$shape: $large_mb MB: peak memory"
    generate "$shape" "$large_mb" "$large"
    printf 'vormakel\t%s\t%s\t%s\n' "$shape" "$large_mb" \
      "$(peak_rss "$vormakel" "$large" OUT.TXT)" >>"$results/rss.tsv"
    rm -f "$large" OUT.TXT
  fi
done

# --- micro-benchmarks in memory -----------------------------------------
if [ -x "$micro" ]; then
  shm=$(mktemp -d /dev/shm/vormakel-bench.XXXXXX)
  stage "micro-benchmarks on 8 MB inputs in $shm"
  generate simple 8 "$shm/SIMPLE.CSV"
  generate long 8 "$shm/LONG.CSV"
  "$micro" --benchmark_out="$results/micro.json" --benchmark_out_format=json \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    "$shm" >&2
else
  stage "no field_reader_bench beside the converter (Google Benchmark missing?)"
fi

# --- the table -----------------------------------------------------------
stage "results"
"$python" "$here/report.py" "$results" | tee ${out_file:+"$out_file"}
