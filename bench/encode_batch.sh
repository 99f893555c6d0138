#!/usr/bin/env bash
# Times writing a folder of pictures back into IMG files, one dorvask process
# per file as a script would, against the conversion the other way round,
# so that the per-file cost of --encode can be set beside the converter's
# own start-up.
#
#   bench/encode_batch.sh       (RUNS=N timed rounds, default 11; COUNT=N
#                                files, default 2000; DORVASK=path for
#                                another build; BENCH_DIR=folder)
#
# The folder holds COUNT IMG files of 320 x 200 (bench/make_inputs, "art"
# pictures, code 0), and their PPM and PNG files, made beforehand by the
# one-file form. The loops, each once per round in turn:
#   - start-up alone: `dorvask --version` per file, the floor;
#   - the conversion: `dorvask -p PAL 0 0 0 1 1 OUT.ppm IN.img` per file;
#   - --encode=0 from each PPM file, and from each PNG file;
#   - --encode=auto from each PNG file (every code tried, the smallest kept).
# --encode=0 with the inputs' lead bytes ("IMG ") must give back the original
# IMG files byte for byte; what
# --encode=auto writes must convert back to the same PPM files.
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup encode
runs=${RUNS:-11}
count=${COUNT:-2000}

echo "dorvask:     $dorvask"
echo "processors:  $(nproc); load average at the start: $(load_now)"

in=$work/in
out=$work/out
make_batch "$in" "$count" ppm png

# name | output folder | command run per file, on $f (an IMG file) and $b (its name without extension)
loop() { echo "for f in $in/img/*.img; do b=\${f##*/}; b=\${b%.img}; $1; done"; }
contenders=(
  "start-up alone (--version)|-|\"$dorvask\" --version"
  "conversion, IMG to PPM|ppm|\"$dorvask\" -p $pal 0 0 0 1 1 $out/ppm/\$b.ppm \$f"
  "--encode=0 from PPM|from_ppm|\"$dorvask\" --encode=0 --lead=494d4720 -p $pal $out/from_ppm/\$b.img $in/ppm/\$b.ppm"
  "--encode=0 from PNG|from_png|\"$dorvask\" --encode=0 --lead=494d4720 -p $pal $out/from_png/\$b.img $in/png/\$b.png"
  "--encode=auto from PNG|auto|\"$dorvask\" --encode=auto -p $pal $out/auto/\$b.img $in/png/\$b.png"
)

status=0
names=() timed=() checks=()
for entry in "${contenders[@]}"; do
  IFS='|' read -r name folder cmd <<<"$entry"
  verdict=-
  if [[ $folder != - ]]; then
    mkdir -p "$out/$folder"
    cmd=$(loop "$cmd")
    eval "$cmd" >/dev/null 2>&1 || true # the warm-up; its files are checked
    case $folder in
      ppm) diff -rq "$in/ppm" "$out/ppm" >/dev/null && verdict="the one-file form's files" || verdict=FAILED ;;
      from_*) diff -rq "$in/img" "$out/$folder" >/dev/null && verdict="the original IMG files, byte for byte" ||
        verdict=FAILED ;;
      auto)
        mkdir -p "$work/back"
        for g in "$out"/auto/*.img; do
          b=${g##*/}
          # (compressed blocks get the header size warning, which is no failure)
          "$dorvask" -p "$pal" 0 0 0 1 1 "$work/back/${b%.img}.ppm" "$g" 2>/dev/null
        done
        if diff -rq "$in/ppm" "$work/back" >/dev/null; then
          verdict="converts back to the same PPM files; codes: $("$dorvask" --info "$out/auto" |
            grep -o 'code 0x[0-9a-f]*' | sort | uniq -c | awk '{ printf "%s%s x %s", sep, $1, $3; sep = ", " }')"
        else
          verdict=FAILED
        fi
        ;;
    esac
    [[ $verdict == FAILED ]] && status=1
  else
    cmd=$(loop "$cmd")
  fi
  names+=("$name") timed+=("$cmd") checks+=("$verdict")
done

time_in_turn "$runs"
echo
echo "$count files, one process each: medians of $runs rounds in turn (load average now $(load_now))"
printf '| %-28s | %10s | %12s | %9s | %s |\n' loop ms "ms per file" "vs conv." check
printf '|---|---:|---:|---:|---|\n'
for i in "${!names[@]}"; do
  per_file=$(awk -v t="${medians[i]}" -v n="$count" 'BEGIN { printf "%.3f", t / n }')
  ratio=$(awk -v t="${medians[i]}" -v c="${medians[1]}" 'BEGIN { printf "%.3f", t / c }')
  printf '| %-28s | %10s | %12s | %9s | %s |\n' "${names[i]}" "${medians[i]}" "$per_file" "$ratio" "${checks[i]}"
done
echo "(vs conv.: the loop's time over the conversion loop's)"
exit $status
