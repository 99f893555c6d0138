#!/usr/bin/env bash
# Times the batch write-back of a tree in which nothing changed against the
# batch conversion of the same tree, with the same --jobs: deciding that a
# file is unchanged decodes the original and compares its indices with the
# pictures', and the target is at most 1.5 times the conversion's time.
#
#   bench/repack.sh       (RUNS=N timed rounds, default 7; COUNT=N files,
#                          default 2000; JOBS="1 N" the --jobs values,
#                          default 1 and one per processor; FORMATS="png ppm";
#                          DORVASK=path for another build; BENCH_DIR=folder)
#
# The tree: COUNT IMG files of 320 x 200 "art" pictures (bench/make_inputs)
# in four folders, every third one written again with --encode=auto so that
# the row-table and run-length codes are among them. For each --jobs value
# and each format (png, ppm), in turn each round:
#   - the conversion: dorvask --batch --recursive --format=F --out-dir=PICS DATA
#   - the write-back: dorvask --batch --like=DATA --out-dir=MOD --format=F PICS
#   - the same with --changed-only, which writes nothing when nothing changed.
# Each writes over the files of its previous round, as a re-run does. The
# write-back's MOD must be DATA byte for byte, and its summary say that
# nothing changed.
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup repack
runs=${RUNS:-7}
count=${COUNT:-2000}
jobs_list=${JOBS:-"1 $(nproc)"}
formats=${FORMATS:-"png ppm"}

echo "dorvask:     $dorvask"
echo "processors:  $(nproc); load average at the start: $(load_now)"

in=$work/in
make_batch "$in" "$count"
data=$work/data
mkdir -p "$data"/{a,b,c,d}
i=0
for f in "$in"/img/*.img; do
  b=${f##*/}
  dest=$data/$(printf '%s' abcd | cut -c$((i % 4 + 1)))/$b
  if ((i % 3 == 0)); then
    "$dorvask" -p "$pal" "$f" "$work/one.ppm" 2>/dev/null
    "$dorvask" --encode=auto --lead=494d4720 -p "$pal" "$dest" "$work/one.ppm"
  else
    cp "$f" "$dest"
  fi
  i=$((i + 1))
done
echo "tree:        $count IMG files; codes: $("$dorvask" --info --recursive "$data" |
  grep -o 'code 0x[0-9a-f]*' | sort | uniq -c | awk '{ printf "%s%s x %s", sep, $1, $3; sep = ", " }')"

status=0
printf '\n| %-5s | %-6s | %-34s | %9s | %8s | %s |\n' jobs format run ms ratio check
printf '|-------|--------|------------------------------------|-----------|----------|-------|\n'
for jobs in $jobs_list; do
  for format in $formats; do
    pics=$work/pics-$format
    mod=$work/mod-$format
    rm -rf "$pics"
    "$dorvask" --batch --recursive --quiet --jobs="$jobs" --format=$format --out-dir="$pics" -p "$pal" "$data"
    check="-"
    summary=$("$dorvask" --batch --like="$data" --out-dir="$mod" --quiet --format=$format -p "$pal" "$pics" 2>&1)
    if [[ $summary == "0 changed, $count unchanged, 0 failed" ]] && diff -rq "$data" "$mod" >/dev/null; then
      check="MOD is DATA byte for byte"
    else
      check="FAILED: $summary"
      status=1
    fi
    timed=(
      "\"$dorvask\" --batch --recursive --quiet --jobs=$jobs --format=$format --out-dir=$work/conv -p $pal $data"
      "\"$dorvask\" --batch --like=$data --out-dir=$work/mod --quiet --jobs=$jobs --format=$format -p $pal $pics"
      "\"$dorvask\" --batch --like=$data --out-dir=$work/none --changed-only --quiet --jobs=$jobs --format=$format -p $pal $pics"
    )
    time_in_turn "$runs"
    labels=("batch conversion" "write-back, nothing changed" "write-back --changed-only")
    for k in 0 1 2; do
      ratio=$(awk -v a="${medians[k]}" -v b="${medians[0]}" 'BEGIN { printf "%.2f", a / b }')
      printf '| %-5s | %-6s | %-34s | %9s | %8s | %s |\n' "$jobs" "$format" "${labels[k]}" "${medians[k]}" "$ratio" \
        "$([[ $k == 1 ]] && echo "$check" || echo -)"
    done
  done
done
echo
echo "(ratio: the run's median over the conversion's with the same --jobs and format; target for the write-back: 1.5 or less)"
echo "load average at the end: $(load_now)"
exit $status
