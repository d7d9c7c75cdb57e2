#!/usr/bin/env bash
# Builds everything and starts the main job of the post, saying in the terminal what it started,
# where its log is and how to reach its windows.
#   bash scripts/run.sh            the main program rlk (needs an X11 display; says how to get one)
#   bash scripts/run.sh -debug     the scales server alone in -debug mode
#   bash scripts/run.sh -test      the scales server with its test client window (for a desktop without a tray)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
post=${RLK_BUILD_DIR:-$here/build}/post

if [ -x "$post/rlk" ] && [ "${1:-}" != -test ] && [ "${1:-}" != -debug ] && [ "${1:-}" != -start ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: rlk needs a display and none is set (DISPLAY is empty)."
    echo "  On a desktop: run this script from a terminal of the X11 session."
    echo "  Without one, under a virtual X server:"
    echo "      sudo apt-get install -y xvfb x11vnc    # once"
    echo "      Xvfb :99 -screen 0 1280x1024x24 &  DISPLAY=:99 bash scripts/run.sh"
    echo "  and watch it with  x11vnc -display :99  and a VNC viewer."
    exit 1
  fi
  echo "run.sh: starting $post/rlk (process $$)"
  echo "  log:      $post/Log/rlk.log"
  echo "  settings: $post/rlk.ini (user settings), $post/Config/config.ini (installed configuration)"
  echo "  journal:  $post/database.db3 (made from database.init.db3 at the first start)"
  echo "  first start: log in as Admin and choose its password in the login window."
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
