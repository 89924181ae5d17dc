#!/usr/bin/env python3
"""Fault campaign: px800-cli against ten px800-sim units, some of them faulty.

Each round starts ten emulated units in a fresh app folder with a seeded random mix of the
emulator's faults (most units have none), runs one command on all of them (auto; verify or
read-memory after an auto; download of a saved project), stops the emulator so that it dumps
what each unit holds, and judges every channel of the JSON:

  false ok    a channel reported ok whose unit does not hold what was sent: the chip's flash
              differs from the image (auto, verify), the file read differs from the chip
              (read-memory), the unit stores another job header or other flash (download)
  crash       px800-cli ended by a signal, or px800-sim died or did not end well
  hang        px800-cli did not end within its --timeout and a margin (it is killed)
  unexpected  a result the faults do not explain: a fault that must fail ended ok, a unit
              without a fault (or with a harmless one) did not end ok, a "timeout" result,
              an ok line that is not the command's success text, or an exit status that does
              not match the results

What the units must hold is made without the code under test: the image by srec_cat from
the object file, placed at the chip's flash start, and the job header from its layout, the
window's start values and check values computed here. The emulated chips program as NOR
flash does (bits only cleared), so a unit that calls a dirty chip blank is caught by verify.

Every one of them makes the exit status 1. The rounds of --seed S run with seeds S, S+1, ...;
a problem is printed with its round's seed, and --seed SEED --rounds 1 replays that round
alone. Standard library and srec_cat (Debian's srecord).
"""

import argparse
import collections
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CHIP = "CMT4531KCQ6"
FIRMWARE = ROOT / "examples" / "demo-firmware.hex"
# The chip of the menu: 256 KiB of flash from 0x01000000, programmer model 26, family 0x80,
# sub-type 4, no option bytes, no data area.
FLASH_START = 0x01000000
FLASH_KB = 256
UNITS = 10
CLI_TIMEOUT = 40  # the CLI's --timeout, seconds: far above every wait of the host below
MARGIN = 15  # past --timeout, a CLI run is a hang
SEARCH_TIMEOUT = 1.5
FAULTY_SHARE = 0.3  # of the units in a round

# How long the host waits for a reply before it fails the channel: 5 s for the first request
# of a command (plus the power-up and reset delays of 100 ms each), 20 s (plus the same) for an
# erase, 2 s for every later block. A delay past a command's wait must fail, one well below it
# must not.
FIRST_WAIT_MS = 5200
ERASE_WAIT_MS = 20200
BLOCK_WAIT_MS = 2000
DELAYS_MS = [30, 150, 500, 1200, 3000, 6500]
TIMED_OUT = "命令执行操作超时！"

OK_TEXTS = {
    "auto": "Flash数据校验成功！",
    "verify": "Flash数据校验成功！",
    "download": "数据下载成功！",
    "read-memory": "Main Flash读取成功！",
}
SUCCESS_TEXTS = set(OK_TEXTS.values()) | {"操作成功！"}

# Answers a unit gives while the fault-free command runs on a blank chip, its search's
# identification included: Auto on the demo image is a blank check, two program blocks and
# two verify blocks; verify two reads; read-memory 64 reads of 4 KiB; download the job header
# and two blocks (the restart has no answer).
ANSWERS = {"auto": 6, "verify": 3, "read-memory": 65, "download": 4}

# Commands the host sends, as (code, sub-operation) the way the emulator's status and delay
# faults name them.
BLANK_CHECK = (0x93, 0x0005)
ERASE = (0x93, 0x0003)
PROGRAM = (0x95, None)
READ_FLASH = (0x9B, None)
JOB_HEADER = (0x53, None)
JOB_BLOCK = (0x55, None)

# Status faults worth drawing: the command and the answers it may get instead of its own.
# 0x00 and 0x06 are a unit claiming success for work it did not do.
CHIP_STATUSES = [
    (BLANK_CHECK, [0x15, 0x13, 0x10, 0x5A, 0x00, 0x06, 0x45, 0x36, 0x60, 0xE0]),
    (ERASE, [0x45, 0xE1, 0x00, 0x06]),
    (PROGRAM, [0xE2, 0x2C, 0x31, 0x00, 0x06]),
    # 6 to a verify read-back is the unit's own word that the chip verified, which the host
    # takes, as the units expect: a unit that says so over a wrong chip is not a fault the
    # host can see, so it is not drawn.
    (READ_FLASH, [0x00, 0x31, 0x45, 0x20]),
]
# A download has no read-back: a unit that claims to store a job and does not cannot be
# caught, so only failures are drawn here.
DOWNLOAD_STATUSES = [(JOB_HEADER, [0x34, 0x45, 0xC2]), (JOB_BLOCK, [0xD0, 0x45, 0xE0])]
# The shortest wait among the requests of each command the rounds send (every command but the
# blank check, the erase and the job header has later blocks).
WAIT_MS = {
    BLANK_CHECK: FIRST_WAIT_MS,
    ERASE: ERASE_WAIT_MS,
    PROGRAM: BLOCK_WAIT_MS,
    READ_FLASH: BLOCK_WAIT_MS,
    JOB_HEADER: FIRST_WAIT_MS,
    JOB_BLOCK: BLOCK_WAIT_MS,
}

KIND_WEIGHTS = {
    "status": 30,
    "delay": 12,
    "badcheck": 8,
    "garbage": 10,
    "pieces": 10,
    "hangup": 12,
    "mute": 8,
    "silent": 5,
    "dirty": 7,
    "protected": 6,
}
# Kinds a unit has alone: they end every exchange, so another fault would never be reached.
ALONE = {"badcheck", "hangup", "mute", "silent"}


def command_text(command):
    code, parameter = command
    return f"0x{code:02X}" if parameter is None else f"0x{code:02X}/0x{parameter:04X}"


class Unit:
    """One emulated unit's faults, as --fault specs and as what the model needs."""

    def __init__(self):
        self.specs = []
        self.kinds = []
        self.statuses = {}  # command -> answer
        self.delays = {}  # command -> ms
        self.hangup = None
        self.mute = None
        self.silent = False
        self.badcheck = False
        self.dirty = False
        self.protected = False

    def add(self, kind, spec):
        self.kinds.append(kind)
        self.specs.append(spec)

    def status(self, command):
        return self.statuses.get(command)

    def too_slow(self, command):
        return self.delays.get(command, 0) > WAIT_MS[command]


def draw_fault(rng, unit, kind, area):
    statuses = DOWNLOAD_STATUSES if area == "download" else CHIP_STATUSES
    if kind == "status":
        free = [(c, answers) for c, answers in statuses if c not in unit.statuses]
        command, answers = rng.choice(free)
        answer = rng.choice(answers)
        unit.statuses[command] = answer
        unit.add(kind, f"status:{command_text(command)}=0x{answer:02X}")
    elif kind == "delay":
        command, ms = rng.choice(statuses)[0], rng.choice(DELAYS_MS)
        unit.delays[command] = ms
        unit.add(kind, f"delay:{command_text(command)}={ms}")
    elif kind == "garbage":
        unit.add(kind, f"garbage:{rng.choice([1, 2, 16, 200, 1500, 5000])}")
    elif kind == "pieces":
        unit.add(kind, f"pieces:{rng.choice([1, 2, 7, 64, 511])}")
    elif kind == "dirty":
        unit.dirty = True
        unit.add(kind, "dirty")
    elif kind == "protected":
        unit.protected = True
        unit.add(kind, "protected")
    else:
        raise AssertionError(kind)


def draw_unit(rng, area, answers):
    unit = Unit()
    if rng.random() >= FAULTY_SHARE:
        return unit
    kinds = list(KIND_WEIGHTS)
    kind = rng.choices(kinds, [KIND_WEIGHTS[k] for k in kinds])[0]
    if kind == "badcheck":
        unit.badcheck = True
        unit.add(kind, "badcheck")
    elif kind == "silent":
        unit.silent = True
        unit.add(kind, "silent")
    elif kind == "hangup":
        unit.hangup = rng.randint(0, answers + 2)
        unit.add(kind, f"hangup:{unit.hangup}")
    elif kind == "mute":
        unit.mute = rng.randint(0, answers)
        unit.add(kind, f"mute:{unit.mute}")
    else:
        draw_fault(rng, unit, kind, area)
        # Now and then a second one: a dirty chip and a failing erase, a program that claims
        # success and a read that does too...
        if rng.random() < 0.3:
            more = [k for k in kinds
                    if k == "status" or (k not in ALONE and k not in unit.kinds)]
            if area == "download":
                more = [k for k in more if k not in ("dirty", "protected")]
            second = rng.choices(more, [KIND_WEIGHTS[k] for k in more])[0]
            if second != "status" or len(unit.statuses) < 2:
                draw_fault(rng, unit, second, area)
    return unit


# What the host must make of a unit: "ok", "failed", "not-connected", "not-ok" (failed or
# not-connected) or "any".
ALLOWED = {
    "ok": {"ok"},
    "failed": {"failed"},
    "not-connected": {"not-connected"},
    "not-ok": {"failed", "not-connected"},
    "any": {"ok", "failed", "not-connected"},
}


def expect_auto(unit):
    """Auto's steps as the host takes them, against the unit's faults."""
    blank = unit.status(BLANK_CHECK)
    if unit.too_slow(BLANK_CHECK):
        return "failed"
    if blank is None:
        blank = 0x13 if unit.protected else 0x15 if unit.dirty else 0x00
    erased = False
    if blank in (0x15, 0x10, 0x13, 0x5A):  # not blank, or read-protected: erase first
        erase = unit.status(ERASE)
        if unit.too_slow(ERASE) or (erase is not None and erase not in (0x00, 0x06)):
            return "failed"
        erased = erase is None  # a faked success erased nothing
    elif blank not in (0x00, 0x06):
        return "failed"
    if unit.dirty and not erased:
        return "failed"  # its cleared bits stay under the programming, and verify finds them
    program = unit.status(PROGRAM)
    if unit.too_slow(PROGRAM) or program is not None:
        return "failed"  # a refused block, or a block never written that verify finds
    if unit.too_slow(READ_FLASH) or unit.status(READ_FLASH) is not None:
        return "failed"  # a read-back without its data verifies nothing
    return "ok"


def expect(unit, command, before, channel_holds):
    """The expected result of one run; before is the answers the unit gave in earlier runs of
    the round, channel_holds whether its chip holds the image (for verify)."""
    if unit.silent:
        return "not-connected"
    if unit.mute is not None:
        if unit.mute <= before:
            return "not-connected"  # silent from this run's search on
        if unit.mute < before + ANSWERS[command]:
            return "failed"
    if unit.hangup is not None:
        end = before + ANSWERS[command]
        if unit.hangup < end:
            return "not-ok"
        if unit.hangup == end:
            return "any"  # the last answer races the hang-up
    if unit.badcheck:
        return "failed"
    if command == "auto":
        return expect_auto(unit)
    if command in ("verify", "read-memory"):
        if unit.too_slow(READ_FLASH) or unit.status(READ_FLASH) is not None:
            return "failed"
        return "ok" if command == "read-memory" or channel_holds else "failed"
    if command == "download":
        if (unit.too_slow(JOB_HEADER) or unit.too_slow(JOB_BLOCK)
                or unit.status(JOB_HEADER) is not None or unit.status(JOB_BLOCK) is not None):
            return "failed"
        return "ok"
    raise AssertionError(command)


class Campaign:
    def __init__(self, cli, sim, work, verbose):
        self.cli = cli
        self.sim = sim
        self.work = work
        self.verbose = verbose
        self.commands = collections.Counter()
        self.faults = collections.Counter()
        self.outcomes = collections.Counter()
        self.operations = 0
        self.false_ok = 0
        self.crashes = 0
        self.hangs = 0
        self.unexpected = 0
        self.rounds = 0
        self.problems = []
        self.env = dict(os.environ, LANGUAGE="zh")
        self.prepare()

    # -- the job every round uses ---------------------------------------------------------

    def prepare(self):
        self.project = self.work / "job.pvn"
        self.cli_checked(["project", "save", str(self.project), "--chip", CHIP, "--file",
                          str(FIRMWARE)])
        self.flash_bytes = FLASH_KB * 1024
        self.image, file_sum = reference_image(FIRMWARE, self.work)
        self.used_kb = used_flash_kb(self.image)
        self.job_header = reference_job_header(self.image, file_sum, self.used_kb,
                                               FIRMWARE.name)

    def cli_checked(self, args):
        done = subprocess.run([str(self.cli)] + args, capture_output=True, env=self.env,
                              timeout=60)
        if done.returncode != 0:
            sys.exit(f"fault_campaign: px800-cli {' '.join(args)} ended with "
                     f"{done.returncode}: {done.stderr.decode(errors='replace')}")
        return done.stdout

    # -- one round --------------------------------------------------------------------------

    def round(self, seed):
        rng = random.Random(seed)
        command = rng.choices(["auto", "verify", "read-memory", "download"], [60, 15, 13, 12])[0]
        runs = ["auto", command] if command in ("verify", "read-memory") else [command]
        area = "download" if command == "download" else "chip"
        channel = rng.randint(1, UNITS)  # read-memory's
        pace = rng.random() < 0.2
        total = sum(ANSWERS[r] for r in runs)
        units = [draw_unit(rng, area, total) for _ in range(UNITS)]
        self.commands[command] += 1
        for unit in units:
            self.faults.update(unit.kinds)
        self.rounds += 1

        folder = self.work / f"round-{seed}"
        folder.mkdir()
        sim_args = [str(self.sim), "--count", str(UNITS), "--app-dir", str(folder),
                    "--dump-dir", str(folder)]
        if pace:
            sim_args += ["--pace-baud", "1000000"]
        for n, unit in enumerate(units, 1):
            for spec in unit.specs:
                sim_args += ["--fault", f"{n}:{spec}"]
        faults = " ".join(f"{n}:{s}" for n, u in enumerate(units, 1) for s in u.specs)
        label = f"round seed {seed} ({' then '.join(runs)}{', paced' if pace else ''}; " \
                f"faults {faults or 'none'})"
        problems_before = len(self.problems)

        def problem(kind, text):
            self.problems.append(f"{label}: {kind}: {text}")
            if kind == "false ok":
                self.false_ok += 1
            elif kind == "crash":
                self.crashes += 1
            elif kind == "hang":
                self.hangs += 1
            else:
                self.unexpected += 1

        started = time.monotonic()
        sim_out = open(folder / "sim.out", "wb")
        sim = subprocess.Popen(sim_args, stdout=sim_out, stderr=subprocess.STDOUT)
        reports = []
        try:
            if not self.wait_ready(folder / "sim.out", sim):
                problem("crash", f"px800-sim did not start: {self.tail(folder / 'sim.out')}")
                return
            for run in runs:
                reports.append((run, self.run_cli(run, folder, channel, problem)))
        finally:
            ended = self.stop_sim(sim, problem)
            sim_out.close()

        flashes, jobs = {}, {}
        if ended:
            for n in range(1, UNITS + 1):
                dumps = [folder / f"unit{n}.{kind}" for kind in ("flash", "job", "jobflash")]
                if not all(d.exists() for d in dumps):
                    problem("crash", f"px800-sim wrote no dump for unit {n}")
                    continue
                flashes[n] = dumps[0].read_bytes()
                jobs[n] = (dumps[1].read_bytes(), dumps[2].read_bytes())
        holds = {n: self.chip_holds_image(f) for n, f in flashes.items()}

        before = [0] * (UNITS + 1)
        for run, report in reports:
            if report is not None:
                self.judge(run, report, units, channel, before, holds, flashes, jobs, folder,
                           problem)
            for n in range(1, UNITS + 1):
                if run != "read-memory" or n == channel:
                    before[n] += ANSWERS[run]
        if self.verbose or len(self.problems) > problems_before:
            seconds = time.monotonic() - started
            print(f"{label}: {seconds:.1f} s, {len(self.problems) - problems_before} problem(s)",
                  flush=True)
        if len(self.problems) == problems_before:
            shutil.rmtree(folder, ignore_errors=True)

    def wait_ready(self, out, sim):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            lines = out.read_text(errors="replace").splitlines()
            if lines[:1] == ["ready"] and len(lines) > UNITS:
                return True
            if sim.poll() is not None:
                return False
            time.sleep(0.02)
        return False

    @staticmethod
    def tail(path):
        return " | ".join(path.read_text(errors="replace").splitlines()[-3:])

    def run_cli(self, run, folder, channel, problem):
        args = [str(self.cli), "--app-dir", str(folder), "--json", "--timeout", str(CLI_TIMEOUT),
                run, "--search-timeout", str(SEARCH_TIMEOUT)]
        if run == "download":
            args += ["--project", str(self.project)]
        else:
            args += ["--chip", CHIP]
        if run in ("auto", "verify"):
            args += ["--file", str(FIRMWARE)]
        if run == "read-memory":
            args += ["--channel", str(channel), "--out", str(folder / "read.bin")]
        cli = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=self.env, start_new_session=True)
        try:
            out, err = cli.communicate(timeout=CLI_TIMEOUT + MARGIN)
        except subprocess.TimeoutExpired:
            os.killpg(cli.pid, signal.SIGKILL)
            cli.communicate()
            problem("hang", f"px800-cli {run} still ran after {CLI_TIMEOUT + MARGIN} s")
            return None
        if cli.returncode < 0:
            problem("crash", f"px800-cli {run} ended by signal {-cli.returncode}: "
                    f"{err.decode(errors='replace')[-300:]}")
            return None
        try:
            document = json.loads(out)
        except ValueError:
            problem("unexpected outcome", f"px800-cli {run} (exit {cli.returncode}) printed no "
                    f"JSON: {err.decode(errors='replace')[-300:]}")
            return None
        return cli.returncode, document

    def stop_sim(self, sim, problem):
        if sim.poll() is not None:
            problem("crash", f"px800-sim ended by itself with {sim.returncode}")
            return False
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
            problem("hang", "px800-sim did not end within 10 s of SIGTERM")
            return False
        if sim.returncode != 0:
            problem("crash", f"px800-sim ended with {sim.returncode}")
            return False
        return True

    # -- judging a run --------------------------------------------------------------------

    def judge(self, run, report, units, channel, before, holds, flashes, jobs, folder,
              problem):
        status, document = report
        results = {}
        for ch in document.get("channels", []):
            n = ch.get("channel")
            result = ch.get("result")
            message = ch.get("message", "")
            results[n] = result
            self.operations += 1
            self.outcomes[result] += 1
            unit = units[n - 1]
            # What is wrong with this channel's report, the worst first; one problem each.
            false_ok, wrong = [], []
            if result not in ("ok", "failed", "timeout", "not-connected"):
                wrong.append(f"no definite result: {result!r}")
            else:
                wanted = expect(unit, run, before[n], holds.get(n, False))
                if result not in ALLOWED[wanted]:
                    wrong.append(f"expected {wanted}, got {result} ({message!r}, "
                                 f"code {ch.get('code')})")
                if result == "ok":
                    if message != OK_TEXTS[run]:
                        wrong.append(f"ok with the line {message!r}")
                    false_ok += self.holds_what_was_sent(run, n, flashes, jobs, folder)
                elif message in SUCCESS_TEXTS:
                    wrong.append(f"{result} with the line {message!r}")
            if false_ok or wrong:
                where = f"{run} channel {n} [{' '.join(unit.specs) or 'no fault'}]"
                problem("false ok" if false_ok else "unexpected outcome",
                        f"{where}: {'; '.join(false_ok + wrong)}")
        wanted_channels = [channel] if run == "read-memory" else list(range(1, UNITS + 1))
        if sorted(results) != wanted_channels:
            problem("unexpected outcome", f"{run}: channels reported {sorted(results)}")
        values = list(results.values())
        if "failed" in values or "timeout" in values:
            exit_wanted = 1
        elif "not-connected" in values:
            exit_wanted = 3 if run == "read-memory" or set(values) == {"not-connected"} else 1
        else:
            exit_wanted = 0
        if status != exit_wanted:
            problem("unexpected outcome", f"{run}: exit status {status} for results {values}, "
                    f"expected {exit_wanted}")

    def holds_what_was_sent(self, run, n, flashes, jobs, folder):
        """Why a channel reported ok does not hold what the command gave it (empty: it does)."""
        if n not in flashes:
            return []  # no dump to check against: already counted as a crash
        if run in ("auto", "verify"):
            flash = flashes[n]
            if not self.chip_holds_image(flash):
                differ = next(i for i, (a, b) in enumerate(zip(flash, self.image)) if a != b)
                return [f"reported ok, the chip's flash differs from the image at "
                        f"0x{FLASH_START + differ:08X}"]
        if run == "read-memory":
            read = folder / "read.bin"
            data = read.read_bytes() if read.exists() else b""
            if len(data) != self.flash_bytes or data != flashes[n][:len(data)]:
                return [f"reported ok, the file read ({len(data)} bytes) is not the chip's flash"]
        if run == "download":
            header, flash = jobs[n]
            if not header:
                return ["reported ok, the unit holds no job"]
            wrong = header_differences(header, self.job_header)
            if wrong:
                return [f"reported ok, the unit's job header differs at {wrong}"]
            used = self.used_kb * 1024
            if flash[:used] != self.image[:used] or len(flash) != used:
                return [f"reported ok, the unit holds {len(flash)} bytes of job flash that are "
                        f"not the image's {used}"]
        return []

    def chip_holds_image(self, flash):
        """The chip's flash holds the image, and nothing was written past the chip's flash."""
        return (flash[:len(self.image)] == self.image
                and flash[len(self.image):].count(0xFF) == len(flash) - len(self.image))

    # -- the table ------------------------------------------------------------------------

    def table(self, seconds):
        rows = [
            ("rounds", f"{self.rounds} ({', '.join(f'{k} {v}' for k, v in self.commands.items())})"),
            ("channel-operations", str(self.operations)),
            ("faults by kind", ", ".join(f"{k} {self.faults[k]}" for k in KIND_WEIGHTS)),
            ("outcomes by kind", ", ".join(
                f"{k} {self.outcomes[k]}" for k in ("ok", "failed", "not-connected", "timeout"))),
            ("false ok", str(self.false_ok)),
            ("crashes", str(self.crashes)),
            ("hangs", str(self.hangs)),
            ("unexpected outcomes", str(self.unexpected)),
            ("wall time", f"{seconds:.0f} s"),
        ]
        width = max(len(name) for name, _ in rows)
        return "\n".join(f"{name:<{width}}  {value}" for name, value in rows)


# -- what the units must hold, made without the code under test --------------------------------


def reference_image(hex_file, work):
    """The chip's flash after programming the file (256 KiB, erased bytes 0xFF), by srec_cat,
    and the sum of the file's data bytes."""
    placed = work / "reference.bin"
    data_only = work / "reference-data.bin"
    subprocess.run(["srec_cat", str(hex_file), "-intel", "-offset", f"-{FLASH_START:#x}",
                    "-fill", "0xFF", "0", f"{FLASH_KB * 1024:#x}", "-o", str(placed), "-binary"],
                   check=True)
    # The data bytes alone, the holes between them zero: their sum is the file's.
    subprocess.run(["srec_cat", str(hex_file), "-intel", "-offset", f"-{FLASH_START:#x}",
                    "-o", str(data_only), "-binary"], check=True)
    image = placed.read_bytes()
    if len(image) != FLASH_KB * 1024:
        sys.exit(f"fault_campaign: srec_cat wrote {len(image)} bytes, not {FLASH_KB} KiB")
    return image, sum(data_only.read_bytes())


def used_flash_kb(image):
    """KiB up to the end of the last 4-KiB block holding a byte that is not 0xFF."""
    last = len(image.rstrip(b"\xff")) - 1
    return ((max(last, 0) | 0xFFF) + 1) // 1024


def crc16(data):
    """The check value of the units: per byte, shift right and XOR the byte and, when the low
    bit was set, 0x4A12."""
    crc = 0
    for b in data:
        crc = ((crc >> 1) ^ b ^ (0x4A12 if crc & 1 else 0)) & 0xFFFF
    return crc


# The option bytes the window starts with for this chip: read protection off (A5 5A), the other
# value/complement pairs at their erased values, and the last pair 8F 70.
DEFAULT_OPTION_BYTES = bytes.fromhex("A55A" + "FF00" * 8 + "8F70") + b"\xff" * 108

# The header bytes a download fills with random numbers: the control block's 6 and 10-11 (header
# 0x0A, 0x0E, 0x0F) and the 64 bytes at 304; 508-511 check the header and are checked apart.
RANDOM_HEADER_BYTES = {0x0A, 0x0E, 0x0F} | set(range(304, 368)) | set(range(508, 512))


def reference_job_header(image, file_sum, used_kb, product):
    """The 512-byte job header of the window's start values, this chip and this file; its random
    bytes are zero."""
    used = image[:used_kb * 1024]
    chip_sum = sum(used) & 0xFFFF
    option_sum = sum(DEFAULT_OPTION_BYTES[:24]) & 0xFFFF
    control = bytearray(64)
    control[3:6] = bytes([26, 0x80, 4])  # programmer model, family, sub-type
    control[7] = 0x0F  # automatic chip detection on
    struct.pack_into("<IHHHH", control, 16, used_kb * 1024, used_kb, FLASH_KB, 1024, 0)
    control[29] = 1
    struct.pack_into("<H", control, 30, 0x08080000 & 0xFFFF)  # data-area start, low half
    # Flags 1-6: serial numbers little-endian, 3.3 V, option bytes not programmed (the chip has
    # none), reset low, supply off after programming.
    control[32:38] = bytes([0x60, 0x20, 0, 0, 0, 0])
    struct.pack_into("<I", control, 38, FLASH_START)
    control[42:48] = bytes([100 // 10, 100 // 10, 510 // 30, 0, 510 // 30, 0])  # delays
    struct.pack_into("<HHHHHH", control, 48, crc16(used), chip_sum, 0, 0,
                     ~option_sum & 0xFFFF, option_sum)
    control[60] = 0  # no option bytes
    struct.pack_into("<H", control, 62, 500 // 10)  # run time
    header = bytearray(512)
    header[0:4] = b"ZWLP"
    header[4:68] = control
    # Serial numbers off: width 4, step 1, address 0xFFF0, start 0; the file's and the chip's
    # sums; no count limit.
    struct.pack_into("<BBHII", header, 68, 0, 4, 1, 0x0000FFF0, 0)
    struct.pack_into("<HHBBI", header, 80, chip_sum, file_sum & 0xFFFF, 0, 0, 0xFFFFFFFF)
    header[112:240] = DEFAULT_OPTION_BYTES
    name, job = CHIP.encode(), product.encode()
    header[240:240 + len(name)] = name
    header[256:256 + len(job)] = job
    return bytes(header)


def header_differences(got, reference):
    """Where a stored job header differs from the reference: its place names, or ''."""
    if len(got) != 512:
        return f"its length ({len(got)} bytes)"
    wrong = [f"0x{i:03X}" for i in range(512)
             if i not in RANDOM_HEADER_BYTES and got[i] != reference[i]]
    if crc16(got[:508]) != struct.unpack_from("<H", got, 508)[0]:
        wrong.append("its check value (0x1FC)")
    if sum(got[:510]) & 0xFFFF != struct.unpack_from("<H", got, 510)[0]:
        wrong.append("its sum (0x1FE)")
    return ", ".join(wrong)


def find_binary(folder, name, sub):
    for candidate in (folder / name, folder / "src" / sub / name):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    sys.exit(f"fault_campaign: no {name} in {folder} or {folder / 'src' / sub}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=20, help="rounds to run (20)")
    parser.add_argument("--seed", type=int, default=1,
                        help="the rounds run with seeds S, S+1, ... (1); --seed S --rounds 1 "
                             "replays the round of seed S")
    parser.add_argument("--bin", default=str(ROOT / "build" / "dev"),
                        help="a build folder (binaries in src/cli, src/sim) or a folder "
                             "holding px800-cli and px800-sim (default build/dev)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the work folder (rounds with problems are kept anyway)")
    parser.add_argument("-v", "--verbose", action="store_true", help="a line per round")
    args = parser.parse_args()
    folder = Path(args.bin)
    if not folder.is_absolute():
        folder = (Path.cwd() / folder) if (Path.cwd() / folder).exists() else ROOT / folder
    cli = find_binary(folder, "px800-cli", "cli")
    sim = find_binary(folder, "px800-sim", "sim")
    work = Path(tempfile.mkdtemp(prefix="px800-campaign-"))
    started = time.monotonic()
    campaign = Campaign(cli, sim, work, args.verbose)
    for r in range(args.rounds):
        campaign.round(args.seed + r)
    print(campaign.table(time.monotonic() - started))
    if campaign.problems:
        print(f"\n{len(campaign.problems)} problem(s); replay a round with --seed SEED "
              f"--rounds 1; its folder stays in {work}:")
        for line in campaign.problems:
            print("  " + line)
    elif not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    bad = campaign.false_ok + campaign.crashes + campaign.hangs + campaign.unexpected
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
