#!/usr/bin/env bash
# Installs the Debian packages of debian-packages.txt that are not installed yet.
# With --check it only names the missing ones and fails when there are any.
# Packages are installed without their recommended packages, so whatever a test reads from
# a merely recommended package (libwmf's fonts) is listed on its own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
check_only=0
[ "${1:-}" = "--check" ] && check_only=1
missing=()
while read -r pkg; do
  pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
  [ -z "$pkg" ] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < "$here/debian-packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
if [ $check_only -eq 1 ]; then
  echo "These Debian packages are missing: ${missing[*]}" >&2
  exit 1
fi
# Whether this user may run apt-get through sudo (asking for the password on a terminal).
can_sudo() {
  command -v sudo >/dev/null 2>&1 || return 1
  sudo -n true 2>/dev/null && return 0
  [ -t 0 ] && sudo -v
}
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! can_sudo; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and this user has no sudo. Ask an administrator to run, as root:" >&2
    echo "    apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
