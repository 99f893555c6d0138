#!/usr/bin/env bash
# An animation and a sprite sheet of 64 frames of 320 x 200 against the 64
# separate PNG files of the same image, each run writing its files afresh:
#
#   bench/pictures.sh [RUNS]
#
# Needs hyperfine (Debian package hyperfine). The image is a raw block of
# 64 "art" frames, converted with the seven-argument form; figures in
# bench/RESULTS.md.
set -euo pipefail
# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup pictures
runs=${1:-30}

"$tools/make_inputs" palette "$work/palette.col" art
"$tools/make_inputs" raw 320 200 64 "$work/walk.raw" art
size=$((320 * 200 * 64))
args="-p $work/palette.col 320 200 $size 0 64"
mkdir -p "$work/frames"

hyperfine --warmup 3 --runs "$runs" --export-markdown "$work/table.md" --export-json "$work/times.json" \
  -n "64 PNG files" "$dorvask --format=png --pattern $args $work/frames/walk%02d.png $work/walk.raw" \
  -n "APNG" "$dorvask --format=apng $args $work/walk.png $work/walk.raw" \
  -n "sheet" "$dorvask --sheet $args $work/sheet.png $work/walk.raw" \
  -n "APNG, --scale=2" "$dorvask --format=apng --scale=2 $args $work/walk2.png $work/walk.raw" \
  -n "64 PNG files, --scale=2" "$dorvask --format=png --scale=2 --pattern $args $work/frames/big%02d.png $work/walk.raw"
cat "$work/table.md"
# Medians, and each against the 64 PNG files: the machine may be shared, and
# a median is steadier than a mean.
python3 - "$work/times.json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
base = statistics.median(results[0]["times"])
print("| Command | Median [ms] | Against the 64 PNG files |")
print("|:---|---:|---:|")
for result in results:
    median = statistics.median(result["times"])
    print(f"| {result['command']} | {median * 1000:.1f} | {median / base:.2f} |")
PY
