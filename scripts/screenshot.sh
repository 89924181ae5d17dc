#!/usr/bin/env bash
# The README's pictures: the real px800 window, under Xvfb with a CJK font, on ten emulated
# units, after an Auto with the demo firmware, and each of its dialogs with its default
# content, then the serial-number page after an Auto by a serial-number rule and the rule's
# editor; the window once more in English; the window on a bench PC's 1366x768 screen, in
# Chinese and in English; and a station's window in operator mode after a run where unit 4
# failed, running a signed job. Writes docs/window.png, docs/window-en.png, docs/window-1366x768.png,
# docs/window-1366x768-en.png, docs/window-operator.png, docs/serial-rule.png,
# docs/serial-rule-editor.png and the dialogs' pictures beside them (or into folder $1).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
bash scripts/deps.sh
bash scripts/build.sh dev px800-screenshot px800-sim >/dev/null

home=$(mktemp -d)
source scripts/lib/sim.sh
trap 'sim_stop; rm -rf "$home"' EXIT

sim_start build/dev/src/sim/px800-sim "$home" --count 10

mkdir -p "$out"
# Settings the picture must not depend on (a remembered window size) stay in the scratch folder.
XDG_CONFIG_HOME="$home" xvfb-run -a -s "-screen 0 1400x1000x24" \
  build/dev/src/gui/px800-screenshot "$home" CMT4531KCQ6 examples/demo-firmware.hex "$out"
XDG_CONFIG_HOME="$home" xvfb-run -a -s "-screen 0 1400x1000x24" \
  build/dev/src/gui/px800-screenshot "$home" CMT4531KCQ6 examples/demo-firmware.hex "$out" en
for small in small small-en; do
  XDG_CONFIG_HOME="$home" xvfb-run -a -s "-screen 0 1366x768x24" \
    build/dev/src/gui/px800-screenshot "$home" CMT4531KCQ6 examples/demo-firmware.hex "$out" \
    "$small"
done
sim_stop

station=$(mktemp -d)
trap 'sim_stop; rm -rf "$home" "$station"' EXIT
sim_start build/dev/src/sim/px800-sim "$station" --count 10 --fault 4:status:0x95=0xE2
XDG_CONFIG_HOME="$station" xvfb-run -a -s "-screen 0 1400x1000x24" \
  build/dev/src/gui/px800-screenshot "$station" CMT4531KCQ6 examples/demo-firmware.hex "$out" \
  operator
echo "wrote the pictures in $out"
