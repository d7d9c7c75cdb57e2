#!/usr/bin/env python3
# Checks that includes between the main program's folders run downward only:
#   rlk -> station -> journal, roadmap, report -> database (entities above the database layer)
#   -> core -> platform.
# Every quoted include of a source or header (tests included) is read and matched against the
# rules below; a file that crosses a line is named with the line and the rule it breaks.
# Usage: check_layering.py SOURCE_DIR | --self-test
import os
import re
import sys
import tempfile

# (folder of the including file, forbidden folder prefixes, why)
RULES = [
    ("core/", ["database/", "journal/", "report/", "roadmap/", "station/", "resources/", "rlk/"],
     "core is the shared floor below the database"),
    ("database/", ["journal/", "station/", "rlk/"], "the database sits below the journal and the station"),
    ("journal/", ["station/", "rlk/"], "the journal sits below the station"),
    ("station/", ["rlk/"], "the station sits below the program"),
    ("roadmap/", ["station/", "rlk/", "journal/"], "the road map sits below the station and the journal"),
    ("report/", ["database/", "journal/", "station/", "rlk/", "roadmap/", "resources/"],
     "the report engine does not depend on the main program"),
    ("platform/", ["core/", "database/", "journal/", "report/", "roadmap/", "station/", "resources/", "rlk/"],
     "platform is the lowest floor"),
]
# No folder below the program includes a window folder (".../windows/") of another folder.
WINDOWS = re.compile(r"^[a-z_]+/(.*/)?windows/")
WINDOW_FREE = ["core/", "database/"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
FOLDERS = ["platform", "core", "database", "journal", "report", "roadmap", "station", "rlk"]


def violations(root):
    for top in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            yield from check(rel, number, m.group(1))


def check(rel, number, target):
    for folder, forbidden, why in RULES:
        if rel.startswith(folder):
            for prefix in forbidden:
                if target.startswith(prefix):
                    yield f"{rel}:{number}: includes {target}: {why}"
    if any(rel.startswith(f) for f in WINDOW_FREE) and WINDOWS.match(target):
        yield f"{rel}:{number}: includes {target}: a window folder sits above {rel.split('/')[0]}"


def self_test():
    """The check names a planted upward include and passes the same tree without it."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "core/shell/Page.cpp": '#include "core/Logger.h"\n#include "database/DBCursor.h"\n',
            "database/entities/Route.cpp": '#include "roadmap/windows/RouteSelection.h"\n',
            "journal/window/Form.cpp": '  #  include "station/MeasuringForm.h"\n',
            "station/Form.cpp": '#include "journal/record/Journal.h"\n#include "rlk/main/Core.h"\n',
            "rlk/main/Core.cpp": '#include "station/Form.h"\n#include "core/Logger.h"\n',
        }
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = sorted(v.split(":")[0] for v in violations(root))
        expected = ["core/shell/Page.cpp", "database/entities/Route.cpp", "journal/window/Form.cpp", "station/Form.cpp"]
        if found != expected:
            print(f"self-test: found {found}, expected {expected}", file=sys.stderr)
            return 1
        for rel in expected:
            os.remove(os.path.join(root, rel))
        if list(violations(root)):
            print("self-test: a clean tree was refused", file=sys.stderr)
            return 1
    print("self-test: planted upward includes are named")
    return 0


def main():
    if len(sys.argv) != 2:
        print("usage: check_layering.py SOURCE_DIR | --self-test", file=sys.stderr)
        return 2
    if sys.argv[1] == "--self-test" and self_test() != 0:
        return 1
    if sys.argv[1] == "--self-test":
        return 0
    found = list(violations(sys.argv[1]))
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) cross the layering", file=sys.stderr)
        return 1
    print("layering: every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
