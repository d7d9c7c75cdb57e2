#!/usr/bin/env bash
# Builds everything and starts the main job of the post, saying in the terminal what it started,
# where its log is and how to reach its windows.
#   bash scripts/run.sh            the main program rlk (needs an X11 display; says how to get one)
#   bash scripts/run.sh -debug     the scales server alone in -debug mode
#   bash scripts/run.sh -test      the scales server with its test client window (for a desktop without a tray)
#   bash scripts/run.sh --demo [--traffic FILE]
#                                  the simulated post: post A with its scales, cameras, plate reader,
#                                  traffic light and video switch played by stand-ins, post B receiving
#                                  A's measurements (under Xvfb when there is no display)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
build=${RLK_BUILD_DIR:-$here/build}
post=$build/post

if [ "${1:-}" = --demo ]; then
  shift
  source "$here/scripts/private-xvfb.sh"
  trap stop_private_xvfb EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if [ -z "${DISPLAY:-}" ]; then
    # No desktop: a virtual X server of our own, with a cookie, so that only we reach its windows.
    # A session of its own, so that Ctrl+C reaches the demo, which ends its windows first.
    start_private_xvfb "$build/demo-xvfb.log" 1600x2000x24 || exit 1
    echo "run.sh: no display is set, so the demo runs under Xvfb on $DISPLAY (process $xvfb_pid), which"
    echo "  admits only clients with its cookie in $XAUTHORITY (removed when the demo ends)."
    echo "  watch it:  x11vnc -display $DISPLAY -auth $XAUTHORITY -localhost -usepw   (sudo apt-get install"
    echo "             x11vnc; it asks for a password once) and a VNC viewer on localhost:5900;"
    echo "             or a screenshot:  XAUTHORITY=$XAUTHORITY import -display $DISPLAY -window root shot.png"
  fi
  unset QT_QPA_PLATFORM
  echo "run.sh: starting the simulated post (build/tools/simpost/simpost.py --demo); Ctrl+C stops it"
  echo "  and every process it started."
  status=0
  python3 "$build/tools/simpost/simpost.py" --demo --build "$build" "$@" || status=$?
  exit $status
fi

if [ -x "$post/rlk" ] && [ "${1:-}" != -test ] && [ "${1:-}" != -debug ] && [ "${1:-}" != -start ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: rlk needs a display and none is set (DISPLAY is empty)."
    echo "  On a desktop: run this script from a terminal of the X11 session."
    echo "  Without one, under a virtual X server with a cookie of its own (no other user gets in):"
    echo "      sudo apt-get install -y xvfb xauth x11vnc    # once"
    echo "      xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' bash scripts/run.sh"
    echo "  and watch it from a second terminal with  x11vnc -display :99 -auth guess -localhost -usepw"
    echo "  (the display xvfb-run picked, :99 unless taken) and a VNC viewer on localhost:5900."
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
