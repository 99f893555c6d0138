#!/usr/bin/env bash
# Times dorvask against bench/baseline.c, a minimal C program that does the
# same job without any format handling, on four whole-process cases, and
# measures peak memory.
#
#   bench/compare.sh            (RUNS=N for more or fewer timed pairs, default 11;
#                                DORVASK=path to time another build of dorvask)
#
# Each case runs a warm-up of both programs, then RUNS pairs in turn
# (baseline, dorvask, baseline, dorvask, ...), and reports the medians and
# their ratio. Inputs and outputs live in a temporary folder, removed at the
# end: under /dev/shm where it exists, so that the figures measure the two
# programs rather than the disk's write-back (BENCH_DIR=... to choose).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${RUNS:-11}

cd "$root"
cmake --preset release >/dev/null
cmake --build build/release --target dorvask make_inputs >/dev/null
dorvask=${DORVASK:-$root/build/release/dorvask}
make_inputs=$root/build/release/bench/make_inputs

if [[ -z ${BENCH_DIR:-} ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then BENCH_DIR=/dev/shm; else BENCH_DIR=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$BENCH_DIR/dorvask-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The yardstick is built the way the system builds its C programs.
${CC:-cc} -O2 -o "$work/baseline" bench/baseline.c
baseline=$work/baseline

echo "Making inputs in $work ..."
in=$work/in
mkdir -p "$in" "$work/b" "$work/d" "$in/batch" "$work/b/batch" "$work/d/batch"
"$make_inputs" palette "$in/palette.col"
"$make_inputs" raw 4096 4096 1 "$in/big.raw"
"$make_inputs" raw 320 200 64 "$in/frames.raw"
"$make_inputs" rle 4096 4096 "$in/big.rle"
"$make_inputs" img 320 200 2000 "$in/batch"
pal=$in/palette.col
rle_size=$(stat -c %s "$in/big.rle")

# name | baseline command | dorvask command | data block bytes | decoded output bytes
cases=(
  "raw 4096x4096|\"$baseline\" $pal $in/big.raw 4096 4096 1 $work/b/big.ppm|\"$dorvask\" -p $pal 4096 4096 16777216 0 1 $work/d/big.ppm $in/big.raw|16777216|0"
  "64 frames 320x200|\"$baseline\" $pal $in/frames.raw 320 200 64 $work/b/f00|\"$dorvask\" -p $pal 320 200 4096000 0 64 $work/d/f00 $in/frames.raw|4096000|0"
  "code 2 4096x4096|\"$baseline\" $pal $in/big.raw 4096 4096 1 $work/b/rle.ppm|\"$dorvask\" -p $pal 4096 4096 $rle_size 2 1 $work/d/rle.ppm $in/big.rle|$rle_size|16777216"
  "2000 IMG 320x200|for f in $in/batch/*.img; do \"$baseline\" $pal \$f 320 200 1 $work/b/batch/\${f##*/}.ppm 12; done|for f in $in/batch/*.img; do \"$dorvask\" -p $pal 0 0 0 1 1 $work/d/batch/\${f##*/}.ppm \$f; done|64000|0"
)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Wall time of one eval'd command in microseconds, without forking a timer.
time_us() {
  local start=$EPOCHREALTIME
  eval "$1" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo $(( ${end/./} - ${start/./} ))
}

# Peak resident set size in KiB of one command (the largest process of a loop).
peak_kib() {
  /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { print $2 + 0 }'
}

printf '\n%-20s %12s %12s %7s %12s %12s %12s\n' case "baseline ms" "dorvask ms" ratio "base KiB" "dorvask KiB" "limit KiB"
status=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name base_cmd dorv_cmd block_bytes output_bytes <<<"$entry"
  eval "$base_cmd" >/dev/null 2>&1
  eval "$dorv_cmd" >/dev/null 2>&1
  # Both programs must have written the same bytes.
  if ! diff -rq "$work/b" "$work/d" >/dev/null; then
    echo "$name: dorvask's output differs from the baseline's" >&2
    status=1
  fi
  base_times=() dorv_times=()
  for ((i = 0; i < runs; i++)); do
    base_times+=("$(time_us "$base_cmd")")
    dorv_times+=("$(time_us "$dorv_cmd")")
  done
  base_ms=$(printf '%s\n' "${base_times[@]}" | median | awk '{ printf "%.2f", $1 / 1000 }')
  dorv_ms=$(printf '%s\n' "${dorv_times[@]}" | median | awk '{ printf "%.2f", $1 / 1000 }')
  ratio=$(awk -v b="$base_ms" -v d="$dorv_ms" 'BEGIN { printf "%.3f", d / b }')
  # For the batch, one file of it: every process of the loop is alike.
  if [[ $name == 2000* ]]; then
    first=00000.img
    base_kib=$(peak_kib "\"$baseline\" $pal $in/batch/$first 320 200 1 $work/b/one.ppm 12")
    dorv_kib=$(peak_kib "\"$dorvask\" -p $pal 0 0 0 1 1 $work/d/one.ppm $in/batch/$first")
    rm -f "$work/b/one.ppm" "$work/d/one.ppm"
  else
    base_kib=$(peak_kib "$base_cmd")
    dorv_kib=$(peak_kib "$dorv_cmd")
  fi
  limit_kib=$(( (block_bytes + output_bytes) / 1024 + 4096 ))
  printf '%-20s %12s %12s %7s %12s %12s %12s\n' "$name" "$base_ms" "$dorv_ms" "$ratio" "$base_kib" "$dorv_kib" "$limit_kib"
  rm -rf "$work/b"/* "$work/d"/* && mkdir -p "$work/b/batch" "$work/d/batch"
done

if [[ ${HYPERFINE:-0} == 1 ]] && command -v hyperfine >/dev/null; then
  echo
  echo "hyperfine cross-check (each command's runs in a block rather than in turn):"
  for entry in "${cases[@]}"; do
    IFS='|' read -r name base_cmd dorv_cmd _ _ <<<"$entry"
    hyperfine --warmup 2 --runs "$runs" -n "baseline, $name" "$base_cmd" -n "dorvask, $name" "$dorv_cmd"
  done
fi
exit $status
