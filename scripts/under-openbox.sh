#!/bin/bash
# Runs a command on a virtual X screen of its own managed by the window manager openbox, which
# frames every window with a title bar and borders as an operator's desktop does: for the tests of
# where windows open. The screen, the window manager and their files are gone afterwards.
#   under-openbox.sh WIDTHxHEIGHT COMMAND [ARGUMENT...]   exits with the command's code
set -u
if [ $# -lt 2 ]; then
  echo "usage: under-openbox.sh WIDTHxHEIGHT COMMAND [ARGUMENT...]" >&2
  exit 2
fi
size=$1
shift
if ! command -v openbox >/dev/null; then
  echo "under-openbox.sh: openbox is missing; install it with  sudo apt-get install -y openbox" >&2
  exit 1
fi
. "$(dirname "$0")/private-xvfb.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/rlk-openbox.XXXXXX") || exit 1
openbox_pid=
finish() {
  if [ -n "$openbox_pid" ]; then kill "$openbox_pid" 2>/dev/null; wait "$openbox_pid" 2>/dev/null; fi
  stop_private_xvfb
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM

start_private_xvfb "$work/xvfb.log" "${size}x24" || exit 1
# openbox runs its start-up command once it manages the screen; its own files stay in $work.
HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data \
  openbox --sm-disable --startup "touch $work/managing" >"$work/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do
  [ -e "$work/managing" ] && break
  if ! kill -0 "$openbox_pid" 2>/dev/null; then
    echo "under-openbox.sh: openbox ended at its start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -e "$work/managing" ]; then
  echo "under-openbox.sh: openbox did not take the screen in 10 s" >&2
  exit 1
fi
QT_QPA_PLATFORM=xcb "$@"
