#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json (default: dev) into build/<preset>;
# further arguments name the targets to build (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
shift || true
cmake --preset "$preset" >/dev/null
if [[ $# -gt 0 ]]; then
  cmake --build --preset "$preset" --target "$@"
else
  cmake --build --preset "$preset"
fi
