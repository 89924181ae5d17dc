#!/usr/bin/env bash
# The README's picture of the window: the real px800 window, under Xvfb with a CJK font, on
# ten emulated units, after an Auto with the demo firmware. Writes docs/window.png (or $1).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/window.png}
bash scripts/deps.sh
bash scripts/build.sh dev px800-screenshot px800-sim >/dev/null

home=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

build/dev/src/sim/px800-sim --count 10 --app-dir "$home" >"$home/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$home/sim.out" 2>/dev/null && break
  sleep 0.05
done
grep -q '^ready' "$home/sim.out" || { cat "$home/sim.out" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
# Settings the picture must not depend on (a remembered window size) stay in the scratch folder.
XDG_CONFIG_HOME="$home" xvfb-run -a -s "-screen 0 1400x1000x24" \
  build/dev/src/gui/px800-screenshot "$home" CMT4531KCQ6 examples/demo-firmware.hex "$out"
echo "wrote $out"
