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
  samples | test | release | fuzz | bench | format) ;;
  *) usage ;;
esac
install_packages "$verb"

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
  format)
    # The tests' case tables are laid out by hand, a case a line, which
    # clang-format would break apart: the test files keep their layout.
    git ls-files -- 'src/*.[ch]pp' 'fuzz/*.[ch]pp' 'bench/*.[ch]pp' 'fixtures/*.[ch]pp' 'tests/support/*.[ch]pp' |
      xargs clang-format -i
    ;;
esac
