#!/usr/bin/env bash
# What CI checks after the tests (scripts/test.sh): the serial component (its reader threads)
# under ThreadSanitizer, a short run of every fuzz target, the package installed into the
# machine and run as a bench PC would (CI's machine is thrown away; do not run this step on
# your own), and px800-cli for Windows (scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${PX800_FUZZ_SECONDS:-10}

bash scripts/deps.sh

echo "== serial component under ThreadSanitizer"
bash scripts/build.sh tsan serial_tests
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan --output-on-failure

echo "== fuzz targets, ${fuzz_seconds} s each"
bash scripts/build.sh fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$work/$name"
  seeds=fuzz/corpus/$name
  [[ -d $seeds ]] || seeds=
  # New inputs go to the scratch folder; the committed corpus only seeds the run.
  "$target" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=0 \
    "$work/$name" ${seeds:+"$seeds"} 2>"$work/$name.log" || {
    tail -n 40 "$work/$name.log"
    echo "fuzz target $name failed" >&2
    exit 1
  }
  echo "$name: $(grep -E '^Done [0-9]+ runs' "$work/$name.log" | tail -n 1)"
done

echo "== the package, installed and run"
bash scripts/install_check.sh

echo "== px800-cli for Windows: cross-built, its suites and four emulated units under Wine"
bash scripts/windows.sh --linux-build build/asan --out build
echo "== all checks passed"
