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
# Each figure is the median of RUNS runs, the two commands taken in turn.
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

# One run of the batch into a fresh folder ($1: plain or page), the folder's
# removal untimed; prints the wall time and the process's CPU time (user
# and system), in ms. CPU time is what the page costs; on a busy machine it
# varies far less than the wall time.
run_once() {
  local folder=$work/$1 gallery=
  shift
  [[ $folder == */page ]] && gallery=--gallery
  rm -rf "$folder"
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S' -o "$work/cpu" "$dorvask" --batch --quiet --format=png $gallery "$@" \
    --out-dir="$folder" -p "$pal" "$in/img"
  local end=$EPOCHREALTIME
  awk -v wall=$((${end/./} - ${start/./})) '{ printf "%.2f %.2f\n", wall / 1000, ($1 + $2) * 1000 }' "$work/cpu"
}

status=0
echo
echo "| jobs | batch ms | with --gallery ms | added | batch CPU ms | with --gallery CPU ms | added |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for jobs in $jobs_list; do
  options=()
  [[ $jobs != default ]] && options=(--jobs="$jobs")
  run_once plain "${options[@]}" >/dev/null && run_once page "${options[@]}" >/dev/null # the warm-up; its files are checked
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
  plain_wall=() plain_cpu=() page_wall=() page_cpu=()
  for ((round = 0; round < runs; round++)); do
    read -r wall cpu < <(run_once plain "${options[@]}")
    plain_wall+=("$wall") plain_cpu+=("$cpu")
    read -r wall cpu < <(run_once page "${options[@]}")
    page_wall+=("$wall") page_cpu+=("$cpu")
  done
  m() { printf '%s\n' "$@" | median; }
  pw=$(m "${plain_wall[@]}") gw=$(m "${page_wall[@]}") pc=$(m "${plain_cpu[@]}") gc=$(m "${page_cpu[@]}")
  added() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", (b - a) / a * 100 }'; }
  echo "| $jobs | $pw | $gw | $(added "$pw" "$gw") | $pc | $gc | $(added "$pc" "$gc") |"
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
