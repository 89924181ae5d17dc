"""The driver of bench/production_day.sh; see there."""
import argparse
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

UNITS = 10
CHIP = "CMT4531KCQ6"


def arguments():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--bin", default="build/release")
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--every", type=int, default=100, help="each unit makes a chip every MS")
    p.add_argument("--ng-every", type=int, default=25, help="every Nth chip fails")
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    return p.parse_args()


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def start_units(sim, app, every, ng_every):
    out = open(os.path.join(app, "sim.out"), "w")
    err = open(os.path.join(app, "sim.err"), "w")
    proc = subprocess.Popen([sim, "--count", str(UNITS), "--app-dir", app, "--produce-every",
                             str(every), "--ng-every", str(ng_every)], stdout=out, stderr=err)
    deadline = time.time() + 20
    while time.time() < deadline:
        with open(os.path.join(app, "sim.out")) as f:
            if len(f.read().splitlines()) > UNITS:
                return proc
        time.sleep(0.1)
    proc.kill()
    sys.exit("px800-sim did not get ready")


def run(args, check=True):
    done = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if check and done.returncode != 0:
        sys.exit(f"{' '.join(args)} ended with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


def stop_units(proc, app):
    """Stops the units and returns the chips each reported: {unit: (good, failed)}. Ends the
    run when the emulator did not end well or did not say it for every unit: a day whose chips
    cannot be counted proves nothing."""
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)
    chips = {}
    with open(os.path.join(app, "sim.err")) as f:
        for line in f:
            words = line.split()
            if len(words) >= 8 and words[0] == "unit" and words[3] == "good":
                chips[int(words[1].rstrip(":"))] = (int(words[2]), int(words[5]))
    if proc.returncode != 0 or sorted(chips) != list(range(1, UNITS + 1)):
        sys.exit(f"px800-sim ended with {proc.returncode} and reported the chips of units "
                 f"{sorted(chips)}, not of all {UNITS}: see {app}/sim.err")
    return chips


def record_counts(app):
    """Per channel [ok, failed] of the chips made stand-alone in the app folder's production
    records (the download before also left its lines there)."""
    counts = {}
    for name in sorted(glob.glob(os.path.join(app, "records", "*.jsonl"))):
        with open(name) as f:
            for line in f:
                record = json.loads(line)
                if record.get("command") != "stand-alone":
                    continue
                c = counts.setdefault(record["channel"], [0, 0])
                c[0 if record["result"] == "ok" else 1] += 1
    return counts


def compare(reported, recorded):
    """Chips the units reported that the record lacks, and records of chips never reported."""
    missing = extra = 0
    for unit in range(1, UNITS + 1):
        good, failed = reported.get(unit, (0, 0))
        ok, ng = recorded.get(unit, (0, 0))
        missing += max(0, good - ok) + max(0, failed - ng)
        extra += max(0, ok - good) + max(0, ng - failed)
    return missing, extra


def main():
    a = arguments()
    cli = os.path.abspath(os.path.join(a.bin, "src/cli/px800-cli"))
    sim = os.path.abspath(os.path.join(a.bin, "src/sim/px800-sim"))
    window = os.path.abspath(os.path.join(a.bin, "bench/standalone_window"))
    seconds = a.minutes * 60
    work = tempfile.mkdtemp(prefix="px800-day-")
    print(f"work folder: {work}")
    job = os.path.join(work, "job.pvn")
    run([cli, "project", "save", job, "--chip", CHIP, "--file",
         os.path.abspath("examples/demo-firmware.hex")])

    sides = {}
    for side in ("cli", "window"):
        app = os.path.join(work, side)
        os.makedirs(app)
        units = start_units(sim, app, a.every, a.ng_every)
        run([cli, "--app-dir", app, "download", "--project", job])
        sides[side] = {"app": app, "units": units}

    # Each listener restarts its units into their stand-alone work and listens on: the CLI
    # with watch --restart, the window with its "Start Off-line Progrm" command.
    watch = subprocess.Popen([cli, "--app-dir", sides["cli"]["app"], "--json", "watch",
                              "--restart", "--seconds", str(seconds)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    win = subprocess.Popen([window, sides["window"]["app"], str(seconds)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    started = time.time()
    samples = []  # (seconds, cli kib)
    # The units stop a few seconds before the listeners, so that every chip they reported
    # has been read when the listeners end.
    while time.time() - started < seconds - 5:
        samples.append((time.time() - started, rss_kib(watch.pid)))
        time.sleep(min(5, max(0.1, seconds - 5 - (time.time() - started))))
    reported = {side: stop_units(sides[side]["units"], sides[side]["app"]) for side in sides}
    watch_out, watch_err = watch.communicate(timeout=120)
    win_out, win_err = win.communicate(timeout=120)
    if win.returncode != 0:
        sys.exit(f"standalone_window ended with {win.returncode}:\n{win_err}")
    watched = json.loads(watch_out)
    shown = json.loads(win_out)

    known = [(t, k) for t, k in samples if k is not None]
    cli_peak = max(k for _, k in known)
    # Memory is judged from minute 2 on, once the allocator has settled: a shorter run has no
    # such point, and its growth is not judged.
    settled = known[-1][0] >= 120
    cli_two = next((k for t, k in known if t >= 120), known[-1][1])
    cli_end = known[-1][1]
    cli_missing, cli_extra = compare(reported["cli"], record_counts(sides["cli"]["app"]))
    win_missing, win_extra = compare(reported["window"],
                                     record_counts(sides["window"]["app"]))
    chips = {side: sum(g + f for g, f in reported[side].values()) for side in reported}

    rows = [
        ("minutes", f"{a.minutes:g}", f"{a.minutes:g}"),
        ("a chip per unit every", f"{a.every} ms", f"{a.every} ms"),
        ("chips the units reported", chips["cli"], chips["window"]),
        ("chips counted by the listener", watched["ok"] + watched["ng"],
         shown["ok"] + shown["ng"]),
        ("reported chips missing from the record", cli_missing, win_missing),
        ("record lines of no reported chip", cli_extra, win_extra),
        ("peak RSS", f"{cli_peak / 1024:.1f} MiB", f"{shown['rss_peak_kib'] / 1024:.1f} MiB"),
        ("RSS at minute 2", f"{cli_two / 1024:.1f} MiB",
         f"{shown['rss_at_120s_kib'] / 1024:.1f} MiB"),
        ("growth from minute 2 to the end", f"{(cli_end - cli_two) / 1024:.2f} MiB",
         f"{(shown['rss_end_kib'] - shown['rss_at_120s_kib']) / 1024:.2f} MiB"),
        ("longest GUI stall", "", f"{shown['longest_stall_ms']:.1f} ms "
                                  f"(at {shown['longest_stall_at_s']:.0f} s)"),
        ("GUI stalls over 16 / 30 / 50 ms", "",
         " / ".join(str(shown["stalls_over_ms"][k]) for k in ("16", "30", "50"))),
        ("pane lines held / let go to the log", "",
         f"{shown['pane_lines']} / {shown['pane_lines_let_go']}"),
    ]
    print(f"| {'':40} | {'px800-cli watch':>18} | {'window':>24} |")
    print(f"|{'-' * 42}|{'-' * 20}|{'-' * 26}|")
    for name, c, w in rows:
        print(f"| {name:40} | {str(c):>18} | {str(w):>24} |")
    # The CLI's memory through the run, to tell a slow creep from an allocator settling.
    series = []
    for minute in range(0, int(a.minutes) + 1, max(1, int(a.minutes) // 10)):
        at = next((k for t, k in known if t >= minute * 60), None)
        if at is not None:
            series.append(f"{minute} min {at / 1024:.1f}")
    print("px800-cli watch RSS (MiB): " + ", ".join(series))
    print(f"cores: {os.cpu_count()}")
    listener_differs = (watched["ok"] + watched["ng"] != chips["cli"]
                        or shown["ok"] + shown["ng"] != chips["window"])
    if listener_differs:
        print("a listener counted other chips than the units reported")
    bad = (cli_missing or win_missing or cli_extra or win_extra or listener_differs
           or (settled and cli_end - cli_two >= 2048))
    if not a.keep and not bad:
        shutil.rmtree(work)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
