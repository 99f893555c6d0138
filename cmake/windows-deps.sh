#!/usr/bin/env bash
# Builds the libraries dorvask.exe links, and those its tests use, for
# 64-bit Windows with Debian's mingw-w64, into one prefix:
#
#   cmake/windows-deps.sh PREFIX
#
# libdeflate, libpng and libspng come from Debian's own source packages, at
# the version of the -dev package this machine's Linux build uses where the
# archive still has it (the PNG files the two builds write must be the same
# bytes, and they are libdeflate's). The sources are fetched by an apt run of
# the script's own: its source list is the machine's configured Debian
# archive (read from /etc/apt at run time) with deb-src in place of deb, and
# its lists and cache live under PREFIX, so the system's apt state is left
# as it was. GoogleTest is built from /usr/src/googletest (googletest),
# zlib is libz-mingw-w64-dev's static archive.
#
# A prefix built by the same script for the same versions is kept.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=$(mkdir -p "$1" && cd "$1" && pwd)
toolchain=$here/mingw-w64.cmake
host=x86_64-w64-mingw32
zlib=/usr/$host/lib/libz.a
jobs=$(nproc)

# Source package and the binary package whose version the Linux build has.
packages=(libdeflate:libdeflate-dev libpng1.6:libpng-dev libspng:libspng-dev)

installed_version() { dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true; }

key="script $(sha256sum "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-16)"
for entry in "${packages[@]}"; do key+=" ${entry%%:*}=$(installed_version "${entry#*:}")"; done
key+=" googletest=$(installed_version googletest)"
if [[ -f $prefix/built && $(<"$prefix/built") == "$key" ]]; then
  echo "Windows libraries: up to date in $prefix" >&2
  exit 0
fi
rm -rf "$prefix"/{include,lib,share,built,src,work}
mkdir -p "$prefix"/{src,work}

# --- the sources, through an apt of the script's own ------------------------
apt_dir=$prefix/apt
mkdir -p "$apt_dir"/{sources.list.d,lists/partial,cache/archives/partial}
rm -f "$apt_dir"/sources.list.d/*

# Each enabled deb entry of the machine's sources, one-line and deb822, as a
# deb-src stanza with the same archive, suites, components and key.
{
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    sed -e 's/#.*//' "$file" | awk '
      $1 == "deb" {
        opts = ""; i = 2
        if ($2 ~ /^\[/) { while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } i++ } }
        uri = $i; suite = $(i + 1); comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps " " $j
        signed = ""
        if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
        print "Types: deb-src"; print "URIs: " uri; print "Suites: " suite
        print "Components:" comps
        if (signed != "") print "Signed-By: " signed
        print ""
      }'
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    # Stanzas are separated by blank lines; comment lines are dropped, and
    # only the fields a source entry needs are kept.
    sed -e '/^#/d' "$file" | awk -v RS= -F '\n' '
      {
        types = ""; enabled = "yes"; out = ""
        for (i = 1; i <= NF; i++) {
          split($i, kv, ":"); name = tolower(kv[1]); value = substr($i, length(kv[1]) + 2)
          gsub(/^[ \t]+|[ \t]+$/, "", value)
          if (name == "types") types = value
          else if (name == "enabled") enabled = value
          else if (name == "uris" || name == "suites" || name == "components" || name == "signed-by")
            out = out kv[1] ": " value "\n"
        }
        if (enabled != "no" && (" " types " ") ~ / deb /) printf "Types: deb-src\n%s\n", out
      }'
  done
} >"$apt_dir/sources.list.d/debian-sources.sources"
if ! grep -q '^URIs:' "$apt_dir/sources.list.d/debian-sources.sources"; then
  echo "no Debian archive configured in /etc/apt: cannot fetch the library sources" >&2
  exit 1
fi

apt_private=(
  -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
)
# apt drops to its own user to download, which cannot write below the
# prefix; as root the download is kept as root.
[[ $(id -u) -eq 0 ]] && apt_private+=(-o "APT::Sandbox::User=root")
echo "Windows libraries: fetching Debian's sources" >&2
apt-get -qq "${apt_private[@]}" update
for entry in "${packages[@]}"; do
  source=${entry%%:*}
  version=$(installed_version "${entry#*:}")
  (
    cd "$prefix/src"
    if [[ -z $version ]] || ! apt-get -qq "${apt_private[@]}" source --download-only "$source=$version" 2>/dev/null; then
      echo "Windows libraries: $source ${version:-(not installed)} is not in the archive; taking its current version" >&2
      apt-get -qq "${apt_private[@]}" source --download-only "$source"
    fi
    dsc=$(ls -t "$source"_*.dsc | head -n 1)
    dpkg-source --no-check -x "$dsc" "$source" >/dev/null
  )
done

# --- the builds -------------------------------------------------------------
cmake_lib() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$prefix/work/$name" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$prefix/work/$name" -j "$jobs" >/dev/null
  cmake --install "$prefix/work/$name" >/dev/null
}

echo "Windows libraries: libdeflate" >&2
cp -r "$prefix/src/libdeflate" "$prefix/work/libdeflate"
make -s -C "$prefix/work/libdeflate" -j "$jobs" CC="$host-gcc-posix" AR="$host-ar" libdeflatestatic.lib
install -D -m644 "$prefix/work/libdeflate/libdeflate.h" "$prefix/include/libdeflate.h"
install -D -m644 "$prefix/work/libdeflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"

echo "Windows libraries: libpng" >&2
cmake_lib libpng "$prefix/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR="/usr/$host/include"

# libspng is one source file; its CMake project cannot build the static
# library alone. Users of the archive define SPNG_STATIC.
echo "Windows libraries: libspng" >&2
mkdir -p "$prefix/work/libspng"
"$host-gcc-posix" -O2 -DSPNG_STATIC -I"/usr/$host/include" -c "$prefix/src/libspng/spng/spng.c" \
  -o "$prefix/work/libspng/spng.o"
"$host-ar" rcs "$prefix/lib/libspng.a" "$prefix/work/libspng/spng.o"
install -m644 "$prefix/src/libspng/spng/spng.h" "$prefix/include/spng.h"

echo "Windows libraries: GoogleTest" >&2
cmake_lib googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON

rm -rf "$prefix/work" "$prefix/src"
echo "$key" >"$prefix/built"
echo "Windows libraries: built in $prefix" >&2
