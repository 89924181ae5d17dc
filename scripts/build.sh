#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json (default: dev) into build/<preset>.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
