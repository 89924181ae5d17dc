#!/usr/bin/env bash
# How close the host comes to the wire: px800-sim paces ten units at 1,000,000 baud (11 bits
# a byte) and px800-cli runs Auto with a 256-KiB image on all ten. Prints the measured time,
# the wire time of one channel's bytes, and their ratio; then, unpaced, the block exchanges
# per second the host sustains across the ten channels; and paced again with a serial-number
# rule, every chip its own bytes, reserved and committed in the ledger with its fsyncs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh release px800-cli px800-sim >/dev/null
cli=build/release/src/cli/px800-cli
sim=build/release/src/sim/px800-sim
work=$(mktemp -d)
source scripts/lib/sim.sh
trap 'sim_stop; rm -rf "$work"' EXIT

python3 -c "import random; r=random.Random(256); open('$work/image.bin','wb').write(bytes(r.getrandbits(8) for _ in range(256*1024)))"
$cli convert "$work/image.bin" "$work/image.hex" --base 0x01000000 --size-kb 256 >/dev/null

cat >"$work/rule.json" <<'JSON'
{"name": "bench", "overwrite": true, "fields": [
  {"name": "sn", "kind": "counter", "address": "0x0103FFF0", "format": "dec", "width": 10},
  {"name": "crc", "kind": "check", "address": "0x0103FFFC", "format": "crc16-le", "over": ["sn"]}]}
JSON

run() {  # run BAUD [ARGS]: Auto on ten units; prints seconds (slowest channel) and bytes of unit 1
  local baud=$1
  shift
  sim_start "$sim" "$work" --count 10 --pace-baud "$baud"
  "$cli" --app-dir "$work" --json auto --chip CMT4531KCQ6 --file "$work/image.hex" "$@" \
    >"$work/result.json"
  sim_stop
  python3 - "$work/result.json" "$work/sim.err" "$baud" "$*" <<'PY'
import json, re, sys
result = json.load(open(sys.argv[1]))
assert result["ok"] == 10, result
label = " with a serial-number rule" if sys.argv[4] else ""
seconds = max(c["seconds"] for c in result["channels"])
m = re.search(r"unit 1: (\d+) bytes from the host, (\d+) bytes to it", open(sys.argv[2]).read())
total = int(m.group(1)) + int(m.group(2))
baud = int(sys.argv[3])
if baud:
    wire = total * 11 / baud
    print(f"paced at {baud} baud{label}: measured {seconds:.3f} s, wire {wire:.3f} s "
          f"({total} bytes on channel 1), ratio {seconds / wire:.3f}")
else:
    blocks = 10 * 2 * 64  # ten channels, 64 program and 64 verify blocks each
    print(f"unpaced: {seconds:.3f} s for {blocks} block exchanges, {blocks / seconds:.0f} blocks/s")
PY
}
run 1000000
run 0
run 1000000 --sn-rule "$work/rule.json"
