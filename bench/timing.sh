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

# make_batch DIR COUNT [FORMAT...] makes DIR/palette.col and COUNT IMG files
# of 320 x 200 "art" pictures in DIR/img, and for each FORMAT (ppm, png) the
# one-file form's file of every one in DIR/FORMAT; sets `pal`.
# shellcheck disable=SC2154  # `tools` and `dorvask` come from bench_setup
make_batch() {
  local dir=$1 count=$2 f b format option
  shift 2
  pal=$dir/palette.col
  mkdir -p "$dir/img"
  "$tools/make_inputs" palette "$pal" art
  "$tools/make_inputs" img 320 200 "$count" "$dir/img" art
  for format in "$@"; do
    mkdir -p "$dir/$format"
    option=
    [[ $format == png ]] && option=--format=png
    for f in "$dir"/img/*.img; do
      b=${f##*/}
      "$dorvask" $option -p "$pal" 0 0 0 1 1 "$dir/$format/${b%.img}.$format" "$f"
    done
  done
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

# The CPU time (user + system) in microseconds in a file that `times`
# wrote: this shell's and that of the children it has waited for.
cpu_in_us() {
  awk '{ for (i = 1; i <= NF; i++) { split($i, t, "m"); sub("s", "", t[2]); s += t[1] * 60 + t[2] } }
       END { printf "%d", s * 1000000 }' "$1"
}

# "WALL CPU" of one eval'd command, in microseconds: its wall time, and the
# CPU time of every process it ran (the shell's own loop included). On a
# shared machine CPU time moves far less than wall time. `times` runs in
# this shell, into files: in a command substitution it would measure a
# fresh subshell.
time_cpu_us() {
  local start end
  times >"$work/.times-before"
  start=$EPOCHREALTIME
  eval "$1" >/dev/null 2>&1
  end=$EPOCHREALTIME
  times >"$work/.times-after"
  echo "$((${end/./} - ${start/./})) $(($(cpu_in_us "$work/.times-after") - $(cpu_in_us "$work/.times-before")))"
}

# Peak resident set size in KiB of one simple command (a program and its
# arguments, quoted as for the shell). The program runs under the timer
# itself: through `bash -c` the figure would be the shell's own (about 3 MiB)
# whenever the program needs less.
peak_kib() {
  eval "/usr/bin/time -v $1" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { print $2 + 0 }'
}

# Microseconds to milliseconds with two decimals.
us_to_ms() { awk '{ printf "%.2f", $1 / 1000 }'; }

# Load average over the last minute, for the record.
load_now() { cut -d' ' -f1 /proc/loadavg; }

# Times the commands of the array `timed` (one per entry, in turn, $1
# rounds) and sets the array `medians` to their median milliseconds.
# shellcheck disable=SC2154  # `timed` is the caller's
time_in_turn() {
  local -a samples=()
  local round i
  for ((round = 0; round < $1; round++)); do
    for i in "${!timed[@]}"; do
      samples[i]+="$(time_us "${timed[i]}") "
    done
  done
  medians=()
  for i in "${!timed[@]}"; do
    medians[i]=$(tr ' ' '\n' <<<"${samples[i]}" | grep . | median | us_to_ms)
  done
}

# Sets `netpbm` (pnmtopng), `python` (a Python with Pillow) and `imagemagick`
# (its convert or magick; `mogrify` beside it) to what is installed, empty
# for what is not, and says which were found. PYTHON=path and
# IMAGEMAGICK=path choose.
find_peers() {
  netpbm=$(command -v pnmtopng || true)
  python=${PYTHON:-}
  local candidate
  if [[ -z $python ]]; then
    # Debian's python3-pil belongs to /usr/bin/python3, which an installed
    # pyenv or virtual environment may hide from PATH.
    for candidate in /usr/bin/python3 "$(command -v python3 || true)"; do
      if [[ -x $candidate ]] && "$candidate" -c 'import PIL' 2>/dev/null; then
        python=$candidate
        break
      fi
    done
  fi
  imagemagick=${IMAGEMAGICK:-}
  if [[ -z $imagemagick ]]; then
    # Only a program that says it is ImageMagick: a `convert` early in PATH
    # may be something else.
    for candidate in "$(command -v magick || true)" "$(command -v convert-im6.q16 || true)" /usr/bin/convert; do
      if [[ -x $candidate ]] && "$candidate" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
        imagemagick=$(readlink -f "$candidate")
        break
      fi
    done
  fi
  mogrify=
  if [[ -n $imagemagick ]]; then
    if [[ ${imagemagick##*/} == magick ]]; then
      mogrify="$imagemagick mogrify"
    else
      # convert-im6.q16 beside mogrify-im6.q16, convert beside mogrify.
      candidate=$(dirname "$imagemagick")/$(basename "$imagemagick" | sed 's/^convert/mogrify/')
      [[ -x $candidate ]] && mogrify=$candidate
    fi
  fi
  echo "netpbm:      ${netpbm:-not installed (Debian package netpbm), skipped}"
  if [[ -n $python ]]; then
    echo "Pillow:      $python, Pillow $("$python" -c 'import PIL; print(PIL.__version__)')"
  else
    echo "Pillow:      not installed (Debian package python3-pil), skipped"
  fi
  if [[ -n $imagemagick ]]; then
    echo "ImageMagick: $imagemagick${mogrify:+ and $mogrify}, $("$imagemagick" -version | head -1)"
  else
    echo "ImageMagick: not installed (Debian package imagemagick), skipped"
  fi
}
