#!/usr/bin/env bash
# Times one `dorvask --batch` run over a folder of IMG files against the
# other ways to convert the same folder, to PPM and to PNG, and measures
# what --jobs gains, the peak memory and how long --info takes.
#
#   bench/batch_compare.sh [contenders] [jobs] [memory] [info]   (default: all four)
#
#   RUNS=N timed rounds (default 5); COUNT=N files (default 2000); JOBS="1 2 4 8"
#   for the jobs sweep and the memory figures; DORVASK, PYTHON, IMAGEMAGICK as
#   in png_compare.sh
#
# The folder holds COUNT IMG files of 320 x 200 (bench/make_inputs, "art"
# pictures). The contenders, each once per round in turn:
#   - dorvask --batch --out-dir (default jobs: one per processor);
#   - dorvask one process per file, the shell loop scripts use today;
#   - Pillow converting the whole folder in one Python process
#     (bench/pillow_png.py --folder);
#   - ImageMagick's mogrify over the folder, PNG only (it cannot read IMG
#     files, so it gets the PPM files dorvask writes, made beforehand).
# The batch's files must be byte for byte those of the one-file form;
# Pillow's and mogrify's PNG files are read back by bench/png_check, Pillow's
# PPM pixels compared with dorvask's.
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_setup batch png_check
runs=${RUNS:-5}
count=${COUNT:-2000}
read -r -a job_counts <<<"${JOBS:-1 2 4 8}"
sections=("$@")
if ((${#sections[@]} == 0)); then sections=(contenders jobs memory info); fi
wants() { [[ " ${sections[*]} " == *" $1 "* ]]; }

echo "dorvask:     $dorvask"
find_peers
echo "processors:  $(nproc); load average at the start: $(load_now)"

in=$work/in
out=$work/out
mkdir -p "$out"
# With the one-file form's outputs, which the batch must reproduce (the PPM
# files are also mogrify's inputs).
make_batch "$in" "$count" ppm png
pillow_script=$root/bench/pillow_png.py

mkdir -p "$work/probe"
cp "$in/img/00000.img" "$work/probe/"
if ! "$dorvask" --batch --out-dir="$work/probe_out" -p "$pal" "$work/probe" >/dev/null 2>&1 ||
  [[ ! -f $work/probe_out/00000.ppm ]]; then
  echo "batch_compare.sh: this build of dorvask does not convert with --batch yet; nothing timed" >&2
  exit 2
fi

status=0

# Checks the files in folder $1 against the one-file form's for format $2:
# the same bytes for dorvask, the same pixels for the others.
check_folder() {
  local dir=$1 format=$2 how=$3 f b
  case $how in
    same-bytes)
      if diff -rq "$in/$format" "$dir" >/dev/null; then echo "the same bytes as the one-file form"; else
        echo "FAILED: differs from the one-file form"
        return 1
      fi
      ;;
    png-check)
      for f in "$in"/img/*.img; do
        b=${f##*/}
        echo "$f $dir/${b%.img}.png"
      done | "$tools/png_check" "$pal" 320 200 12
      ;;
    ppm-pixels)
      # Headers may be spelled differently; the 320 x 200 x 3 pixel bytes end each file.
      for f in "$in"/ppm/*.ppm; do
        if ! cmp -s <(tail -c 192000 "$f") <(tail -c 192000 "$dir/${f##*/}"); then
          echo "FAILED: ${f##*/} holds other pixels"
          return 1
        fi
      done
      echo "the same pixels as the one-file form"
      ;;
  esac
}

if wants contenders; then
  # format | name | command (@OUT@: its output folder) | check
  contenders=()
  for format in ppm png; do
    option=
    [[ $format == png ]] && option=--format=png
    contenders+=("$format|dorvask --batch|\"$dorvask\" --batch $option --out-dir=@OUT@ -p $pal $in/img|same-bytes")
    contenders+=("$format|dorvask per file|for f in $in/img/*.img; do b=\${f##*/}; \"$dorvask\" $option -p $pal 0 0 0 1 1 @OUT@/\${b%.img}.$format \$f; done|same-bytes")
    if [[ -n $python ]]; then
      contenders+=("$format|Pillow, one process|$python $pillow_script --folder $pal $in/img @OUT@ $format|$([[ $format == png ]] && echo png-check || echo ppm-pixels)")
    fi
    if [[ $format == png && -n $mogrify ]]; then
      contenders+=("$format|ImageMagick mogrify|$mogrify -path @OUT@ -format png -define png:format=png8 $in/ppm/*.ppm|png-check")
    fi
  done
  [[ -n $mogrify ]] && echo "(mogrify converts to PNG only: it cannot read IMG files, and PPM to PPM is no conversion)"

  for format in ppm png; do
    names=() timed=() checks=()
    for entry in "${contenders[@]}"; do
      IFS='|' read -r f name cmd how <<<"$entry"
      [[ $f == "$format" ]] || continue
      dir=$out/$format/${name//[ ,-]/_}
      mkdir -p "$dir"
      cmd=${cmd//@OUT@/$dir}
      eval "$cmd" >/dev/null 2>&1 || true # the warm-up; its files are checked
      if ! verdict=$(check_folder "$dir" "$format" "$how"); then status=1; fi
      names+=("$name") timed+=("$cmd") checks+=("$verdict")
    done
    time_in_turn "$runs"
    echo
    echo "$count files to $format: medians of $runs rounds in turn (load average now $(load_now))"
    printf '| %-22s | %10s | %14s | %s |\n' program ms "batch's share" check
    printf '|---|---:|---:|---|\n'
    for i in "${!names[@]}"; do
      share=$(awk -v b="${medians[0]}" -v p="${medians[i]}" 'BEGIN { printf "%.3f", b / p }')
      printf '| %-22s | %10s | %14s | %s |\n' "${names[i]}" "${medians[i]}" "$share" "${checks[i]}"
    done
    echo "(batch's share: the batch run's time over the program's; targets 0.25 of Pillow in one process, 0.3 of the loop)"
  done
fi

if wants jobs; then
  # What the jobs gain, and that every count writes the same files.
  for format in ppm png; do
    option=
    [[ $format == png ]] && option=--format=png
    timed=() checks=()
    for jobs in "${job_counts[@]}"; do
      dir=$out/jobs/$format/$jobs
      mkdir -p "$dir"
      timed+=("\"$dorvask\" --batch $option --jobs=$jobs --out-dir=$dir -p $pal $in/img")
      eval "${timed[-1]}" >/dev/null 2>&1 || true
      if ! verdict=$(check_folder "$dir" "$format" same-bytes); then status=1; fi
      checks+=("$verdict")
    done
    time_in_turn "$runs"
    echo
    echo "$count files to $format by --jobs: medians of $runs rounds in turn (load average now $(load_now))"
    printf '| %6s | %10s | %9s | %s |\n' jobs ms speed-up check
    printf '|---:|---:|---:|---|\n'
    for i in "${!job_counts[@]}"; do
      speedup=$(awk -v one="${medians[0]}" -v t="${medians[i]}" 'BEGIN { printf "%.2f", one / t }')
      printf '| %6s | %10s | %9s | %s |\n' "${job_counts[i]}" "${medians[i]}" "$speedup" "${checks[i]}"
    done
  done
fi

if wants memory; then
  # Peak memory: bounded by the jobs times one image, where one image may take
  # what the one-file form may (its data block, plus twice the frame for PNG,
  # plus 4 MiB; a code 0 frame is a view of its block), and not growing with
  # the number of files: the largest jobs count also converts a tenth of the
  # folder.
  echo
  echo "Peak memory (maximum resident set size); bound: jobs x one image's limit"
  printf '| %6s | %6s | %6s | %10s | %10s | %10s |\n' format jobs files KiB "per job" "bound KiB"
  printf '|---|---:|---:|---:|---:|---:|\n'
  mkdir -p "$in/tenth"
  all_files=("$in"/img/*.img)
  cp -t "$in/tenth" "${all_files[@]:0:count/10}"
  memory_runs=()
  for jobs in "${job_counts[@]}"; do memory_runs+=("$jobs|$in/img|$count"); done
  memory_runs+=("${job_counts[-1]}|$in/tenth|$((count / 10))")
  for format in ppm png; do
    option= image_kib=$((64000 / 1024 + 4096))
    [[ $format == png ]] && option=--format=png image_kib=$((3 * 64000 / 1024 + 4096))
    first=
    for entry in "${memory_runs[@]}"; do
      IFS='|' read -r jobs folder files <<<"$entry"
      rm -rf "$out/mem" && mkdir -p "$out/mem"
      kib=$(peak_kib "\"$dorvask\" --batch $option --jobs=$jobs --out-dir=$out/mem -p $pal $folder")
      per_job=
      if [[ -z $first ]]; then first=$kib first_jobs=$jobs; elif ((jobs > first_jobs && files == count)); then
        per_job=$(((kib - first) / (jobs - first_jobs)))
      fi
      ((kib <= jobs * image_kib)) || status=1
      printf '| %6s | %6s | %6s | %10s | %10s | %10s |\n' "$format" "$jobs" "$files" "$kib" "$per_job" "$((jobs * image_kib))"
    done
  done
  echo "(per job: the growth over the first jobs count, per job added)"
fi

if wants info; then
  # --info reads headers only.
  timed=("\"$dorvask\" --info $in/img" "\"$dorvask\" --info --json $in/img")
  time_in_turn "$runs"
  echo
  echo "--info over the $count files: ${medians[0]} ms, --info --json: ${medians[1]} ms (target under 100 ms)"
  awk -v a="${medians[0]}" -v b="${medians[1]}" 'BEGIN { exit !(a < 100 && b < 100) }' || status=1
fi
exit $status
