#!/usr/bin/env bash
# Times dorvask's PNG output against netpbm, Pillow and ImageMagick on the
# same game-art pictures, checks every file they write, sweeps dorvask's
# compression levels, tries the PNG row filters, and measures peak memory
# (at the default level, 12 and max). bench/png_corpus.sh does the same on
# real game art.
#
#   bench/png_compare.sh [peers] [levels] [filters] [memory]   (default: all four)
#
#   RUNS=N         timed rounds for each single picture (default 11)
#   SIDES="..."    the single pictures, square, by side (default 4096; for
#                  instance "1024 2048 4096" to see where stripes start to pay)
#   BATCH_RUNS=N   timed rounds for the batch of 320 x 200 files (default 5)
#   COUNT=N        files in the batch (default 2000)
#   LEVELS="..."   levels for the sweep (default 0 to 12)
#   FILTER_LEVELS="..."  more levels to try the row filters at, after the default
#   PEERS="..."    the peers to run, of netpbm, Pillow, ImageMagick (default all;
#                  the level sweep's verdicts are against those run)
#   DORVASK=path   another build of dorvask; PYTHON=path a Python with Pillow;
#   IMAGEMAGICK=path  ImageMagick's convert (or magick)
#
# The pictures come from bench/make_inputs (its "art" kind: sky, textured
# ground, shaded objects, a little noise, on a palette of 16 ramps of 16
# shades), one large picture of each side and a batch of small ones. One round runs every program once in turn (dorvask, netpbm,
# Pillow, ...), so that the load of a shared machine falls on all of them
# alike; the tables give medians. The batch converts every file in its own
# process, as a shell loop per program; Pillow in one process for the whole
# batch is shown for reference. netpbm and ImageMagick read the PPM files
# dorvask writes (made beforehand, not timed); Pillow and dorvask read the
# indices. A peer that is not installed is skipped with a note.
#
# Every output is read back by bench/png_check (libspng): dorvask's must hold
# the source's indices with the palette file's 256 entries in order; a peer
# that builds its own palette (netpbm and ImageMagick keep only the colours
# used, in an order of their own) is checked colour by colour instead.
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup png png_check png_filters
runs=${RUNS:-11}
batch_runs=${BATCH_RUNS:-5}
count=${COUNT:-2000}
levels=${LEVELS:-0 1 2 3 4 5 6 7 8 9 10 11 12}
read -r -a sides <<<"${SIDES:-4096}"
sections=("$@")
if ((${#sections[@]} == 0)); then sections=(peers levels filters memory); fi
wants() { [[ " ${sections[*]} " == *" $1 "* ]]; }

if [[ ! -x $tools/png_check ]]; then
  echo "png_compare.sh: bench/png_check is not built: install libspng-dev (Debian) to check the outputs" >&2
  exit 1
fi

# The default level, as the help text states it: that of small frames, and
# the rule for large ones.
default_text=$("$dorvask" --help | grep -A2 -- --png-level | sed 's/^ *//; s/^--png-level=N|max *//' | tr '\n' ' ')
default_level=$(grep -o 'default [0-9]*' <<<"$default_text" | head -1 | grep -o '[0-9]*')
echo "dorvask:     $dorvask ($default_text)"
find_peers
peers=${PEERS:-netpbm Pillow ImageMagick}
[[ " $peers " == *" netpbm "* ]] || netpbm=
[[ " $peers " == *" Pillow "* ]] || python=
[[ " $peers " == *" ImageMagick "* ]] || imagemagick=
echo "peers run:   ${netpbm:+netpbm }${python:+Pillow }${imagemagick:+ImageMagick}"
echo "load average at the start: $(load_now)"

# --- Inputs -------------------------------------------------------------------

echo "Making inputs in $work ..."
in=$work/in
out=$work/out
mkdir -p "$out"
# The batch as IMG files and their PPM files, which netpbm and ImageMagick read.
make_batch "$in" "$count" ppm
for side in "${sides[@]}"; do
  "$tools/make_inputs" raw "$side" "$side" 1 "$in/$side.raw" art
  "$dorvask" -p "$pal" "$side" "$side" $((side * side)) 0 1 "$in/$side.ppm" "$in/$side.raw"
done
pillow_script=$root/bench/pillow_png.py

# One contender: key|command for a single picture|command for the batch. In
# the commands @OUT@ stands for the contender's own output folder, @L@ for
# dorvask's level option, @S@ for the picture's side and @N@ for its pixels.
big_dorvask="@D@ @L@ -p $pal @S@ @S@ @N@ 0 1 @OUT@/big.png $in/@S@.raw"
batch_dorvask="for f in $in/img/*.img; do b=\${f##*/}; @D@ @L@ -p $pal 0 0 0 1 1 @OUT@/\${b%.img}.png \$f; done"
contenders=("dorvask|$big_dorvask|$batch_dorvask")
if [[ -n $netpbm ]]; then
  contenders+=("netpbm|$netpbm $in/@S@.ppm >@OUT@/big.png|for f in $in/ppm/*.ppm; do b=\${f##*/}; $netpbm \$f >@OUT@/\${b%.ppm}.png; done")
fi
if [[ -n $python ]]; then
  contenders+=("Pillow|$python $pillow_script $pal @S@ @S@ 0 $in/@S@.raw @OUT@/big.png|for f in $in/img/*.img; do b=\${f##*/}; $python $pillow_script $pal 320 200 12 \$f @OUT@/\${b%.img}.png; done")
  contenders+=("Pillow, one process|-|$python $pillow_script --folder $pal $in/img @OUT@")
fi
if [[ -n $imagemagick ]]; then
  contenders+=("ImageMagick|$imagemagick $in/@S@.ppm PNG8:@OUT@/big.png|for f in $in/ppm/*.ppm; do b=\${f##*/}; $imagemagick \$f PNG8:@OUT@/\${b%.ppm}.png; done")
fi

# The command of contender $1 for case $2 (a picture's side, or batch) at
# dorvask level $3 (empty: the default), writing into folder $4.
command_for() {
  local key big batch cmd level_option=
  IFS='|' read -r key big batch <<<"$1"
  if [[ $2 == batch ]]; then cmd=$batch; else
    cmd=${big//@S@/$2}
    cmd=${cmd//@N@/$(($2 * $2))}
  fi
  [[ -n $3 ]] && level_option="--format=png --png-level=$3" || level_option=--format=png
  cmd=${cmd//@D@/\"$dorvask\"}
  cmd=${cmd//@L@/$level_option}
  echo "${cmd//@OUT@/$4}"
}

# Checks what a contender wrote into folder $2 for case $1; $3 is --exact or empty.
check_outputs() {
  if [[ $1 != batch ]]; then
    echo "$in/$1.raw $2/big.png" | "$tools/png_check" ${3:+"$3"} "$pal" "$1" "$1" 0
  else
    for f in "$in"/img/*.img; do
      b=${f##*/}
      echo "$f $2/${b%.img}.png"
    done | "$tools/png_check" ${3:+"$3"} "$pal" 320 200 12
  fi
}

case_name() { if [[ $1 == batch ]]; then echo "$count files of 320 x 200"; else echo "$1 x $1"; fi; }

total_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# The fastest peer's command and the smallest peer's bytes per case, for the
# level sweep, which times that peer again in its own rounds.
declare -A fastest_ms fastest_cmd fastest_key smallest_bytes
status=0

run_peers() {
  local case=$1 rounds=$2 entry key dir cmd verdict exact i
  local -a keys=() timed=() sizes=() checks=()
  for entry in "${contenders[@]}"; do
    key=${entry%%|*}
    cmd=$(command_for "$entry" "$case" "" "@OUT@")
    [[ $cmd == - ]] && continue
    dir=$out/$case/${key//[ ,]/_}
    mkdir -p "$dir"
    cmd=${cmd//@OUT@/$dir}
    eval "$cmd" >/dev/null 2>&1 || true # the warm-up; its files are checked
    exact=
    [[ $key == dorvask ]] && exact=--exact
    if ! verdict=$(check_outputs "$case" "$dir" $exact); then
      verdict="FAILED: $verdict"
      status=1
    fi
    keys+=("$key") timed+=("$cmd") sizes+=("$(total_bytes "$dir")") checks+=("$verdict")
  done
  time_in_turn "$rounds"
  echo
  echo "$(case_name "$case"): medians of $rounds rounds in turn (load average now $(load_now))"
  printf '| %-20s | %10s | %8s | %12s | %s |\n' program ms speed-up bytes check
  printf '|---|---:|---:|---:|---|\n'
  for i in "${!keys[@]}"; do
    local speedup
    speedup=$(awk -v p="${medians[i]}" -v d="${medians[0]}" 'BEGIN { printf "%.2f", p / d }')
    printf '| %-20s | %10s | %8s | %12s | %s |\n' "${keys[i]}" "${medians[i]}" "$speedup" "${sizes[i]}" "${checks[i]}"
    # Pillow in one process is not a process-per-file contender.
    if ((i > 0)) && [[ ${keys[i]} != *"one process"* ]]; then
      if [[ -z ${fastest_ms[$case]:-} ]] || awk -v a="${medians[i]}" -v b="${fastest_ms[$case]}" 'BEGIN { exit !(a < b) }'; then
        fastest_ms[$case]=${medians[i]}
        fastest_cmd[$case]=${timed[i]}
        fastest_key[$case]=${keys[i]}
      fi
      if [[ -z ${smallest_bytes[$case]:-} ]] || ((sizes[i] < smallest_bytes[$case])); then
        smallest_bytes[$case]=${sizes[i]}
      fi
    fi
  done
  echo "(speed-up: the program's time over dorvask's, at dorvask's default level)"
}

run_levels() {
  local case=$1 rounds=$2 level dir i
  local -a timed=() sizes=() level_list
  read -r -a level_list <<<"$levels"
  for level in "${level_list[@]}"; do
    dir=$out/levels/$case/$level
    mkdir -p "$dir"
    timed+=("$(command_for "${contenders[0]}" "$case" "$level" "$dir")")
    eval "${timed[-1]}" >/dev/null 2>&1
    check_outputs "$case" "$dir" --exact >/dev/null || status=1
    sizes+=("$(total_bytes "$dir")")
  done
  # The fastest peer runs in the same rounds, last, so that the ratios are
  # of times taken under the same load.
  local peer=${fastest_key[$case]:-}
  [[ -n $peer ]] && timed+=("${fastest_cmd[$case]}")
  time_in_turn "$rounds"
  echo
  echo "$(case_name "$case"): dorvask at each level, medians of $rounds rounds in turn${peer:+ with $peer (${medians[-1]} ms)} (load average now $(load_now))"
  local small=${smallest_bytes[$case]:-}
  printf '| %5s | %10s | %12s | %s |\n' level ms bytes "against the peers"
  printf '|---:|---:|---:|---|\n'
  for i in "${!level_list[@]}"; do
    local verdict="-"
    if [[ -n $peer ]]; then
      verdict=$(awk -v ms="${medians[i]}" -v bytes="${sizes[i]}" -v fast="${medians[-1]}" -v small="$small" 'BEGIN {
        printf "%.2f x faster than the fastest, %+.2f %% bytes on the smallest%s", fast / ms, (bytes / small - 1) * 100,
          (fast / ms >= 3 && bytes <= small) ? ": meets both" : "" }')
    fi
    printf '| %5s | %10s | %12s | %s |\n' "${level_list[i]}" "${medians[i]}" "${sizes[i]}" "$verdict"
  done
}

run_filters() {
  local level
  for level in $default_level ${FILTER_LEVELS:-}; do
    echo
    echo "Row filters at level $level, filtering and compression only, in one process:"
    echo "4096 x 4096:"
    "$tools/png_filters" 4096 4096 0 "$level" "$in/4096.raw"
    echo "$count files of 320 x 200:"
    "$tools/png_filters" 320 200 12 "$level" "$in"/img/*.img
  done
}

run_memory() {
  local level=$1 name cmd block decoded frame limit kib
  mkdir -p "$in/mem" "$out/mem"
  "$tools/make_inputs" rle 4096 4096 "$in/mem/big.rle" art
  "$tools/make_inputs" raw 320 200 64 "$in/mem/frames.raw" art
  local rle_size
  rle_size=$(stat -c %s "$in/mem/big.rle")
  local level_option=--format=png
  [[ -n $level ]] && level_option="--format=png --png-level=$level"
  # name | command | data block | decoded output | one frame (bytes). Code 0
  # frames are views of the block, so their decoded output is 0.
  local -a cases=(
    "raw 4096x4096|\"$dorvask\" $level_option -p $pal 4096 4096 16777216 0 1 $out/mem/big.png $in/4096.raw|16777216|0|16777216"
    "64 frames 320x200|\"$dorvask\" $level_option -p $pal 320 200 4096000 0 64 $out/mem/f00 $in/mem/frames.raw|4096000|0|64000"
    "code 2 4096x4096|\"$dorvask\" $level_option -p $pal 4096 4096 $rle_size 2 1 $out/mem/rle.png $in/mem/big.rle|$rle_size|16777216|16777216"
    "one IMG 320x200|\"$dorvask\" $level_option -p $pal 0 0 0 1 1 $out/mem/one.png $in/img/00000.img|64000|0|64000"
  )
  echo
  echo "Peak memory of dorvask --format=png at level ${level:-$default_level} (maximum resident set size):"
  printf '| %-20s | %10s | %10s |\n' case "peak KiB" "limit KiB"
  printf '|---|---:|---:|\n'
  for entry in "${cases[@]}"; do
    IFS='|' read -r name cmd block decoded frame <<<"$entry"
    kib=$(peak_kib "$cmd")
    limit=$(((block + decoded + 2 * frame) / 1024 + 4096))
    ((kib <= limit)) || status=1
    printf '| %-20s | %10s | %10s |\n' "$name" "$kib" "$limit"
  done
}

if wants peers || wants levels; then
  for side in "${sides[@]}"; do run_peers "$side" "$runs"; done
  run_peers batch "$batch_runs"
fi
if wants levels; then
  for side in "${sides[@]}"; do run_levels "$side" "$runs"; done
  run_levels batch "$batch_runs"
fi
# The filters and the memory cases use the 4096 x 4096 picture.
if wants filters || wants memory; then
  [[ -f $in/4096.raw ]] || "$tools/make_inputs" raw 4096 4096 1 "$in/4096.raw" art
fi
if wants filters; then run_filters; fi
if wants memory; then
  run_memory ""
  run_memory 12
  run_memory max
fi
exit $status
