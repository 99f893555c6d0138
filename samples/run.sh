#!/usr/bin/env bash
# Generates the sample images and converts each one to PPM files and to PNG
# files.
#   usage: samples/run.sh MAKE_SAMPLES DORVASK OUTDIR
# The inputs go to OUTDIR/input, the converted files to OUTDIR, named as the
# form INPUT OUTPUT names them: NAME.ppm for a single frame, NAME-000.ppm,
# NAME-001.ppm, ... for several (the same for .png). An IMG file is read
# through its header; a raw block through the options that describe it.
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
  # A negative frames field is the byte offset of a one-frame raw block.
  if [ "$compression" = 0x1 ]; then
    described=()
  elif [ "${frames:0:1}" = - ]; then
    described=("--raw=${width}x${height}+${frames:1}" "--code=$compression" "--size=$size")
  else
    described=("--raw=${width}x${height}" "--code=$compression" "--size=$size" "--frames=$frames")
  fi
  for extension in ppm png; do
    # Compressed blocks are never width x height bytes, so the converter
    # notes their size; its messages are shown only when it fails.
    status=0
    "$dorvask" ${described[@]+"${described[@]}"} -p "$input/palette.col" "$input/$file" "$outdir/$name.$extension" \
      2>"$errors" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "dorvask failed on $(shown "$input/$file") (exit status $status):" >&2
      cat "$errors" >&2
      exit 1
    fi
    # The file's magic: P6, or PNG after the signature's first byte.
    magic=P6 skip=0
    [ "$extension" = png ] && magic=PNG skip=1
    for ((k = 0; k < files; k++)); do
      written=$outdir/$name.$extension
      [ "$files" -gt 1 ] && written=$outdir/$name-$(printf '%03d' "$k").$extension
      if [ "$(head -c $((skip + ${#magic})) "$written" 2>/dev/null | tail -c "${#magic}")" != "$magic" ]; then
        echo "dorvask did not write $(shown "$written") for $(shown "$input/$file")" >&2
        exit 1
      fi
      echo "wrote $(shown "$written")"
    done
  done
  converted=$((converted + 1))
done <"$input/samples.list"

echo "converted $converted samples"
