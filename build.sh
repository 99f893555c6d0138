#!/usr/bin/env bash
# Builds dorvask and converts the bundled samples, or builds it with the
# sanitizers and runs every test:
#
#   ./build.sh samples
#   ./build.sh test
#
# Debian packages the build needs and the machine lacks are installed first
# (as root, or through sudo when it asks for no password); without either,
# the script names them and stops.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

case ${1:-} in
  samples | test) preset=$1 ;;
  *)
    echo "usage: $0 samples|test" >&2
    exit 2
    ;;
esac

# package: the file that shows it is installed
needs=(
  "cmake:/usr/bin/cmake"
  "ninja-build:/usr/bin/ninja"
  "g++:/usr/bin/g++"
  "libdeflate-dev:/usr/include/libdeflate.h"
  "libpng-dev:/usr/include/png.h"
)
if [[ $preset == test ]]; then
  needs+=(
    "libgtest-dev:/usr/include/gtest/gtest.h"
    "libspng-dev:/usr/include/spng.h"
    "pngcheck:/usr/bin/pngcheck"
    "groff-base:/usr/bin/groff"
    "python3-pil:/usr/lib/python3/dist-packages/PIL/__init__.py"
  )
fi

missing=()
for need in "${needs[@]}"; do
  [[ -e ${need#*:} ]] || missing+=("${need%%:*}")
done
if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -eq 0 ]]; then
    install=()
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    install=(sudo)
  else
    echo "$0: missing Debian packages: ${missing[*]}; install them (apt-get install ${missing[*]}) and run again" >&2
    exit 1
  fi
  echo "Installing ${missing[*]} ..." >&2
  "${install[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${install[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

exec cmake --workflow --preset "$preset"
