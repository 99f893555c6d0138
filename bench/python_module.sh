#!/usr/bin/env bash
# The Python module against the C++ decoder it wraps, on 4096 x 4096
# pictures, side by side with the command line's decode:
#   - dorvask.open_raw(...).frame(0) of a code 2 stream (8.8 MB, the tiles
#     picture of bench/make_inputs), against decode_time on the same block;
#   - Image.open(...) + load() through the Pillow plugin, of an IMG file
#     whose row table (code 0x108) repeats its rows, the one layout whose
#     4096 x 4096 block fits the header's 16-bit size, against the same;
#   - the command line converting each to PPM on standard output, whole
#     process.
# ROUNDS rounds (default 7) alternate the programs, each timing RUNS (default
# 15) decodes in one process and giving its median; the figures are the
# medians over the rounds, in milliseconds.
set -euo pipefail
# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup python
# The module in a build of its own, so that the release build stays as it is.
build=$root/build/bench-python
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVASK_TESTS=OFF -DDORVASK_BENCH=ON \
  -DDORVASK_PYTHON=ON >/dev/null
cmake --build "$build" --target dorvask_python decode_time >/dev/null
python=${PYTHON:-/usr/bin/python3}  # Debian's, which has Pillow and numpy
export PYTHONPATH=$build/python
rounds=${ROUNDS:-7}
runs=${RUNS:-15}

"$tools/make_inputs" palette "$work/palette.col"
"$tools/make_inputs" rle 4096 4096 "$work/rle.bin"
"$python" - "$work" <<'PY'
import sys
import numpy as np
import dorvask
rng = np.random.default_rng(1)
rows = [np.repeat(rng.integers(0, 256, 64).astype(np.uint8), 64) for _ in range(8)]
picture = np.stack([rows[(y // 64) % 8] for y in range(4096)])
with open(sys.argv[1] + "/rows.img", "wb") as f:
    f.write(dorvask.encode([picture], code=0x108))
PY

module_times() {
  "$python" - "$work" "$runs" <<'PY'
import sys
import time
import dorvask
import dorvask.pillow
from PIL import Image
work, runs = sys.argv[1], int(sys.argv[2])
dorvask.pillow.register(palette=work + "/palette.col")
with open(work + "/rle.bin", "rb") as f:
    data = f.read()
def median(step):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        step()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2] * 1000
def raw_frame():
    dorvask.open_raw(data, 4096, 4096, code=2).frame(0)
def raw_frame_given():
    dorvask.open_raw(data, 4096, 4096, code=2, frames=1).frame(0)
def pillow():
    with Image.open(work + "/rows.img") as im:
        im.load()
print("%.3f %.3f %.3f" % (median(raw_frame), median(raw_frame_given), median(pillow)))
PY
}

cli_time() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$dorvask" "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  awk -v start="$start" -v end="$end" -v runs="$runs" 'BEGIN { printf "%.3f\n", (end - start) / runs / 1e6 }'
}

results=$work/results
for ((r = 0; r < rounds; r++)); do
  read -r raw_decode raw_both < <("$build/bench/decode_time" raw "$work/rle.bin" 4096 4096 2 "$runs")
  read -r rows_decode rows_both < <("$build/bench/decode_time" img "$work/rows.img" "$runs")
  read -r py_raw py_raw_given py_pillow < <(module_times)
  cli_raw=$(cli_time --raw=4096x4096 --code=2 --format=ppm -p "$work/palette.col" "$work/rle.bin" -)
  cli_rows=$(cli_time --format=ppm -p "$work/palette.col" "$work/rows.img" -)
  echo "$raw_decode $raw_both $py_raw $py_raw_given $rows_decode $rows_both $py_pillow $cli_raw $cli_rows" >>"$results"
done
"$python" - "$results" <<'PY'
import statistics
import sys
columns = list(zip(*(map(float, line.split()) for line in open(sys.argv[1]))))
m = [statistics.median(c) for c in columns]
print("4096 x 4096, medians in ms over %d rounds" % len(columns[0]))
print("code 2 stream: C++ decode %.2f, C++ count + decode %.2f" % (m[0], m[1]))
print("  dorvask.open_raw().frame(0) %.2f (%.2fx decode, %.2fx count + decode); frames=1: %.2f (%.2fx decode)"
      % (m[2], m[2] / m[0], m[2] / m[1], m[3], m[3] / m[0]))
print("  command line to PPM, whole process: %.2f" % m[7])
print("code 0x108 IMG file: C++ decode %.2f, C++ count + decode %.2f" % (m[4], m[5]))
print("  Image.open() + load() %.2f (%.2fx decode, %.2fx count + decode)" % (m[6], m[6] / m[4], m[6] / m[5]))
print("  command line to PPM, whole process: %.2f" % m[8])
PY
