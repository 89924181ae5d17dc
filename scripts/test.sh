#!/usr/bin/env bash
# The tests: dependencies, then every suite (core, end-to-end, the window's offscreen) built
# once with AddressSanitizer and UndefinedBehaviorSanitizer. The plain debug build (the dev
# preset) is for working; the sanitized one runs the same tests and more checks. CI runs this,
# then scripts/ci.sh (ThreadSanitizer, the fuzz targets, the package's install).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

echo "== every suite under ASan and UBSan"
bash scripts/build.sh asan
ctest --preset asan --output-on-failure
echo "== every suite passed"
