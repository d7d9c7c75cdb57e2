#!/usr/bin/env bash
# Builds everything and runs every test of the project; fails on any failing test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
build=${RLK_BUILD_DIR:-$here/build}
cd "$build"
# Most tests wait on timers, pauses and other processes far more than they compute (the whole
# suite takes about one core of CPU for its wall time), so two tests a core keep the cores busy;
# the heavy ones reserve more slots with their PROCESSORS property.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))" --timeout 600
