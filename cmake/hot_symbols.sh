#!/usr/bin/env bash
# Writes cmake/hot_symbols.txt: the functions a one-file conversion runs,
# which the static executable's link puts side by side (CMakeLists.txt), so
# that a run faults in a few pages of code rather than a few dozen.
#
#   cmake/hot_symbols.sh
#
# It builds the Release targets, makes a few pictures with bench's
# make_inputs and runs the usual conversions (the seven-argument form to PNG
# and PPM, the two-argument form of an IMG file, each to a new file and over
# an old one) under valgrind's callgrind, which names every function run;
# the C library's indirect functions, which a static executable resolves at
# every start, are added from the executable's symbols. A name the
# executable no longer has is passed over by the linker, so a stale list
# only orders less. Needs valgrind (Debian package valgrind).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if ! command -v valgrind >/dev/null; then
  echo "hot_symbols.sh: needs valgrind (Debian package valgrind)" >&2
  exit 1
fi
cmake --preset release >/dev/null
cmake --build build/release --target dorvask make_inputs >/dev/null
dorvask=$root/build/release/dorvask
make_inputs=$root/build/release/bench/make_inputs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$make_inputs" palette "$work/p.col" art
"$make_inputs" raw 1 1 1 "$work/tiny.raw" art
"$make_inputs" raw 256 256 1 "$work/square.raw" art
"$make_inputs" raw 640 480 1 "$work/screen.raw" art
mkdir "$work/img"
"$make_inputs" img 320 200 1 "$work/img" art
img=$(find "$work/img" -name '*.img' | head -1)

runs=(
  "--format=png -p $work/p.col 1 1 1 0 1 $work/o.png $work/tiny.raw"
  "--format=png -p $work/p.col 256 256 65536 0 1 $work/o.png $work/square.raw"
  "--format=png -p $work/p.col 640 480 307200 0 1 $work/o.png $work/screen.raw"
  "-p $work/p.col 640 480 307200 0 1 $work/o.ppm $work/screen.raw"
  "-p $work/p.col $img $work/o2.png"
)
n=0
for args in "${runs[@]}"; do
  for round in new old; do
    # shellcheck disable=SC2086  # the words of each run
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.$n.$round" "$dorvask" $args >/dev/null 2>&1
  done
  n=$((n + 1))
done

{
  echo "# The functions a one-file conversion runs, in no particular order; made by"
  echo "# cmake/hot_symbols.sh (callgrind), read by the linker (CMakeLists.txt)."
  {
    grep -hE '^c?fn=' "$work"/cg.* | sed -E "s/^c?fn=\([0-9]+\) ?//; s/'[0-9]+\$//" | grep -vE '^$|^0x|^\(below main\)$'
    nm "$dorvask" | awk '$2 == "i" { print $3 }'
  } | LC_ALL=C sort -u
} >"$root/cmake/hot_symbols.txt"
echo "cmake/hot_symbols.txt: $(grep -vc '^#' "$root/cmake/hot_symbols.txt") symbols"
