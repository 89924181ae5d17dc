#!/usr/bin/env bash
# Fault campaign: px800-cli against ten px800-sim units with seeded random faults; prints a
# table and exits 1 on a false ok, a crash, a hang or an unexpected outcome.
#   bench/fault_campaign.sh [--rounds N] [--seed S] [--bin DIR] [--keep] [-v]
# DIR is a build folder (default build/dev) or a folder holding px800-cli and px800-sim.
set -euo pipefail
exec python3 "$(dirname "$0")/fault_campaign.py" "$@"
