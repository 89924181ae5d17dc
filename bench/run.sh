#!/usr/bin/env bash
# Builds the release preset and runs the frame benchmarks several times, printing for each
# routine the median throughput, the median time per 4,170-byte frame, and its speed as a
# ratio of the plain byte-sum loop measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${1:-9}
bash scripts/deps.sh
bash scripts/build.sh release >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/release/bench/frame_bench --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_out_format=json \
  --benchmark_out="$out" >/dev/null 2>&1
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
rows = {b["run_name"]: b for b in runs if b.get("aggregate_name") == "median"}
reference = rows["BM_ByteSum"]["MB/s"]
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}
print("%-22s %9s %13s %12s" % ("routine (median)", "MB/s", "time/frame", "vs byte sum"))
for name, b in rows.items():
    micros = b["real_time"] * scale[b["time_unit"]]
    print("%-22s %9.0f %10.2f us %12.2f" % (name[3:], b["MB/s"], micros, b["MB/s"] / reference))
PY
