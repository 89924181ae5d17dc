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
source scripts/lib/sim.sh
trap 'sim_stop; rm -rf "$home"' EXIT

# The units' firmware file, at the version the emulated units run: nothing to upgrade.
head -c 16384 /dev/urandom >"$home/firmware.bin"
build/dev/src/sim/px800-sim fwpack "$home/firmware.bin" "$home/PX800LTR.FWR" \
  --min-version V2.10 >/dev/null

sim_start build/dev/src/sim/px800-sim "$home" --count 4
sed -n 's/^unit /emulated unit /p' "$home/sim.out"

if [[ -n $window ]]; then
  build/dev/src/gui/px800 --app-dir "$home" --chip CMT4531KCQ6 --open examples/demo-firmware.hex
else
  build/dev/src/cli/px800-cli --app-dir "$home" auto --chip CMT4531KCQ6 \
    --file examples/demo-firmware.hex
fi
