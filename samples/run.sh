#!/usr/bin/env bash
# Generates the sample images and converts each one to PPM files and to PNG
# files.
#   usage: samples/run.sh MAKE_SAMPLES DORVASK OUTDIR
# The inputs go to OUTDIR/input, the converted files to OUTDIR. The converter
# numbers its frames through the last two characters of the output name, so
# each sample is converted as NAME-00 (NAME-01, ...) and the files are then
# given the .ppm extension; the PNG files are named through a pattern,
# NAME-00.png, NAME-01.png, ...
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 MAKE_SAMPLES DORVASK OUTDIR" >&2
  exit 2
fi
make_samples=$1
dorvask=$2
outdir=$3
root=$(cd "$(dirname "$0")/.." && pwd)

# Paths below the source folder are printed relative to it.
shown() { local path=$1; echo "${path#"$root"/}"; }

input=$outdir/input
mkdir -p "$input"
"$make_samples" "$input"

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

converted=0
while read -r name files width height size compression frames file; do
  base=$outdir/$name-
  # Compressed blocks are never width x height bytes, so the converter warns
  # about their size; its messages are shown only when it fails.
  status=0
  "$dorvask" -p "$input/palette.col" "$width" "$height" "$size" "$compression" "$frames" \
    "${base}00" "$input/$file" 2>"$errors" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "dorvask failed on $(shown "$input/$file") (exit status $status):" >&2
    cat "$errors" >&2
    exit 1
  fi
  "$dorvask" --format=png --pattern -p "$input/palette.col" "$width" "$height" "$size" "$compression" "$frames" \
    "${base}%02d.png" "$input/$file" 2>"$errors" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "dorvask --format=png failed on $(shown "$input/$file") (exit status $status):" >&2
    cat "$errors" >&2
    exit 1
  fi
  for ((k = 0; k < files; k++)); do
    ppm=$base$(printf '%02d' "$k")
    if [ "$(head -c 2 "$ppm" 2>/dev/null)" != "P6" ]; then
      echo "dorvask did not write $(shown "$ppm") for $(shown "$input/$file")" >&2
      exit 1
    fi
    mv -f "$ppm" "$ppm.ppm"
    echo "wrote $(shown "$ppm.ppm")"
    if [ "$(head -c 4 "$ppm.png" 2>/dev/null | tail -c 3)" != "PNG" ]; then
      echo "dorvask did not write $(shown "$ppm.png") for $(shown "$input/$file")" >&2
      exit 1
    fi
    echo "wrote $(shown "$ppm.png")"
  done
  converted=$((converted + 1))
done <"$input/samples.list"

echo "converted $converted samples"
