#!/usr/bin/env bash
# Builds the release preset and measures the record's way to a line's central store against a
# throw-away PostgreSQL server (fsync off, on this machine's disk): lines pushed per second,
# and a chip's end to its row with record push --follow. Arguments: LINES RUNS SAMPLES.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh release central_bench >/dev/null
build/release/bench/central_bench "${1:-20000}" "${2:-5}" "${3:-40}"
