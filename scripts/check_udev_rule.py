#!/usr/bin/env python3
"""Checks a udev rules file: with `udevadm verify` where this machine has it (systemd 253 and
later), else by its syntax: every rule a comma-separated list of KEY[{attribute}]OP"value"
with a known key and an operator the key takes, every GOTO with its LABEL."""
import re
import shutil
import subprocess
import sys

MATCH_KEYS = {"ACTION", "DEVPATH", "KERNEL", "NAME", "SYMLINK", "SUBSYSTEM", "DRIVER", "ATTR",
              "SYSCTL", "KERNELS", "SUBSYSTEMS", "DRIVERS", "ATTRS", "TAGS", "TAG", "ENV",
              "CONST", "TEST", "PROGRAM", "RESULT"}
ASSIGN_KEYS = {"NAME", "SYMLINK", "OWNER", "GROUP", "MODE", "ATTR", "SYSCTL", "ENV", "TAG",
               "RUN", "LABEL", "GOTO", "IMPORT", "OPTIONS", "SECLABEL"}
PAIR = re.compile(r'\s*([A-Z]+)(\{[^}]+\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*')


def check_syntax(path):
    problems, labels, gotos = [], set(), set()
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        for part in line.split(","):
            m = PAIR.fullmatch(part)
            if not m:
                problems.append(f"{path}:{number}: cannot read {part.strip()!r}")
                continue
            key, _, op, value = m.groups()
            keys = MATCH_KEYS if op in ("==", "!=") else ASSIGN_KEYS
            if key not in keys:
                problems.append(f"{path}:{number}: {key} does not take {op}")
            if key == "LABEL":
                labels.add(value)
            if key == "GOTO":
                gotos.add(value)
    problems += [f"{path}: GOTO {g} has no LABEL" for g in sorted(gotos - labels)]
    return problems


def main(paths):
    udevadm = shutil.which("udevadm")
    if udevadm and subprocess.run([udevadm, "verify", "--help"], capture_output=True).returncode == 0:
        return subprocess.run([udevadm, "verify", *paths]).returncode
    problems = [p for path in paths for p in check_syntax(path)]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
