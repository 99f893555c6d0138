#!/usr/bin/env bash
# Times dorvask converting one large frame against `cat` copying the finished
# PPM file to the same place, the floor for any converter that writes that
# file: 4096 x 4096 and 8192 x 8192, stored indices and code 2.
#
#   bench/against_cat.sh        (RUNS=N timed pairs, default 11; DORVASK=path
#                                to time another build; BENCH_DIR=folder)
#
# The finished file is made by bench/baseline.c from the raw indices, and
# dorvask's output must match it byte for byte. Each case runs a warm-up of
# both, then RUNS pairs in turn (cat, dorvask, cat, ...); the output is
# removed before every timed run, outside the timing, so that neither
# program pays for freeing the previous file. Peak memory is dorvask's
# maximum resident set size; the limit is the data block plus the decoded
# indices plus 4 MiB.
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup against-cat
runs=${RUNS:-11}
make_inputs=$tools/make_inputs

# The finished file is written by the yardstick, built the way the system
# builds its C programs.
${CC:-cc} -O2 -o "$work/baseline" bench/baseline.c
baseline=$work/baseline

echo "Making inputs in $work ..."
echo "load average at the start: $(load_now)"
pal=$work/palette.col
out=$work/out.ppm
"$make_inputs" palette "$pal"

printf '\n%-20s %10s %12s %7s %12s %12s\n' case "cat ms" "dorvask ms" ratio "peak KiB" "limit KiB"
status=0
for side in 4096 8192; do
  pixels=$((side * side))
  "$make_inputs" raw $side $side 1 "$work/$side.raw"
  "$make_inputs" rle $side $side "$work/$side.rle"
  "$baseline" "$pal" "$work/$side.raw" $side $side 1 "$work/$side.ppm"
  rle_size=$(stat -c %s "$work/$side.rle")
  # name | dorvask command | data block bytes | decoded indices bytes
  cases=(
    "stored ${side}x$side|\"$dorvask\" -p $pal $side $side $pixels 0 1 $out $work/$side.raw|$pixels|0"
    "code 2 ${side}x$side|\"$dorvask\" -p $pal $side $side $rle_size 2 1 $out $work/$side.rle|$rle_size|$pixels"
  )
  cat_cmd="cat $work/$side.ppm >$out"
  for entry in "${cases[@]}"; do
    IFS='|' read -r name dorv_cmd block_bytes output_bytes <<<"$entry"
    rm -f "$out"
    eval "$dorv_cmd" >/dev/null 2>&1 || true
    if ! cmp -s "$out" "$work/$side.ppm"; then
      echo "$name: dorvask's output differs from the finished file" >&2
      status=1
    fi
    rm -f "$out"
    eval "$cat_cmd"
    cat_times=() dorv_times=()
    for ((i = 0; i < runs; i++)); do
      rm -f "$out"
      cat_times+=("$(time_us "$cat_cmd")")
      rm -f "$out"
      dorv_times+=("$(time_us "$dorv_cmd")")
    done
    cat_ms=$(printf '%s\n' "${cat_times[@]}" | median | us_to_ms)
    dorv_ms=$(printf '%s\n' "${dorv_times[@]}" | median | us_to_ms)
    rm -f "$out"
    dorv_kib=$(peak_kib "$dorv_cmd")
    limit_kib=$(((block_bytes + output_bytes) / 1024 + 4096))
    ratio=$(awk -v c="$cat_ms" -v d="$dorv_ms" 'BEGIN { printf "%.3f", d / c }')
    printf '%-20s %10s %12s %7s %12s %12s\n' "$name" "$cat_ms" "$dorv_ms" "$ratio" "$dorv_kib" "$limit_kib"
    rm -f "$out"
  done
  rm -f "$work/$side".*
done
exit $status
