#!/bin/sh
# Packs what the developers need to look into a problem of this post into one zip archive: the
# logs of the post's programs. Never the journal, nor the settings files, which hold the post's keys.
# Started by rlk's "Диагностика..." with the archive's path as its one argument. The archive is the
# operator's alone (0600), also when it replaces an older file.
set -eu
[ $# -eq 1 ] || { echo "usage: diagnostics.sh ARCHIVE.zip" >&2; exit 2; }
umask 077
# Debian's Python, isolated (-I): nothing is imported from this folder (a zipfile.py placed here),
# from PYTHON* variables or from the user's site folder
cd "$(dirname "$0")"
set -- "$1" Log pelosrv.log FrameHost.log
# An archive that cannot be written there (no such folder, no permission, a full disk) ends the
# script with 3 and the system's error number as the last line, which rlk turns into words.
exec /usr/bin/python3 -I -c '
import os, sys, zipfile
try:
    fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o600)
    os.fchmod(fd, 0o600)
    with os.fdopen(fd, "wb") as out, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for item in sys.argv[2:]:
            if os.path.isdir(item):
                for root, _, files in os.walk(item):
                    for name in files:
                        z.write(os.path.join(root, name))
            elif os.path.isfile(item):
                z.write(item)
except OSError as e:
    if e.errno is None:
        raise
    print(e.errno, file=sys.stderr)
    sys.exit(3)
' "$@"
