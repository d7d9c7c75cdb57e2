#!/usr/bin/env bash
# Configures and builds the whole project into build/ (the post folder is build/post).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/ensure-packages.sh"
build=${RLK_BUILD_DIR:-$here/build}
# RLK_DEBUG_INFO=lines builds with line tables only (CI); a post's programs keep full debug info.
# cmake's own output is kept out of the terminal, so say what the silent minute is.
if [ -f "$build/CMakeCache.txt" ]; then
  echo "build.sh: checking the build's configuration in $build (cmake; up to a minute or two, silent)..."
else
  echo "build.sh: configuring the build in $build (cmake; a minute or two, silent)..."
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${RLK_BUILD_TYPE:-RelWithDebInfo} \
      -DRLK_DEBUG_INFO=${RLK_DEBUG_INFO:-full} >/dev/null
echo "build.sh: building what changed (ninja)..."
cmake --build "$build" --parallel "$(nproc)"
