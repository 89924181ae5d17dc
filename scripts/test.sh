#!/usr/bin/env bash
# Everything CI checks: dependencies, every suite (core, end-to-end, the window's) built with
# AddressSanitizer and UndefinedBehaviorSanitizer, the serial component (its reader threads)
# under ThreadSanitizer, and a short run of every fuzz target. The plain debug build (the dev
# preset) is for working; the sanitized one runs the same tests and more checks.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${PX800_FUZZ_SECONDS:-10}

bash scripts/deps.sh

echo "== every suite under ASan and UBSan"
bash scripts/build.sh asan
ctest --preset asan --output-on-failure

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
echo "== all checks passed"
