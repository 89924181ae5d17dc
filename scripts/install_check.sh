#!/usr/bin/env bash
# Installs the Debian package as a bench PC would and runs the installed programs as a new
# user would: versions, two emulated units, a search and Auto with English and Chinese lines.
# Needs root (or sudo); it installs into this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/package.sh build/package >/dev/null
deb=$(ls build/package/px800_*.deb)
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get install -y -q "./$deb" >/dev/null
for program in px800-cli px800-sim; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || { echo "$program is not in /usr/bin" >&2; exit 1; }
done
/usr/bin/px800-cli --version
/usr/bin/px800-sim --version
test -s /usr/share/man/man1/px800-cli.1
test -s /usr/lib/systemd/system/px800-push.service
# The README's links hold where it is installed.
for page in $(grep -o '](docs/[^)]*)' README.md | sed 's/^](//; s/)$//'); do
  test -s "/usr/share/doc/px800/$page" || { echo "$page is not installed beside the README" >&2; exit 1; }
done

home=$(mktemp -d)
export PX800_HOME=$home
source scripts/lib/sim.sh
trap 'sim_stop; rm -rf "$home"' EXIT
sim_start /usr/bin/px800-sim "$home" --count 2

english=$(/usr/bin/px800-cli --lang en search)
grep -q "Programmer 1 : " <<<"$english" || { echo "$english"; echo "no English lines" >&2; exit 1; }
original=$(/usr/bin/px800-cli --lang zh search)
grep -q " 编程器 1 : " <<<"$original" || { echo "$original"; echo "no original lines" >&2; exit 1; }
/usr/bin/px800-cli --lang en auto --chip CMT4531KCQ6 \
  --file /usr/share/doc/px800/examples/demo-firmware.hex
echo "the package installs and its programs run"
