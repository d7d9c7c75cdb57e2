#!/usr/bin/env python3
"""Checks the built programs and libraries for unwind records of zero length.

Such a record can share its address with another function's record; the unwinder may then
pick the empty one and an exception passing there ends the program instead of being caught.
Usage: check_unwind_tables.py <folder> [<folder> ...]; exits 1 and names the files when found."""
import re
import subprocess
import sys

from built_binaries import built_binaries

RANGE = re.compile(r"pc=([0-9a-f]+)\.\.([0-9a-f]+)")


def empty_records(path):
    out = subprocess.run(["readelf", "--debug-dump=frames", path], capture_output=True, text=True,
                         errors="replace").stdout
    return [m.group(0) for m in RANGE.finditer(out) if m.group(1) == m.group(2)]


def main(folders):
    faults = []
    checked = 0
    for path in built_binaries(folders):
        checked += 1
        found = empty_records(path)
        if found:
            faults.append(f"{path}: {len(found)} empty unwind record(s), e.g. {found[0]}")
    print(f"{checked} binaries checked")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
