# A virtual X server of the user's own, for a machine without a display: like `xvfb-run -a`, it is
# started with an authorization cookie and admits only clients that show it, so other users of
# the machine can neither see nor drive its windows. Sourced by run.sh (and by its test):
#   start_private_xvfb LOGFILE [SCREEN]   starts it on a free display; sets DISPLAY, XAUTHORITY
#                                         and xvfb_pid; false (with the reason said) when it fails
#   stop_private_xvfb                     ends it and removes the cookie
start_private_xvfb() {
  local log=$1 screen=${2:-1600x2000x24}
  xvfb_pid=
  local program
  for program in Xvfb xauth mcookie; do
    if ! command -v "$program" >/dev/null; then
      echo "run.sh: $program is missing; install it with  sudo apt-get install -y xvfb xauth util-linux"
      return 1
    fi
  done
  # The cookie lives in a folder of ours alone (mktemp makes it 0700).
  xvfb_auth_dir=$(mktemp -d "${TMPDIR:-/tmp}/rlk-xvfb.XXXXXX") || return 1
  local auth=$xvfb_auth_dir/Xauthority cookie n=
  cookie=$(mcookie)
  # The server takes every cookie of the file, whatever display it is written for; clients look
  # for one of their display, which is added once the server has picked a free one.
  if ! xauth -q -f "$auth" add :0 . "$cookie" 2>/dev/null || [ ! -s "$auth" ]; then
    echo "run.sh: xauth could not write the cookie of the virtual X server into $auth"
    stop_private_xvfb
    return 1
  fi
  # The display number comes on fd 3 once the server takes clients.
  setsid Xvfb -displayfd 3 -auth "$auth" -screen 0 "$screen" -nolisten tcp 3>"$xvfb_auth_dir/display" \
    >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    n=$(tr -dc 0-9 <"$xvfb_auth_dir/display" 2>/dev/null || true)
    [ -n "$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    echo "run.sh: the virtual X server Xvfb did not start; its output is in $log"
    stop_private_xvfb
    return 1
  fi
  xauth -q -f "$auth" add ":$n" . "$cookie"
  export DISPLAY=:$n XAUTHORITY=$auth
}

stop_private_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid=
  if [ -n "${xvfb_auth_dir:-}" ]; then rm -rf "$xvfb_auth_dir"; fi
  xvfb_auth_dir=
}
