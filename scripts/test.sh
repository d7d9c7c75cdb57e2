#!/usr/bin/env bash
# Builds everything and runs every test of the project; fails on any failing test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
build=${RLK_BUILD_DIR:-$here/build}
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
