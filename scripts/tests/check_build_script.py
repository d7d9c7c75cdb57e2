#!/usr/bin/env python3
# Checks that scripts/build.sh says what it is doing before each step that is silent for a long
# time: a copy of the script runs with cmake and the package step played by stand-ins, and each
# stand-in notes in the shared output where it was called.
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

CMAKE_STANDIN = """#!/bin/sh
# cmake: a configure run (-S ...) is silent on the terminal; a build run prints as ninja does
case "$1" in
  -S) echo "<cmake configures>" >&2; touch "$4/CMakeCache.txt" ;;
  --build) echo "<ninja builds>" ;;
esac
"""


def run(folder, build):
    env = dict(os.environ, PATH=os.path.join(folder, "bin") + ":/usr/bin:/bin", RLK_BUILD_DIR=build)
    done = subprocess.run(["bash", os.path.join(folder, "scripts", "build.sh")], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines()


def said_before(lines, step):
    """The line the script printed just before the step's mark, "" when there was none."""
    at = lines.index(step)
    return lines[at - 1] if at > 0 else ""


def main():
    with tempfile.TemporaryDirectory(prefix="rlk-build-script-") as folder:
        os.makedirs(os.path.join(folder, "scripts"))
        os.makedirs(os.path.join(folder, "bin"))
        shutil.copy(os.path.join(ROOT, "scripts", "build.sh"), os.path.join(folder, "scripts"))
        with open(os.path.join(folder, "scripts", "ensure-packages.sh"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        with open(os.path.join(folder, "bin", "cmake"), "w") as f:
            f.write(CMAKE_STANDIN)
        os.chmod(os.path.join(folder, "bin", "cmake"), 0o755)
        build = os.path.join(folder, "build")
        os.makedirs(build)
        problems = []
        for run_number, expected in ((1, "configuring the build"), (2, "checking the build's configuration")):
            code, lines = run(folder, build)
            if code != 0 or "<cmake configures>" not in lines or "<ninja builds>" not in lines:
                problems.append("run %d: exit %d, output %r" % (run_number, code, lines))
                continue
            before = said_before(lines, "<cmake configures>")
            if expected not in before:
                problems.append("run %d: nothing says what cmake is doing before it configures: %r" % (run_number, lines))
            if "building" not in said_before(lines, "<ninja builds>"):
                problems.append("run %d: nothing says the build starts: %r" % (run_number, lines))
        for problem in problems:
            print(problem)
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
