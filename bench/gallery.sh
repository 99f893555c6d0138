#!/usr/bin/env bash
# Times what --gallery adds to a batch: the same batch to PNG with and
# without the page, in rounds in turn, each into a fresh output folder.
#
#   bench/gallery.sh            (RUNS=N timed rounds, default 11; COUNT=N
#                                files, default 2000; JOBS="N ..." the
#                                --jobs counts, default "default 1";
#                                DORVASK=path for another build;
#                                BENCH_DIR=folder)
#
# The folder holds COUNT IMG files of 320 x 200 (bench/make_inputs, "art"
# pictures, code 0). The batch's pictures must be the same bytes with and
# without the page, and the page must hold one thumbnail per file (and be
# well-formed XML where xmllint is installed). With chromium installed, the
# time headless Chromium takes to load the page and dump its DOM is shown
# too, once, as a sign of how the page of a large tree opens.
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup gallery
runs=${RUNS:-11}
count=${COUNT:-2000}
jobs_list=${JOBS:-default 1}

echo "dorvask:     $dorvask"
echo "processors:  $(nproc); load average at the start: $(load_now)"
echo "files:       $count"

in=$work/in
make_batch "$in" "$count"

status=0
echo
echo "| jobs | batch ms | with --gallery ms | added |"
echo "|---|---:|---:|---:|"
for jobs in $jobs_list; do
  option=
  [[ $jobs != default ]] && option=--jobs=$jobs
  plain="rm -rf $work/plain && \"$dorvask\" --batch --quiet --format=png $option --out-dir=$work/plain -p $pal $in/img"
  page="rm -rf $work/page && \"$dorvask\" --batch --quiet --format=png --gallery $option --out-dir=$work/page -p $pal $in/img"
  eval "$plain" && eval "$page" # the warm-up; its files are checked
  if ! diff -rq -x index.html "$work/plain" "$work/page" >/dev/null; then
    echo "the pictures differ with --gallery" >&2
    status=1
  fi
  thumbs=$(grep -c '<img ' "$work/page/index.html" || true)
  if [[ $thumbs != "$count" ]]; then
    echo "the page has $thumbs thumbnails, not $count" >&2
    status=1
  fi
  if command -v xmllint >/dev/null && ! xmllint --noout --nonet "$work/page/index.html"; then
    echo "the page is not well-formed" >&2
    status=1
  fi
  timed=("$plain" "$page")
  time_in_turn "$runs"
  added=$(awk -v a="${medians[0]}" -v b="${medians[1]}" 'BEGIN { printf "%+.1f %%", (b - a) / a * 100 }')
  echo "| $jobs | ${medians[0]} | ${medians[1]} | $added |"
done
echo
echo "page: $(wc -c <"$work/page/index.html") bytes for $count files"

if command -v chromium >/dev/null; then
  profile=$(mktemp -d "$work/profile.XXXXXX")
  sandbox=
  [[ $(id -u) -eq 0 ]] && sandbox=--no-sandbox
  start=$EPOCHREALTIME
  loaded=$(chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync $sandbox --user-data-dir="$profile" \
    --dump-dom "file://$work/page/index.html" 2>/dev/null | grep -c '<img ' || true)
  end=$EPOCHREALTIME
  echo "headless Chromium: page loaded and its DOM ($loaded images) dumped in" \
    "$(echo $((${end/./} - ${start/./})) | us_to_ms) ms"
fi
echo "load average at the end: $(load_now)"
exit "$status"
