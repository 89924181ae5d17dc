#!/usr/bin/env bash
# The Windows build of px800-cli, made and tested on this Debian machine:
#   1. the cross tools and Wine (apt-get), and the libraries built for Windows
#      (scripts/windows-libs.sh, kept between runs under ~/.cache/px800-windows);
#   2. the core and px800-cli.exe, static, with MinGW-w64 (build/windows);
#   3. the core suites under Wine;
#   4. px800-cli.exe under Wine against px800-sim's units on Linux pseudo-terminals, seen by
#      Wine as COM ports (tests/wine, built in a Linux build folder: --linux-build DIR, default
#      build/dev);
#   5. px800-windows-<version>.zip: the program, the licence, the examples and a README.
# Usage: scripts/windows.sh [--linux-build DIR] [--out DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_build=build/dev
out=$root
while [[ $# -gt 0 ]]; do
  case $1 in
    --linux-build) linux_build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "windows.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
out=$(realpath -m "$out")
work=$(mktemp -d)
wineserver=
cleanup() {
  [[ -n $wineserver ]] && "$wineserver" -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

bash scripts/deps.sh
packages=(g++-mingw-w64-x86-64-posix wine64 autoconf automake libtool tcl zip)
missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    { "${sudo[@]}" apt-get update -q >/dev/null &&
      "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; }
fi

echo "== the libraries, built for Windows"
versions=$(dpkg-query -W -f='${Version}' libsodium-dev libsqlite3-dev googletest \
  g++-mingw-w64-x86-64-posix | tr -c 'A-Za-z0-9.\n' '_' | tr '\n' '-')
key=$(printf '%s %s' "$versions" "$(sha256sum scripts/windows-libs.sh cmake/mingw-w64.cmake)" |
  sha256sum | cut -c1-12)
prefix=${PX800_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/px800-windows}/libs-$key
bash scripts/windows-libs.sh "$prefix"

# A Wine prefix of this run's own: no dialogs, no Mono or Gecko to install. The build runs the
# test programs under it too, to list their tests.
export WINEPREFIX=${WINEPREFIX:-$work/wine}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(dirname "$wine")/wineserver
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

echo "== px800-cli.exe and the core suites, cross-compiled"
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DPX800_WINDOWS_PREFIX="$prefix" \
  -DPX800_BUILD_GUI=OFF -DPX800_BUILD_BENCH=OFF >/dev/null
cmake --build build/windows -j"$(nproc)"
exe=$root/build/windows/src/cli/px800-cli.exe

echo "== the core suites under Wine"
ctest --test-dir build/windows --output-on-failure -j"$(nproc)"

echo "== px800-cli.exe under Wine, driving emulated units"
[[ -f $linux_build/CMakeCache.txt ]] || cmake --preset dev >/dev/null
cmake -S . -B "$linux_build" -DPX800_WINDOWS_CLI="$exe" >/dev/null
cmake --build "$linux_build" --target wine_tests px800-sim
"$linux_build"/tests/wine/wine_tests

echo "== the zip"
version=$(sed -n 's/^project(px800 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$work/px800-windows-$version
mkdir -p "$stage/examples"
cp "$exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/px800-cli.exe"
cp LICENSE "$stage/LICENSE.txt"
cp examples/* "$stage/examples/"
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
zip_file=$out/px800-windows-$version.zip
rm -f "$zip_file"
(cd "$(dirname "$stage")" && zip -q -r -9 "$zip_file" "$(basename "$stage")")
echo "windows: $zip_file ($(stat -c %s "$zip_file") bytes)"
