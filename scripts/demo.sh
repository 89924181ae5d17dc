#!/usr/bin/env bash
# The host on four emulated programmer units: px800-sim serves them on pseudo-terminals in a
# temporary application folder. With a display, the window opens on them with the demo
# firmware loaded and the chip chosen, ready for Auto (F5, or the button "自动"); without one,
# px800-cli finds them and runs Auto (blank check, program, verify, option bytes) on all four.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
window=
[[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] && window=yes
bash scripts/build.sh dev px800-cli px800-sim ${window:+px800} >/dev/null

home=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

# The units' firmware file, at the version the emulated units run: nothing to upgrade.
head -c 16384 /dev/urandom >"$home/firmware.bin"
build/dev/src/sim/px800-sim fwpack "$home/firmware.bin" "$home/PX800LTR.FWR" \
  --min-version V2.10 >/dev/null

build/dev/src/sim/px800-sim --count 4 --app-dir "$home" >"$home/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$home/sim.out" 2>/dev/null && break
  sleep 0.05
done
grep -q '^ready' "$home/sim.out" || { cat "$home/sim.out" >&2; echo "px800-sim did not start" >&2; exit 1; }
sed -n 's/^unit /emulated unit /p' "$home/sim.out"

if [[ -n $window ]]; then
  build/dev/src/gui/px800 --app-dir "$home" --chip CMT4531KCQ6 --open examples/demo-firmware.hex
else
  build/dev/src/cli/px800-cli --app-dir "$home" auto --chip CMT4531KCQ6 \
    --file examples/demo-firmware.hex
fi
