#!/usr/bin/env bash
# Times PNG output of one large frame compressed in stripes on every
# processor against the same build confined to one processor, and against a
# build that compresses each frame as one stream on one thread (BEFORE), and
# compares the files' sizes and the peak memory.
#
#   BEFORE=/path/to/dorvask bench/png_threads.sh
#       (RUNS=N timed rounds, default 11; LEVELS="1 6 9" levels to try,
#        default 6; ONE_CPU=N the processor of the one-processor runs,
#        default the last one this shell may use; DORVASK=path to time
#        another build than build/release)
#
# The frames are the raw 4096 x 4096 and 8192 x 8192 pictures of
# bench/make_inputs. Each case runs a warm-up of every variant, then RUNS
# rounds in which the variants run in turn, and reports the medians. Inputs
# and outputs live in a temporary folder under /dev/shm (BENCH_DIR=... to
# choose another), removed at the end. Every file must decode to the same
# pixels (pngtopnm, where netpbm is installed), and the striped files on one
# processor and on all must be the same bytes.
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup png-threads
runs=${RUNS:-11}
levels=${LEVELS:-6}
make_inputs=$tools/make_inputs
before=${BEFORE:-}
one_cpu=${ONE_CPU:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}

"$make_inputs" palette "$work/palette.col"
"$make_inputs" raw 4096 4096 1 "$work/4096.raw"
"$make_inputs" raw 8192 8192 1 "$work/8192.raw"

# name | command; variant i writes $work/v<i>.png
variants=()
[[ -n $before ]] && variants+=("one stream, 1 thread|\"$before\"")
variants+=("stripes, 1 CPU|taskset -c $one_cpu \"$dorvask\"" "stripes, all CPUs|\"$dorvask\"")

echo "one-processor runs on CPU $one_cpu of $(nproc); $runs rounds per case"
printf '\n%-11s %-20s %10s %10s %7s %10s %10s\n' case variant "median ms" bytes "size" "peak KiB" "limit KiB"
status=0
for side in 4096 8192; do
  pixels=$((side * side))
  # The data block plus twice one frame plus 4 MiB; the raw frame needs no
  # decoded output.
  limit=$(((pixels + 2 * pixels) / 1024 + 4096))
  for level in $levels; do
    name="${side}x$side L$level"
    cmds=()
    for i in "${!variants[@]}"; do
      out="$work/v$i.png"
      cmds+=("${variants[$i]#*|} --format=png --png-level=$level -p $work/palette.col $side $side $pixels 0 1 $out $work/$side.raw")
    done
    for cmd in "${cmds[@]}"; do eval "$cmd" >/dev/null 2>&1; done
    declare -A times=()
    for ((r = 0; r < runs; r++)); do
      for i in "${!cmds[@]}"; do times[$i]+="$(time_us "${cmds[$i]}") "; done
    done
    reference=""
    for i in "${!cmds[@]}"; do
      label=${variants[$i]%%|*}
      bytes=$(stat -c %s "$work/v$i.png")
      [[ -z $reference ]] && reference=$bytes
      ms=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | median | awk '{ printf "%.1f", $1 / 1000 }')
      printf '%-11s %-20s %10s %10s %7s %10s %10s\n' "$name" "$label" "$ms" "$bytes" \
        "$(awk -v a="$bytes" -v b="$reference" 'BEGIN { printf "%.4f", a / b }')" "$(peak_kib "${cmds[$i]}")" "$limit"
    done
    unset times
    last=$((${#variants[@]} - 1))
    if ! cmp -s "$work/v$((last - 1)).png" "$work/v$last.png"; then
      echo "$name: the striped files on one processor and on all differ" >&2
      status=1
    fi
    if command -v pngtopnm >/dev/null; then
      for f in "$work"/*.png; do
        if ! pngtopnm "$f" | cmp -s - <(pngtopnm "$work/v$last.png"); then
          echo "$name: $(basename "$f") decodes to other pixels" >&2
          status=1
        fi
      done
    else
      echo "(pngtopnm not installed: pixels not compared)"
    fi
    rm -f "$work"/*.png
  done
done
exit $status
