#!/usr/bin/env bash
# The wheel as a user builds and installs it, offline: `pip wheel
# --no-build-isolation` of a clean copy of the tree with Debian's
# setuptools, then `pip install --no-index` into a fresh virtual environment
# that sees Debian's Pillow and numpy, and the module used from there.
#   usage: wheel_test.sh SOURCE_DIR MAKE_SAMPLES PYTHON
set -euo pipefail
source_dir=$1
make_samples=$2
python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sanitizers' runtime the module tests preload is not this build's.
unset LD_PRELOAD
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
# Unoptimised and as a unity build (each layer's files compiled as a few
# units, the headers parsed once), the layers build in under a third of the
# time: this test is about the wheel's making, installing and use, and it is
# CI's longest. The layers' files compiled one by one are the other builds'.
export DORVASK_CMAKE_ARGS="'-DCMAKE_CXX_FLAGS_RELEASE=-O0 -DNDEBUG' '-DCMAKE_C_FLAGS_RELEASE=-O0 -DNDEBUG' -DCMAKE_UNITY_BUILD=ON"

mkdir "$work/src"
git -C "$source_dir" ls-files -z | (cd "$source_dir" && xargs -0 cp --parents -t "$work/src")
"$python" -m pip wheel --quiet --no-build-isolation --no-deps --wheel-dir "$work/wheels" "$work/src"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index "$work"/wheels/dorvask-*.whl

mkdir "$work/samples"
"$make_samples" "$work/samples" >/dev/null
cd "$work"
"$work/venv/bin/python" - "$work/samples" <<'PY'
import os
import sys

import numpy as np
from PIL import Image

import dorvask
import dorvask.pillow

samples = sys.argv[1]
assert dorvask.__file__.startswith(sys.prefix), dorvask.__file__
image = dorvask.open(os.path.join(samples, "rle_frames.img"))
frames = [np.frombuffer(image.frame(k), np.uint8).reshape(image.height, image.width) for k in range(image.frames)]
with open(os.path.join(samples, "rle_frames.img"), "rb") as f:
    assert dorvask.encode(frames, like=image) == f.read()
dorvask.pillow.register()
with Image.open(os.path.join(samples, "rle_frames.img")) as im:
    assert (im.mode, im.n_frames) == ("P", 4)
    im.seek(3)
    assert np.array_equal(np.asarray(im), frames[3])
print("wheel installed and working:", os.path.dirname(dorvask.__file__))
PY
