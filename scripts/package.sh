#!/usr/bin/env bash
# Builds the release preset's programs and manual pages and writes the Debian package
# px800_<version>_<arch>.deb into the project folder (or into folder $1).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath "${1:-.}")
bash scripts/deps.sh
cmake --preset release >/dev/null
targets=(px800-cli px800-sim manpages)
grep -q '^PX800_BUILD_GUI:BOOL=ON' build/release/CMakeCache.txt && targets+=(px800)
cmake --build --preset release --target "${targets[@]}"
(cd build/release && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/px800_*.deb
