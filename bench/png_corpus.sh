#!/usr/bin/env bash
# dorvask's PNG output on real game art against netpbm, Pillow, ImageMagick
# and optipng: every writer's total bytes and time over the corpus, each
# output read back by bench/png_check (libspng).
#
#   bench/png_corpus.sh
#
#   RUNS=N        timed rounds (default 3); the tables give medians
#   SETTINGS="…"  dorvask's settings to run beside the default, separated by
#                 '|' (default "--png-level=max|--png-compact|--png-level=max --png-compact")
#   OPTIPNG=0     leave optipng out (it takes the longest)
#   DORVASK=path, PYTHON=path, IMAGEMAGICK=path as for png_compare.sh
#
# The corpus is made here and never kept: the PNG art of Debian's
# lbreakout2-data (sprites, backgrounds and tiles under
# /usr/share/games/lbreakout2), each picture made RGB and quantised by Pillow
# to 256 colours (bench/make_corpus.py), as its indices and its palette
# file. The packages it needs (lbreakout2-data, python3-pil, netpbm,
# imagemagick, optipng) are installed with apt-get where missing and allowed;
# without the art or Pillow the script says so and stops with status 0, and
# a missing peer is skipped with a note.
#
# Each writer converts each picture in its own process, as a shell loop; one
# round runs every writer once in turn (wall time and CPU time, user +
# system, of every process the loop ran: on a shared machine the CPU time
# is the steadier figure), so a shared machine's load falls on
# all alike. netpbm and ImageMagick read the PPM files dorvask writes (made
# beforehand, not timed); Pillow reads the indices and the palette file
# (bench/pillow_png.py). optipng works on copies of dorvask's default files,
# made afresh before each of its rounds (the copying is not timed): once as
# `optipng -o2 -nb -nc -np` (its search over zlib settings and row filters
# alone, against --png-level=max) and once as plain `optipng -o2` (with its
# palette and bit-depth reductions, against --png-compact).
#
# The same loops are then run a second way, as a script starts processes:
# bench/spawn_loop starts each writer's command by posix_spawn (as Python's
# subprocess.run does) and waits for it, with no shell forking a copy of
# itself per picture (whose teardown the shell loop charges to every process
# alike), beside the floor of an empty program linked as dorvask is
# (bench/empty.c). SPAWN_RUNS=N rounds in turn (default 9, 0 to leave the
# second way out); it reports each writer's median wall and CPU time and the
# median over the rounds of pnmtopng's time over the writer's.
#
# The batch is the same pictures quantised by Pillow to one palette for all
# of them (as a game's files share one), as IMG files of code 0, the larger
# pictures cut into bands of rows that the header's 16-bit data size holds:
# `dorvask --batch` against Pillow converting them all in one process, both
# read back by bench/png_check.
set -euo pipefail

# shellcheck source=bench/timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
art=/usr/share/games/lbreakout2
want_packages=(lbreakout2-data python3-pil netpbm imagemagick optipng)
missing=()
for package in "${want_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    echo "installing ${missing[*]} ..."
    apt-get install -y "${missing[@]}" >/dev/null 2>&1 || echo "png_corpus.sh: apt-get could not install all of ${missing[*]}" >&2
  else
    echo "png_corpus.sh: not installed, and not installing (needs root and apt-get): ${missing[*]}" >&2
  fi
fi

bench_setup png_corpus png_check spawn_loop empty_static
runs=${RUNS:-3}
IFS='|' read -r -a settings <<<"${SETTINGS:---png-level=max|--png-compact|--png-level=max --png-compact}"
find_peers
if [[ ! -d $art ]] || [[ -z $python ]]; then
  echo "png_corpus.sh: skipped: the corpus needs $art (Debian package lbreakout2-data) and Pillow (python3-pil)"
  exit 0
fi
if [[ ! -x $tools/png_check ]]; then
  echo "png_corpus.sh: bench/png_check is not built: install libspng-dev (Debian) to check the outputs" >&2
  exit 1
fi
optipng=$(command -v optipng || true)
[[ ${OPTIPNG:-1} == 0 ]] && optipng=
if [[ -n $optipng ]]; then echo "optipng:     $optipng, $("$optipng" -v | head -1)"; else echo "optipng:     not run"; fi
echo "load average at the start: $(load_now)"

corpus=$work/corpus
out=$work/out
"$python" "$root/bench/make_corpus.py" "$art" "$corpus"
mkdir -p "$corpus/ppm" "$out"
files=0 pixels=0
while read -r name w h; do
  "$dorvask" -p "$corpus/pics/$name.col" "$w" "$h" $((w * h)) 0 1 "$corpus/ppm/$name.ppm" "$corpus/pics/$name.raw"
  files=$((files + 1)) pixels=$((pixels + w * h))
done <"$corpus/list"
echo "corpus: $files pictures, $pixels pixels"

# A loop over the corpus; in $1, @N@ @W@ @H@ stand for a picture's name and
# size, @O@ for its output, @P@ for its palette, @R@ for its indices and
# @M@ for its PPM file.
loop() {
  local body=$1
  body=${body//@O@/$2/\$n.png}
  body=${body//@N@/\$n}
  body=${body//@W@/\$w}
  body=${body//@H@/\$h}
  body=${body//@P@/$corpus/pics/\$n.col}
  body=${body//@R@/$corpus/pics/\$n.raw}
  body=${body//@M@/$corpus/ppm/\$n.ppm}
  echo "while read -r n w h; do $body; done <$corpus/list"
}

# The same loop as bench/spawn_loop's list of commands, into the file $3:
# the fields of $1 are separated by '|', with the placeholders of loop(),
# @A@ for a picture's pixel count, and a last field >PATH for its standard
# output.
spawn_list() {
  local n w h line
  while read -r n w h; do
    line=$1
    line=${line//@O@/$2/$n.png}
    line=${line//@N@/$n}
    line=${line//@W@/$w}
    line=${line//@H@/$h}
    line=${line//@A@/$((w * h))}
    line=${line//@P@/$corpus/pics/$n.col}
    line=${line//@R@/$corpus/pics/$n.raw}
    line=${line//@M@/$corpus/ppm/$n.ppm}
    echo "${line//|/$'\t'}"
  done <"$corpus/list" >"$3"
}

keys=() timed=() dirs=() prepare=() spawned=()
# key, loop body, the same as spawn_list's fields, [a command run before
# each timing, untimed]
add() {
  local i=${#keys[@]} dir=$out/${#keys[@]}
  mkdir -p "$dir"
  keys+=("$1") timed+=("$(loop "$2" "$dir")") dirs+=("$dir") prepare+=("${4:-}")
  spawned+=("$work/spawn-$i.list")
  : >"$work/spawn-$i.list"
  if [[ -n ${4:-} ]]; then printf '!/bin/sh\t-c\t%s\n' "$4" >"$work/spawn-$i.list"; fi
  spawn_list "$3" "$dir" "$work/spawn-$i.tail"
  cat "$work/spawn-$i.tail" >>"$work/spawn-$i.list"
}
d="\"$dorvask\" --format=png"
add "dorvask (default)" "$d -p @P@ @W@ @H@ \$((w * h)) 0 1 @O@ @R@" "$dorvask|--format=png|-p|@P@|@W@|@H@|@A@|0|1|@O@|@R@"
for setting in "${settings[@]}"; do
  add "dorvask $setting" "$d $setting -p @P@ @W@ @H@ \$((w * h)) 0 1 @O@ @R@" \
    "$dorvask|--format=png|${setting// /|}|-p|@P@|@W@|@H@|@A@|0|1|@O@|@R@"
done
[[ -n $netpbm ]] && add "pnmtopng" "$netpbm @M@ >@O@" "$netpbm|@M@|>@O@"
add "Pillow" "$python $root/bench/pillow_png.py @P@ @W@ @H@ 0 @R@ @O@" "$python|$root/bench/pillow_png.py|@P@|@W@|@H@|0|@R@|@O@"
[[ -n $imagemagick ]] && add "ImageMagick PNG8" "$imagemagick @M@ PNG8:@O@" "$imagemagick|@M@|PNG8:@O@"
if [[ -n $optipng ]]; then
  # On copies of dorvask's default files, put in place before each round.
  add "optipng -o2 -nb -nc -np" "$optipng -quiet -o2 -nb -nc -np @O@" "$optipng|-quiet|-o2|-nb|-nc|-np|@O@" \
    "cp $out/0/*.png $out/${#keys[@]}/"
  add "optipng -o2" "$optipng -quiet -o2 @O@" "$optipng|-quiet|-o2|@O@" "cp $out/0/*.png $out/${#keys[@]}/"
fi

# The batch: one process for every file.
mkdir -p "$out/batch-dorvask" "$out/batch-pillow"
batch_keys=("dorvask --batch" "Pillow, one process")
batch_timed=("\"$dorvask\" --batch --quiet --format=png --out-dir=$out/batch-dorvask -p $corpus/shared.col $corpus/img"
  "$python $root/bench/pillow_png.py --folder $corpus/shared.col $corpus/img $out/batch-pillow")

declare -a samples=() batch_samples=() cpu_samples=() batch_cpu_samples=()
for ((round = 0; round < runs; round++)); do
  for i in "${!timed[@]}"; do
    [[ -n ${prepare[i]} ]] && eval "${prepare[i]}"
    read -r wall cpu < <(time_cpu_us "${timed[i]}")
    samples[i]+="$wall " cpu_samples[i]+="$cpu "
  done
  for i in "${!batch_timed[@]}"; do
    read -r wall cpu < <(time_cpu_us "${batch_timed[i]}")
    batch_samples[i]+="$wall " batch_cpu_samples[i]+="$cpu "
  done
done

# The second way: pnmtopng's list first, so that each ratio is its time
# over the writer's; the empty program last.
spawn_runs=${SPAWN_RUNS:-9}
spawn_table=
if ((spawn_runs > 0)); then
  spawn_args=()
  for i in "${!keys[@]}"; do
    [[ ${keys[i]} == pnmtopng ]] && spawn_args=("pnmtopng=${spawned[i]}" "${spawn_args[@]}")
    [[ ${keys[i]} != pnmtopng ]] && spawn_args+=("${keys[i]}=${spawned[i]}")
  done
  for ((i = 0; i < files; i++)); do echo "$tools/empty_static"; done >"$work/spawn-empty.list"
  spawn_args+=("empty_program=$work/spawn-empty.list")
  spawn_load=$(load_now)
  spawn_table=$("$tools/spawn_loop" "$spawn_runs" "${spawn_args[@]}" | sed -n '/^| /,$p')
fi

total_bytes() { find "$1" -type f -name '*.png' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
status=0
# Each output against the indices and palette it was made from: --exact for
# dorvask's and optipng's (which keeps them with -nc), colour by colour for
# the peers that build their own palettes.
check_dir() {
  local dir=$1 exact=$2 name w h verdict bad=0
  while read -r name w h; do
    if ! verdict=$(echo "$corpus/pics/$name.raw $dir/$name.png" |
      "$tools/png_check" $exact "$corpus/pics/$name.col" "$w" "$h" 0 2>&1); then
      echo "  $name: $verdict" >&2
      bad=$((bad + 1))
    fi
  done <"$corpus/list"
  if ((bad == 0)); then echo "ok"; else
    echo "FAILED ($bad)"
    status=1
  fi
}

echo
echo "Corpus: $files pictures, $pixels pixels, one process per picture; medians of $runs rounds in turn (load average now $(load_now))"
printf '| %-40s | %10s | %10s | %12s | %s |\n' writer "wall ms" "CPU ms" bytes check
printf '|---|---:|---:|---:|---|\n'
for i in "${!keys[@]}"; do
  ms=$(tr ' ' '\n' <<<"${samples[i]}" | grep . | median | us_to_ms)
  cpu_ms=$(tr ' ' '\n' <<<"${cpu_samples[i]}" | grep . | median | us_to_ms)
  exact=
  [[ ${keys[i]} == dorvask* || ${keys[i]} == "optipng -o2 -nb -nc -np" ]] && exact=--exact
  printf '| %-40s | %10s | %10s | %12s | %s |\n' "${keys[i]}" "$ms" "$cpu_ms" "$(total_bytes "${dirs[i]}")" "$(check_dir "${dirs[i]}" "$exact")"
done

if [[ -n $spawn_table ]]; then
  echo
  echo "The same loops started by posix_spawn (bench/spawn_loop), $files processes each, medians of $spawn_runs rounds in turn (load average $spawn_load at their start, $(load_now) at their end); ratio: pnmtopng's time over the writer's, median of the rounds'"
  echo "$spawn_table"
fi

batch_files=$(find "$corpus/img" -name '*.img' | wc -l)
batch_check=ok
for f in "$corpus"/img/*.img; do
  b=${f##*/}
  read -r bw bh < <(od -An -tu2 -j4 -N4 "$f")
  for d in "$out/batch-dorvask" "$out/batch-pillow"; do
    exact=
    [[ $d == *dorvask ]] && exact=--exact
    echo "$f $d/${b%.img}.png" | "$tools/png_check" $exact "$corpus/shared.col" "$bw" "$bh" 12 >/dev/null 2>&1 || batch_check="FAILED ($b)"
  done
done
[[ $batch_check == ok ]] || status=1
echo
echo "Batch: the $files pictures on one palette as $batch_files IMG files, one process; check: $batch_check"
printf '| %-40s | %10s | %10s | %12s |\n' writer "wall ms" "CPU ms" bytes
printf '|---|---:|---:|---:|\n'
for i in 0 1; do
  printf '| %-40s | %10s | %10s | %12s |\n' "${batch_keys[i]}" \
    "$(tr ' ' '\n' <<<"${batch_samples[i]}" | grep . | median | us_to_ms)" \
    "$(tr ' ' '\n' <<<"${batch_cpu_samples[i]}" | grep . | median | us_to_ms)" \
    "$(total_bytes "$out/batch-$([[ $i == 0 ]] && echo dorvask || echo pillow)")"
done
exit $status
