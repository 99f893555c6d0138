# Shared by the whole-process benchmarks (compare.sh, against_cat.sh):
# builds dorvask and the input generator, makes the work folder, and times
# commands. Source it from bash after `set -euo pipefail`.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${RUNS:-11}

cd "$root"
cmake --preset release >/dev/null
cmake --build build/release --target dorvask make_inputs >/dev/null
dorvask=${DORVASK:-$root/build/release/dorvask}
make_inputs=$root/build/release/bench/make_inputs

# Memory-backed by default, so that the figures measure the programs rather
# than the disk's write-back.
if [[ -z ${BENCH_DIR:-} ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then BENCH_DIR=/dev/shm; else BENCH_DIR=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$BENCH_DIR/dorvask-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The yardstick is built the way the system builds its C programs.
${CC:-cc} -O2 -o "$work/baseline" bench/baseline.c
baseline=$work/baseline

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Wall time of one eval'd command in microseconds, without forking a timer.
time_us() {
  local start=$EPOCHREALTIME
  eval "$1" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo $((${end/./} - ${start/./}))
}

# The median of a list of microsecond times, in milliseconds.
median_ms() { printf '%s\n' "$@" | median | awk '{ printf "%.2f", $1 / 1000 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Peak resident set size in KiB of one command (the largest process of a loop).
peak_kib() {
  /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { print $2 + 0 }'
}
