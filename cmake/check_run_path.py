#!/usr/bin/env python3
"""Checks the RUNPATH and RPATH of every built program and library.

An empty entry (a leading, trailing or doubled ':') or a relative one makes the loader search
the current folder, so whoever prepared that folder runs code as the operator. Allowed are
"$ORIGIN", "$ORIGIN/<path>" and absolute paths outside world-writable folders.
Usage: check_run_path.py <folder> [<folder> ...]; exits 1 and names each fault."""
import re
import subprocess
import sys

from built_binaries import built_binaries

ENTRY = re.compile(r"\((RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\]")
SHARED_FOLDERS = ("/tmp", "/var/tmp", "/dev/shm")


def search_paths(path):
    """(kind, value) of each RUNPATH or RPATH tag of the file."""
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                         errors="replace").stdout
    return ENTRY.findall(out)


def faults_of(value):
    faults = []
    for entry in value.split(":"):
        if entry == "":
            faults.append("an empty entry (the current folder)")
        elif entry == "$ORIGIN" or entry.startswith("$ORIGIN/"):
            continue
        elif not entry.startswith("/"):
            faults.append(f"a relative entry '{entry}'")
        elif any(entry == f or entry.startswith(f + "/") for f in SHARED_FOLDERS):
            faults.append(f"an entry in a folder every user can write to '{entry}'")
    return faults


def main(folders):
    faults = []
    checked = 0
    for path in built_binaries(folders):
        checked += 1
        for kind, value in search_paths(path):
            for fault in faults_of(value):
                faults.append(f"{path}: {kind} [{value}] has {fault}")
    print(f"{checked} binaries checked")
    for fault in faults:
        print(fault)
    if checked == 0:
        print("no binaries found")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
