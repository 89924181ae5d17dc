#!/usr/bin/env bash
# Every benchmark and comparison in one run, and one table of their ratios with the machine's
# core count: the frame codec against a plain byte sum, the block exchanges, the object-file
# conversions against objcopy and srec_cat, Auto on ten paced units through px800-cli and
# through the window as ratios of the wire time (and with a serial-number rule), the ledger's
# cost per chip, unpaced blocks per second, a project save and
# load of a full flash (256 KiB, the largest chip of the menu) against a plain copy of the
# project file, the 4-MiB hex view and the window's longest stall. Each part prints its own lines first. Nothing is written into the
# tree; medians of RUNS runs (default 5), on a shared machine take them as such.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bash scripts/deps.sh
bash scripts/build.sh release >/dev/null
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

part() {  # part NAME COMMAND...: runs it, shows its lines, keeps them for the table
  local name=$1
  shift
  echo "== $name"
  "$@" | tee "$log/$name.txt"
}

part codec bash bench/run.sh "$runs"
part exchange build/release/bench/exchange_bench --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_filter='.*' 2>/dev/null
part objfiles bash bench/objfile_compare.sh "$runs"
part wire bash bench/wire_ratio.sh
part ledger build/release/bench/ledger_bench --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true 2>/dev/null
if [[ -x build/release/bench/gui_bench ]]; then
  part window env QT_QPA_PLATFORM=offscreen build/release/bench/gui_bench "$runs"
fi

# A project of a full flash saved and shown (loaded and checked) against cp of the same file.
part project python3 - "$runs" build/release/src/cli/px800-cli <<'PY'
import os, random, statistics, subprocess, sys, tempfile, time
runs, cli = int(sys.argv[1]), os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp()
os.chdir(work)
rng = random.Random(1024)
with open("image.bin", "wb") as f:
    f.write(bytes(rng.getrandbits(8) for _ in range(256 * 1024)))
subprocess.run([cli, "convert", "image.bin", "image.hex", "--base", "0x01000000", "--size-kb",
                "256"], check=True, stdout=subprocess.DEVNULL)
def timed(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000
save = [timed([cli, "project", "save", "job.pvn", "--chip", "CMT4531KCQ6", "--file", "image.hex"])
        for _ in range(runs)]
size = os.path.getsize("job.pvn")
load = [timed([cli, "project", "show", "job.pvn"]) for _ in range(runs)]
copy = [timed(["cp", "job.pvn", "copy.pvn"]) for _ in range(runs)]
s, l, c = statistics.median(save), statistics.median(load), statistics.median(copy)
print(f"project of {size} bytes: save {s:.1f} ms, load {l:.1f} ms, cp {c:.1f} ms "
      f"(medians of {runs}); save/cp {s / c:.2f}, load/cp {l / c:.2f}")
PY

echo
python3 - "$log" "$(nproc)" <<'PY'
import os, re, sys
log, cores = sys.argv[1], sys.argv[2]
def text(name):
    path = os.path.join(log, name + ".txt")
    return open(path).read() if os.path.exists(path) else ""
rows = []
for line in text("codec").splitlines()[1:]:
    parts = line.split()
    if len(parts) >= 5:
        rows.append((f"frame codec: {parts[0]}", parts[-1], "x the byte-sum loop's speed"))
for line in text("objfiles").splitlines()[2:]:
    parts = line.split()  # "HEX -> BIN", four times in ms, two ratios
    if len(parts) >= 7:
        name = " ".join(parts[:-6])
        rows.append((f"convert {name}", parts[-2], "x objcopy's time"))
        rows.append((f"convert {name}", parts[-1], "x srec_cat's time"))
wire = text("wire")
m = re.search(r"ratio ([\d.]+)", wire)
if m:
    rows.append(("Auto, 10 paced units, px800-cli", m.group(1), "x the wire time"))
m = re.search(r"with a serial-number rule: .* ratio ([\d.]+)", wire)
if m:
    rows.append(("Auto, 10 paced units, a serial-number rule", m.group(1), "x the wire time"))
m = re.search(r"(\d+) blocks/s", wire)
if m:
    rows.append(("Auto, 10 unpaced units, px800-cli", m.group(1), "block exchanges per second"))
window = text("window")
m = re.search(r"ratio to the wire ([\d.]+), longest GUI stall ([\d.]+) ms", window)
if m:
    rows.append(("Auto, 10 paced units, the window", m.group(1), "x the wire time"))
    rows.append(("the window's longest stall", m.group(2), "ms"))
m = re.search(r"median ([\d.]+) ms", window)
if m:
    rows.append(("4-MiB hex view opened and scrolled", m.group(1), "ms"))
project = text("project")
m = re.search(r"save/cp ([\d.]+), load/cp ([\d.]+)", project)
if m:
    rows.append(("project save, 256-KiB flash", m.group(1), "x cp of the file"))
    rows.append(("project load, 256-KiB flash", m.group(2), "x cp of the file"))
for line in text("ledger").splitlines():
    if "_median" in line:
        parts = line.split()
        rows.append((f"ledger: {parts[0].replace('_median', '')}", parts[1] + " " + parts[2],
                     "median time, with its syncs"))
for line in text("exchange").splitlines():
    if "_median" in line:
        parts = line.split()
        rows.append((f"exchange: {parts[0].replace('_median', '')}", parts[1] + " " + parts[2],
                     "median time"))
print(f"== report ({cores} cores)")
width = max(len(r[0]) for r in rows) if rows else 10
for name, value, unit in rows:
    print(f"{name:<{width}}  {value:>10}  {unit}")
PY
