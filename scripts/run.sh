#!/usr/bin/env bash
# Builds everything and starts the main job of the post, saying in the terminal what it started,
# where its log is and how to reach its windows.
#   bash scripts/run.sh            the main program rlk; until it exists, the scales server in -debug mode
#   bash scripts/run.sh -test      the scales server with its test client window (for a desktop without a tray)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
post=${RLK_BUILD_DIR:-$here/build}/post

if [ -x "$post/rlk" ]; then
  echo "run.sh: starting $post/rlk (log: $post/rlk.log)"
  exec "$post/rlk" "$@"
fi
if [ ! -x "$post/pelosrv" ]; then
  echo "run.sh: no program is built yet; what the post folder holds:"
  ls "$post"
  exit 1
fi

mode=-debug
case "${1:-}" in
  -debug|-test|-start) mode=$1; shift ;;
esac
echo "run.sh: starting the scales server: $post/pelosrv $mode (process $$)"
echo "  log:      $post/pelosrv.log"
echo "  settings: $post/pelosrv.ini (read at start, written back when the server ends)"
if [ "$mode" = -test ]; then
  echo "  windows:  the test client window opens; its button \"настройки\" opens the settings"
else
  echo "  windows:  through its icon in the system tray, right click: \"Свойства\" (settings),"
  echo "            \"Тестирование\" (test client), \"Сервер\" (server window), \"Выключить\" (stop)."
  echo "            A desktop without a system tray shows nothing: run  bash scripts/run.sh -test  instead."
fi
echo "  stop:     Ctrl+C"
exec "$post/pelosrv" "$mode" "$@"
