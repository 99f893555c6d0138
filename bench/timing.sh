# shellcheck shell=bash
# Helpers the bench scripts share; sourced, not run.
#
# bench_setup NAME   builds the Release targets the scripts need, sets
#                    `root`, `dorvask` (DORVASK=path for another build),
#                    `tools` (the bench programs' folder) and `work`, a fresh
#                    temporary folder removed on exit: under /dev/shm where it
#                    exists, so that the figures measure the programs rather
#                    than the disk's write-back (BENCH_DIR=... to choose).

# shellcheck disable=SC2034  # the variables are for the scripts that source this
bench_setup() {
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cd "$root" || exit
  cmake --preset release >/dev/null
  cmake --build build/release --target dorvask make_inputs "${@:2}" >/dev/null
  dorvask=${DORVASK:-$root/build/release/dorvask}
  tools=$root/build/release/bench
  if [[ -z ${BENCH_DIR:-} ]]; then
    if [[ -d /dev/shm && -w /dev/shm ]]; then BENCH_DIR=/dev/shm; else BENCH_DIR=${TMPDIR:-/tmp}; fi
  fi
  work=$(mktemp -d "$BENCH_DIR/dorvask-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# The median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Wall time of one eval'd command in microseconds, without forking a timer.
time_us() {
  local start=$EPOCHREALTIME
  eval "$1" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo $((${end/./} - ${start/./}))
}

# Peak resident set size in KiB of one command (the largest process of a loop).
peak_kib() {
  /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { print $2 + 0 }'
}

# Microseconds to milliseconds with two decimals.
us_to_ms() { awk '{ printf "%.2f", $1 / 1000 }'; }

# Load average over the last minute, for the record.
load_now() { cut -d' ' -f1 /proc/loadavg; }
