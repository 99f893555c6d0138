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

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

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
  base_ms=$(median_ms "${base_times[@]}")
  dorv_ms=$(median_ms "${dorv_times[@]}")
  ratio=$(ratio "$dorv_ms" "$base_ms")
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
