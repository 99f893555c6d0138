#!/usr/bin/env bash
# How CTest runs a Windows test program, and lists its tests: through wine,
# and again (up to three times) where the run ends with a failure and not a
# byte of output. Wine now and then fails a start itself in that way; a test
# program always says something, so such a run says nothing of the program.
#   usage: wine_run.sh WINE PROGRAM [ARGUMENTS...]
set -uo pipefail
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for _ in 1 2 3; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if ((status == 0)) || [[ -s $out || -s $err ]]; then break; fi
done
cat "$out"
cat "$err" >&2
exit "$status"
