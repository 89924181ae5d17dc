#!/usr/bin/env bash
# Times px800-cli convert against objcopy and srec_cat, whole process against whole process,
# on a 4-MiB image made with a fixed seed: HEX -> BIN, S-record -> BIN and BIN -> HEX.
# Prints the median of several interleaved runs of each, the ratio ours / theirs, and a
# plain cp of the same input file as the floor. Every run writes a new file (the old output
# is removed first, untimed): replacing an existing file costs differently with each tool's
# way of writing (ext4 flushes a file renamed over another), which is not conversion work.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
bash scripts/deps.sh
bash scripts/build.sh release >/dev/null
for tool in objcopy srec_cat python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (bash scripts/deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$runs" "$PWD/build/release/src/cli/px800-cli" <<'PY'
import os, random, shlex, shutil, statistics, subprocess, sys, time

work, runs, cli = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.chdir(work)
rng = random.Random(800)
with open("image.bin", "wb") as f:
    f.write(bytes(rng.getrandbits(8) for _ in range(4 * 1024 * 1024)))
def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
sh("srec_cat image.bin -binary -offset 0x08000000 -o image.hex -intel -Output_Block_Size=32")
sh("srec_cat image.bin -binary -offset 0x08000000 -o image.s37 -motorola -Output_Block_Size=32")

rows = [
    ("HEX -> BIN", "image.hex", {
        "px800-cli": f"{cli} convert image.hex out.bin --size-kb 4096",
        "objcopy": "objcopy -I ihex -O binary image.hex out.bin",
        "srec_cat": "srec_cat image.hex -intel -offset -0x08000000 -o out.bin -binary",
    }),
    ("SREC -> BIN", "image.s37", {
        "px800-cli": f"{cli} convert image.s37 out.bin --size-kb 4096",
        "objcopy": "objcopy -I srec -O binary image.s37 out.bin",
        "srec_cat": "srec_cat image.s37 -motorola -offset -0x08000000 -o out.bin -binary",
    }),
    ("BIN -> HEX", "image.bin", {
        "px800-cli": f"{cli} convert image.bin out.hex --size-kb 4096",
        "objcopy": "objcopy -I binary -O ihex --change-addresses 0x08000000 image.bin out.hex",
        "srec_cat": "srec_cat image.bin -binary -offset 0x08000000 -o out.hex -intel "
                    "-Output_Block_Size=32",
    }),
]

quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
         (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]

def timed(cmd):
    for old in ("out.bin", "out.hex", "out.copy"):
        if os.path.exists(old):
            os.remove(old)
    args = shlex.split(cmd)
    path = shutil.which(args[0])
    # Started with posix_spawn, as a shell or hyperfine -N would: no shell's start-up and no
    # copy of this Python process is counted.
    start = time.perf_counter()
    pid = os.posix_spawn(path, args, os.environ, file_actions=quiet)
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {cmd}")
    return elapsed

print(f"median of {runs} runs, ms (input sizes: HEX {os.path.getsize('image.hex')/1e6:.1f} MB, "
      f"S3 {os.path.getsize('image.s37')/1e6:.1f} MB, BIN 4.2 MB)")
print("%-12s %10s %10s %10s %8s %10s %10s" %
      ("row", "px800-cli", "objcopy", "srec_cat", "cp", "/objcopy", "/srec_cat"))
for name, source, commands in rows:
    commands = dict(commands, cp=f"cp {source} out.copy")
    times = {tool: [] for tool in commands}
    for _ in range(runs):  # interleaved, so the machine's noise falls on every tool alike
        for tool, cmd in commands.items():
            times[tool].append(timed(cmd))
    m = {tool: statistics.median(t) for tool, t in times.items()}
    print("%-12s %10.1f %10.1f %10.1f %8.1f %10.2f %10.2f" %
          (name, m["px800-cli"], m["objcopy"], m["srec_cat"], m["cp"],
           m["px800-cli"] / m["objcopy"], m["px800-cli"] / m["srec_cat"]))
PY
