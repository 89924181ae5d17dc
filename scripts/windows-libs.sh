#!/usr/bin/env bash
# The libraries px800 needs, built for 64-bit Windows with MinGW-w64 into one folder (the
# prefix, the argument): libsodium, SQLite and fmt from Debian's own source packages,
# GoogleTest from Debian's googletest sources, and the header-only CLI11 and nlohmann-json
# copied from the Debian packages. A prefix that is complete is left as it is, so a second run costs
# nothing; the folder's name carries the versions, so a new version builds a new one.
set -euo pipefail
prefix=$1
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
jobs=$(nproc)

[[ -f $prefix/.complete ]] && exit 0
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/share/cmake"

# Debian's sources of the same suites the machine installs from.
source_list=/etc/apt/sources.list.d/px800-deb-src.sources
if ! apt-get source --print-uris libsodium >/dev/null 2>&1; then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo[@]}" tee "$source_list" >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      "${sudo[@]}" tee "${source_list%.sources}.list" >/dev/null
  fi
  "${sudo[@]}" apt-get update -q >/dev/null
fi
(cd "$work" && apt-get source -q --download-only libsodium sqlite3 fmtlib >"$work/apt.log" 2>&1) || {
  cat "$work/apt.log" >&2
  echo "windows-libs: cannot fetch the sources of libsodium, sqlite3 and fmtlib from Debian" >&2
  exit 1
}

echo "windows-libs: libsodium"
tar -xzf "$work"/libsodium_*.orig.tar.gz -C "$work"
(
  cd "$work"/libsodium-*/
  autoreconf -fi >/dev/null 2>&1  # the source comes without its configure script
  ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking CFLAGS="-O2" >/dev/null
  make -s -j"$jobs" install >/dev/null
)

echo "windows-libs: SQLite"
tar -xJf "$work"/sqlite3_*.orig.tar.xz -C "$work" --exclude='*/test/*'
mkdir "$work/sqlite-build"
(
  cd "$work/sqlite-build"
  # The single-file form is made by the build machine's own compiler and tclsh.
  CC=gcc AR=ar RANLIB=ranlib "$work"/sqlite3-*/configure -q >/dev/null
  make -s sqlite3.c >/dev/null
  $CC -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_FOREIGN_KEYS=0 \
    -c sqlite3.c -o sqlite3.o
  $AR rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
)

# A CMake project cross-built and installed into the prefix.
cross_build() {
  local source=$1 name=$2
  shift 2
  cmake -S "$source" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPX800_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$work/$name" -j"$jobs" >/dev/null
  cmake --install "$work/$name" >/dev/null
}

echo "windows-libs: fmt"
# Compiled once here: as headers alone it would cost every source file of ours its own copy.
tar -xzf "$work"/fmtlib_*.orig.tar.gz -C "$work"
cross_build "$(find "$work" -maxdepth 1 -type d -name 'fmt*')" fmt -DFMT_TEST=OFF -DFMT_DOC=OFF

echo "windows-libs: GoogleTest"
cross_build /usr/src/googletest gtest

echo "windows-libs: header-only libraries"
cp -r /usr/include/CLI "$prefix/include/"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"

touch "$prefix/.complete"
echo "windows-libs: ready in $prefix"
