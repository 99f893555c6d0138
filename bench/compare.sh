#!/usr/bin/env bash
# Times dorvask against bench/baseline.c, a minimal C program that does the
# same job without any format handling, on four whole-process cases, and
# measures peak memory.
#
#   bench/compare.sh            (RUNS=N for more or fewer timed pairs, default 11;
#                                DORVASK=path to time another build of dorvask;
#                                AGAINST=path to time that build of dorvask in
#                                the baseline's place, on the same commands)
#
# Each case runs a warm-up of both programs, then RUNS pairs in turn
# (baseline, dorvask, baseline, dorvask, ...), and reports the medians and
# their ratio. Inputs and outputs live in a temporary folder, removed at the
# end: under /dev/shm where it exists, so that the figures measure the two
# programs rather than the disk's write-back (BENCH_DIR=... to choose).
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup compare
runs=${RUNS:-11}
make_inputs=$tools/make_inputs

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
# In the dorvask commands @D@ stands for the program and @OUT@ for its output folder.
cases=(
  "raw 4096x4096|\"$baseline\" $pal $in/big.raw 4096 4096 1 $work/b/big.ppm|@D@ -p $pal 4096 4096 16777216 0 1 @OUT@/big.ppm $in/big.raw|16777216|0"
  "64 frames 320x200|\"$baseline\" $pal $in/frames.raw 320 200 64 $work/b/f00|@D@ -p $pal 320 200 4096000 0 64 @OUT@/f00 $in/frames.raw|4096000|0"
  "code 2 4096x4096|\"$baseline\" $pal $in/big.raw 4096 4096 1 $work/b/rle.ppm|@D@ -p $pal 4096 4096 $rle_size 2 1 @OUT@/rle.ppm $in/big.rle|$rle_size|16777216"
  "2000 IMG 320x200|for f in $in/batch/*.img; do \"$baseline\" $pal \$f 320 200 1 $work/b/batch/\${f##*/}.ppm 12; done|for f in $in/batch/*.img; do @D@ -p $pal 0 0 0 1 1 @OUT@/batch/\${f##*/}.ppm \$f; done|64000|0"
)
against=${AGAINST:-}
base_name=baseline
if [[ -n $against ]]; then base_name=against; fi

# Sets name, base_cmd, dorv_cmd, block_bytes and output_bytes from one entry.
unpack_case() {
  local dorv_template
  IFS='|' read -r name base_cmd dorv_template block_bytes output_bytes <<<"$1"
  dorv_cmd=${dorv_template//@D@/\"$dorvask\"}
  dorv_cmd=${dorv_cmd//@OUT@/$work/d}
  if [[ -n $against ]]; then
    base_cmd=${dorv_template//@D@/\"$against\"}
    base_cmd=${base_cmd//@OUT@/$work/b}
  fi
}

echo "load average at the start: $(load_now)"
printf '\n%-20s %12s %12s %7s %12s %12s %12s\n' case "$base_name ms" "dorvask ms" ratio "base KiB" "dorvask KiB" "limit KiB"
status=0
for entry in "${cases[@]}"; do
  unpack_case "$entry"
  eval "$base_cmd" >/dev/null 2>&1
  eval "$dorv_cmd" >/dev/null 2>&1
  # Both programs must have written the same bytes.
  if ! diff -rq "$work/b" "$work/d" >/dev/null; then
    echo "$name: dorvask's output differs from the $base_name's" >&2
    status=1
  fi
  base_times=() dorv_times=()
  for ((i = 0; i < runs; i++)); do
    base_times+=("$(time_us "$base_cmd")")
    dorv_times+=("$(time_us "$dorv_cmd")")
  done
  base_ms=$(printf '%s\n' "${base_times[@]}" | median | us_to_ms)
  dorv_ms=$(printf '%s\n' "${dorv_times[@]}" | median | us_to_ms)
  ratio=$(awk -v b="$base_ms" -v d="$dorv_ms" 'BEGIN { printf "%.3f", d / b }')
  # For the batch, one file of it: every process of the loop is alike.
  if [[ $name == 2000* ]]; then
    first=00000.img
    if [[ -n $against ]]; then
      base_kib=$(peak_kib "\"$against\" -p $pal 0 0 0 1 1 $work/b/one.ppm $in/batch/$first")
    else
      base_kib=$(peak_kib "\"$baseline\" $pal $in/batch/$first 320 200 1 $work/b/one.ppm 12")
    fi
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
    unpack_case "$entry"
    hyperfine --warmup 2 --runs "$runs" -n "$base_name, $name" "$base_cmd" -n "dorvask, $name" "$dorv_cmd"
  done
fi
exit $status
