#!/usr/bin/env bash
# `cmake --install` puts the package where Debian's Python looks for it:
# installed under a staging root (DESTDIR) with the build's own prefix, the
# folder must be one on that Python's path, and the package imports from it.
#   usage: install_test.sh BUILD_DIR PYTHON
set -euo pipefail
build=$1
python=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --component python >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
found=$(cd "$stage" && find . -name '_dorvask*.so' -printf '%h\n')
folder=${found#.}
folder=${folder%/dorvask}
[[ $folder == "$prefix"/* ]] || { echo "installed to $folder, not under $prefix" >&2; exit 1; }
for file in __init__.py pillow.py; do
  [[ -f $stage$folder/dorvask/$file ]] || { echo "$file not installed" >&2; exit 1; }
done
"$python" -c 'import sys; sys.exit(0 if sys.argv[1] in sys.path else 1)' "$folder" ||
  { echo "$folder is not on the path of $python" >&2; exit 1; }
cd "$stage"
PYTHONPATH=$stage$folder "$python" -c 'import dorvask, sys; print(dorvask.__file__); assert dorvask.__file__.startswith(sys.argv[1])' "$stage$folder"
