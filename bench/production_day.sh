#!/usr/bin/env bash
# A day of production, compressed: ten px800-sim units make chips by themselves as fast as
# asked while px800-cli watch listens, and ten more while the window listens, for --minutes
# (default 30). Prints the resident memory of both (peak, growth from minute 2 to the end), the
# window's longest stall and pane size, and whether every chip the units reported is in each
# production record. Exits 1 when a chip is missing from a record or a record holds a chip no
# unit reported, when a listener counted other chips than the units reported, when the units'
# counts cannot be read, or when the CLI grew by 2 MiB or more.
#   bash bench/production_day.sh [--minutes M] [--every MS] [--ng-every N] [--keep]
# Builds the release preset first (px800-cli, px800-sim, standalone_window).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh release px800-cli px800-sim standalone_window >/dev/null
exec python3 bench/production_day.py --bin build/release "$@"
