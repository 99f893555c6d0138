#!/usr/bin/env bash
# Builds and runs dorvask the ways a developer needs:
#
#   ./build.sh samples          Release build; converts the bundled samples
#   ./build.sh test             clang sanitizer build (warnings are errors); every test
#   ./build.sh release          Release build only (build/release/dorvask)
#   ./build.sh fuzz [SECONDS]   the libFuzzer targets, each run SECONDS (default 60)
#                               over its corpus in fuzz/corpus
#   ./build.sh bench            the benchmarks and their peers; figures in
#                               build/bench-figures/
#   ./build.sh format           clang-format over the sources
#   ./build.sh windows          cross-builds build/windows/dorvask.exe for
#                               64-bit Windows (mingw-w64)
#   ./build.sh windows-test     the Windows tests, built in build/windows-test
#                               and run under wine
#
# The Debian packages a verb needs (.ci/packages) are installed first when
# the machine lacks them: as root, or through sudo when it asks for no
# password; otherwise the apt-get command to run is printed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=.ci/packages.sh
source .ci/packages.sh

usage() {
  sed -n '2,/^set /s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

verb=${1:-}
case $verb in
  samples | test | release | fuzz | bench | format | windows | windows-test) ;;
  *) usage ;;
esac
install_packages "$verb"

# The libraries dorvask.exe links, built for Windows from Debian's sources
# (kept once built), then the cross-build itself: the optimised exe alone
# (preset windows), or with the tests, lightly optimised to build in CI's
# time (preset windows-test).
windows_build() {
  cmake/windows-deps.sh build/windows-deps
  cmake --preset "$1"
  cmake --build --preset "$1"
}

# One wine prefix of the build's own, and one wineserver kept running for
# the whole test run, so that each test process starts in milliseconds.
# Wine's Mono and Gecko installers are not wanted.
windows_tests() {
  export WINEPREFIX=$PWD/build/windows-wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  # One may be running still, from a run that stopped before its end.
  wineserver --persistent 2>/dev/null || true
  # Wine's own services start with the first program and keep its standard
  # streams open: started here, they hold none of a test's.
  if [[ ! -d $WINEPREFIX/drive_c ]]; then
    echo "Making the wine prefix $WINEPREFIX" >&2
    wineboot --init </dev/null >/dev/null 2>&1
  else
    wineboot </dev/null >/dev/null 2>&1
  fi
  local status=0
  # Wine now and then fails to start a test's process (it ends at once,
  # saying nothing): the preset runs a failed test once more, so that only
  # a test that fails twice fails the run.
  ctest --preset windows-test "$@" || status=$?
  wineserver --kill || true
  return "$status"
}

case $verb in
  samples | test)
    exec cmake --workflow --preset "$verb"
    ;;
  release)
    cmake --preset release
    exec cmake --build --preset release
    ;;
  fuzz)
    seconds=${2:-60}
    cmake --preset fuzz
    cmake --build --preset fuzz
    # Each target over a copy of its corpus, so that a run adds nothing to
    # the tree unless it is merged in on purpose (fuzz/README.md).
    for target in build/fuzz/fuzz/fuzz_*; do
      [[ -x $target ]] || continue
      name=${target##*/fuzz_}
      work=build/fuzz/corpus/$name
      mkdir -p "$work"
      [[ -d fuzz/corpus/$name ]] && cp -r "fuzz/corpus/$name/." "$work/"
      echo "== $name: $seconds s" >&2
      "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$work" 2>&1 | tail -n 12
    done
    ;;
  bench)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVASK_TESTS=OFF -DDORVASK_BENCH=ON
    cmake --build build/release
    figures=build/bench-figures
    mkdir -p "$figures"
    build/release/bench/dorvask_bench | tee "$figures/decoders.txt"
    for script in bench/*.sh; do
      name=${script##*/}
      [[ $name == timing.sh ]] && continue
      # Scripts that compare against an earlier build need it named.
      grep -q '^#.*BEFORE=' "$script" && [[ -z ${BEFORE:-} ]] && {
        echo "== ${name%.sh}: skipped (give BEFORE=path to an earlier build)" >&2
        continue
      }
      echo "== ${name%.sh}" >&2
      bash "$script" | tee "$figures/${name%.sh}.txt"
    done
    echo "figures in $figures/" >&2
    ;;
  windows)
    windows_build windows
    ;;
  windows-test)
    # The Linux build the Windows one's outputs are compared with: the test
    # build's executables (already built when `./build.sh test` ran first).
    cmake --preset test >/dev/null
    cmake --build --preset test --target dorvask make_samples
    windows_build windows-test
    windows_tests
    ;;
  format)
    # The tests' case tables are laid out by hand, a case a line, which
    # clang-format would break apart: the test files keep their layout.
    git ls-files -- 'src/*.[ch]pp' 'python/*.[ch]pp' 'fuzz/*.[ch]pp' 'bench/*.[ch]pp' 'fixtures/*.[ch]pp' 'tests/support/*.[ch]pp' |
      xargs clang-format -i
    ;;
esac
