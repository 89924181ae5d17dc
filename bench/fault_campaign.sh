#!/usr/bin/env bash
# Fault campaign: px800-cli against ten px800-sim units with seeded random faults; prints a
# table and exits 1 on a false ok, a crash, a hang or an unexpected outcome.
#   bench/fault_campaign.sh [--rounds N] [--seed S] [--bin DIR] [--keep] [-v]
# DIR is a build folder or a folder holding px800-cli and px800-sim; without --bin the dev
# preset's two programs are built first (and what they need installed) and used.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ " $* " != *" --bin "* ]]; then
  bash scripts/deps.sh
  bash scripts/build.sh dev px800-cli px800-sim >/dev/null
fi
exec python3 bench/fault_campaign.py "$@"
