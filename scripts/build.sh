#!/usr/bin/env bash
# Configures and builds the whole project into build/ (the post folder is build/post).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/ensure-packages.sh"
build=${RLK_BUILD_DIR:-$here/build}
# RLK_DEBUG_INFO=lines builds with line tables only (CI); a post's programs keep full debug info.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${RLK_BUILD_TYPE:-RelWithDebInfo} \
      -DRLK_DEBUG_INFO=${RLK_DEBUG_INFO:-full} >/dev/null
cmake --build "$build" --parallel "$(nproc)"
