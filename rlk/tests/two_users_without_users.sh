#!/usr/bin/env bash
# The two-users tests where useradd cannot give them users of their own (it fails, or it gives
# root's uid or an existing account's), and where an earlier account with the new user's uid left
# entries behind. In namespaces of their own (mounts: /tmp, /dev/shm and the user database;
# processes), with useradd and userdel standing in, each case must stop with the reason, or run,
# and leave every entry of /tmp and /dev/shm and every process it did not make.
# The stand-ins write only private copies of the user database in a folder of this run, and only
# once it is proven that those copies are what the namespace sees as the database and not the
# machine's; the machine's database is compared with its hashes after every case.
# Usage: two_users_without_users.sh TWO_USERS_TESTS; exit 77 where no such namespaces can be made.
# USER_DB (default /etc) is where the machine's user database is: a scratch folder checks the guard.
set -u

USER_DB=${USER_DB:-/etc}
DB_FILES=(passwd group shadow gshadow)

# Device and inode of a file, or "none".
id_of() { stat -L -c %d:%i "$1" 2>/dev/null || echo none; }

# The hashes of the user database's files.
db_hashes() {
  local name
  for name in "${DB_FILES[@]}"; do
    if [ -e "$USER_DB/$name" ]; then echo "$name $(sha256sum < "$USER_DB/$name")"; else echo "$name absent"; fi
  done
}

# Whether FILE may be written as the user database: it is a file of the run's folder FOLDER, it is
# what the namespace sees as SEEN, it is not the machine's (HOST: device and inode of the machine's
# file, seen from outside), and the mounts are not the machine's (HOST_NS).
private_db() {
  local file=$1 seen=$2 folder=$3 host=$4 host_ns=$5
  case $file in "$folder"/*) ;; *) echo "refused: $file is not in $folder"; return 1 ;; esac
  [ -f "$file" ] && [ ! -L "$file" ] || { echo "refused: $file is no file of its own"; return 1; }
  local own; own=$(id_of "$file")
  [ "$own" != "$host" ] || { echo "refused: $file is the machine's $seen"; return 1; }
  [ "$(id_of "$seen")" = "$own" ] || { echo "refused: $seen is not the private copy $file"; return 1; }
  [ "$(readlink /proc/self/ns/mnt)" != "$host_ns" ] || { echo "refused: the mounts are the machine's"; return 1; }
}

# Whether the process runs and is not a zombie.
alive() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat"; }

# The stand-in useradd: $1 the run's folder, $2 $3 the machine's passwd and group (device and
# inode), $4 the machine's mounts, then useradd's arguments, the last the name. It writes the name
# with the folder's next uid into the folder's copies of passwd and group, once both are proven the
# private copies the namespace sees.
stand_in_useradd() {
  local folder=$1 host_passwd=$2 host_group=$3 host_ns=$4
  shift 4
  local name uid
  for name; do :; done
  local passwd=$folder/passwd group=$folder/group
  private_db "$passwd" "$USER_DB/passwd" "$folder" "$host_passwd" "$host_ns" >&2 || exit 1
  private_db "$group" "$USER_DB/group" "$folder" "$host_group" "$host_ns" >&2 || exit 1
  uid=$(cat "$folder/next-uid")
  [ "$(cat "$folder/case")" = orphans ] && echo $((uid + 1)) > "$folder/next-uid"
  echo "$name:x:$uid:$uid::/:/usr/sbin/nologin" >> "$passwd"
  echo "$name:x:$uid:" >> "$group"
}

# The stand-in userdel and groupdel: $1 the tool, $2 to $4 as for useradd, then the name. They
# record the call and take the name out of the private copies, written in place (the same file).
stand_in_delete() {
  local tool=$1 folder=$2 host_passwd=$3 host_group=$4 host_ns=$5
  shift 5
  local name file
  for name; do :; done
  echo "$*" >> "$folder/$tool.calls"
  private_db "$folder/passwd" "$USER_DB/passwd" "$folder" "$host_passwd" "$host_ns" >&2 || exit 1
  private_db "$folder/group" "$USER_DB/group" "$folder" "$host_group" "$host_ns" >&2 || exit 1
  for file in $([ "$tool" = userdel ] && echo passwd) group; do
    grep -v "^$name:" "$folder/$file" > "$folder/$file.new" || true
    cat "$folder/$file.new" > "$folder/$file"
    rm "$folder/$file.new"
  done
}

# Runs in the namespaces: $1 the case, $2 the tests; HOST_* from outside.
inside() {
  set -eu
  local case=$1 tests=$2 script
  script=$(readlink -f "$0")
  if [ "$(readlink /proc/self/ns/mnt)" = "$HOST_NS" ]; then
    echo "FAILED ($case): the mounts are the machine's; nothing is run"
    return 1
  fi
  # A checkout under /tmp (a clone in a mktemp folder) would go under the new /tmp with the test
  # program and this script: its top folder there is held open and mounted again at its place.
  local path top tops=()
  for path in "$tests" "$script"; do
    path=$(readlink -f "$path")
    case $path in /tmp/?*) top=${path#/tmp/}; top=/tmp/${top%%/*} ;; *) continue ;; esac
    [[ " ${tops[*]} " == *" $top "* ]] || tops+=("$top")
  done
  local fd fds=()
  for top in "${tops[@]}"; do exec {fd}<"$top"; fds+=("$fd"); done
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  mount -t tmpfs -o mode=1777 tmpfs /dev/shm
  local i
  for i in "${!tops[@]}"; do
    mkdir -m 700 "${tops[$i]}"
    mount --no-canonicalize --bind "/proc/self/fd/${fds[$i]}" "${tops[$i]}"
    eval "exec ${fds[$i]}<&-"
  done
  if [ ! -x "$tests" ] || [ ! -r "$script" ]; then
    echo "FAILED ($case): the test program $tests or this script is out of reach in the test's namespace; nothing is run"
    return 1
  fi
  if [ "$(stat -c %d /tmp)" = "$HOST_TMP" ]; then
    echo "FAILED ($case): /tmp is the machine's; nothing is run"
    return 1
  fi
  local fake
  fake=$(mktemp -d /tmp/user-db.XXXXXX)
  cp "$USER_DB/passwd" "$fake/passwd"
  cp "$USER_DB/group" "$fake/group"
  mount --bind "$fake/passwd" "$USER_DB/passwd"
  mount --bind "$fake/group" "$USER_DB/group"
  private_db "$fake/passwd" "$USER_DB/passwd" "$fake" "$HOST_PASSWD" "$HOST_NS" | sed "s/^/FAILED ($case): /"
  private_db "$fake/group" "$USER_DB/group" "$fake" "$HOST_GROUP" "$HOST_NS" | sed "s/^/FAILED ($case): /"
  private_db "$fake/passwd" "$USER_DB/passwd" "$fake" "$HOST_PASSWD" "$HOST_NS" >/dev/null &&
    private_db "$fake/group" "$USER_DB/group" "$fake" "$HOST_GROUP" "$HOST_NS" >/dev/null || return 1
  local account free=59990
  account=$(awk -F: 'NR > 1 && $3 != 0 { print $3; exit }' /etc/passwd)
  while getent passwd "$free" "$((free + 1))" "$((free + 2))" >/dev/null ||
        getent group "$free" "$((free + 1))" "$((free + 2))" >/dev/null; do free=$((free + 3)); done
  # useradd of the case, its last argument the name: it fails, or writes the name with a uid
  local uid=
  case $case in
    fails) printf '#!/bin/sh\necho "useradd: cannot open /etc/passwd" >&2\nexit 1\n' > "$fake/useradd" ;;
    root) uid=0 ;;
    existing) uid=$account ;;
    orphans) uid=$free ;;   # the first user gets it, the next ones the uids after it
  esac
  echo "$case" > "$fake/case"
  local tool
  if [ -n "$uid" ]; then
    echo "$uid" > "$fake/next-uid"
    printf '#!/bin/sh\nexec bash "%s" --useradd "%s" "%s" "%s" "%s" "$@"\n' \
           "$script" "$fake" "$HOST_PASSWD" "$HOST_GROUP" "$HOST_NS" > "$fake/useradd"
  fi
  for tool in userdel groupdel; do
    printf '#!/bin/sh\nexec bash "%s" --delete %s "%s" "%s" "%s" "%s" "$@"\n' \
           "$script" "$tool" "$fake" "$HOST_PASSWD" "$HOST_GROUP" "$HOST_NS" > "$fake/$tool"
  done
  for tool in usermod groupadd groupmod; do
    printf '#!/bin/sh\necho "%s: not in this test" >&2\nexit 1\n' "$tool" > "$fake/$tool"
  done
  for tool in useradd userdel groupdel usermod groupadd groupmod; do
    chmod 755 "$fake/$tool"
    mount --bind "$fake/$tool" "/usr/sbin/$tool"
    if [ "$(id_of "/usr/sbin/$tool")" != "$(id_of "$fake/$tool")" ]; then
      echo "FAILED ($case): /usr/sbin/$tool is not the stand-in; nothing is run"
      return 1
    fi
  done
  # What others keep in the shared folders: root's, an account's and the orphans of an earlier
  # account with the first new uid: folders, files, objects, and names a post's programs use.
  local planted=(/tmp/kept-folder /tmp/kept-folder/inside /tmp/kept-file /dev/shm/kept-object
                 /tmp/rlk-0 /dev/shm/rlk-0-0123456789abcdef /dev/shm/PROCBUSMap_03e8.u0
                 /tmp/accounts-folder /tmp/accounts-file /dev/shm/accounts-object
                 "/tmp/orphan-folder-$free" "/tmp/orphan-file-$free" "/dev/shm/orphan-object-$free")
  mkdir /tmp/kept-folder /tmp/rlk-0 /dev/shm/rlk-0-0123456789abcdef /tmp/accounts-folder "/tmp/orphan-folder-$free"
  for file in /tmp/kept-folder/inside /tmp/kept-file /dev/shm/kept-object /dev/shm/PROCBUSMap_03e8.u0 \
              /tmp/accounts-file /dev/shm/accounts-object "/tmp/orphan-file-$free" "/dev/shm/orphan-object-$free"; do
    echo kept > "$file"
  done
  chown "$account" /tmp/accounts-folder /tmp/accounts-file /dev/shm/accounts-object
  chown "$free" "/tmp/orphan-folder-$free" "/tmp/orphan-file-$free" "/dev/shm/orphan-object-$free"
  # a process of root's and one of the account's that the tests did not start
  sleep 600 &
  local roots=$!
  setpriv --reuid="$account" --regid="$account" --clear-groups sleep 600 &
  local accounts=$!
  local status=0
  "$tests" --gtest_filter='TwoUsers.ALibraryPlantedInTheCurrentFolderIsNeverLoaded' > "$fake/run.txt" 2>&1 || status=$?
  local gone=()
  for path in "${planted[@]}"; do [ -e "$path" ] || gone+=("$path"); done
  for pid in "$roots" "$accounts"; do alive "$pid" || gone+=("process $pid"); done
  kill "$roots" "$accounts" 2>/dev/null || true
  if [ ${#gone[@]} -gt 0 ]; then
    cat "$fake/run.txt" || echo "(the output went with $fake)"
    echo "FAILED ($case): the tests removed or ended what they did not make: ${gone[*]}"
    return 1
  fi
  if [ "$status" = 126 ] || [ "$status" = 127 ]; then
    cat "$fake/run.txt" || true
    echo "FAILED ($case): the test program $tests did not start (exit $status)"
    return 1
  fi
  if [ "$case" = orphans ]; then   # users of their own: the test runs, and names none of the orphans
    if [ "$status" != 0 ] || ! grep -q '\[       OK \] TwoUsers.ALibraryPlantedInTheCurrentFolderIsNeverLoaded' "$fake/run.txt"; then
      cat "$fake/run.txt" || true
      echo "FAILED ($case): the test did not run to its end (exit $status)"
      return 1
    fi
    echo "$case: the test ran; the orphans of uid $free stay"
    return 0
  fi
  if [ "$status" != 0 ] || ! grep -q '\[  SKIPPED \] TwoUsers.ALibraryPlantedInTheCurrentFolderIsNeverLoaded' "$fake/run.txt" ||
     ! grep -q 'no users of the test: useradd' "$fake/run.txt"; then
    cat "$fake/run.txt" || echo "(the output went with $fake)"
    echo "FAILED ($case): the tests did not stop with the reason (exit $status)"
    return 1
  fi
  grep -m1 'no users of the test' "$fake/run.txt" | sed "s/^/$case: /"
  if [ -s "$fake/groupdel.calls" ]; then
    echo "FAILED ($case): groupdel ran for groups of users never verified: $(cat "$fake/groupdel.calls")"
    return 1
  fi
  if [ "$case" = fails ] && [ -s "$fake/userdel.calls" ]; then
    echo "FAILED ($case): userdel ran for users useradd never made: $(cat "$fake/userdel.calls")"
    return 1
  fi
}

case ${1:-} in
  --inside) inside "$2" "$3"; exit ;;
  --useradd) shift; stand_in_useradd "$@"; exit ;;
  --delete) shift; stand_in_delete "$@"; exit ;;
esac
tests=$1
[ "$(id -u)" = 0 ] || { echo "skipped: needs root, as the two-users tests do"; exit 77; }
command -v unshare >/dev/null || { echo "skipped: no unshare here"; exit 77; }
HOST_NS=$(readlink /proc/self/ns/mnt)
HOST_TMP=$(stat -c %d /tmp)
HOST_PASSWD=$(id_of "$USER_DB/passwd")
HOST_GROUP=$(id_of "$USER_DB/group")
export USER_DB HOST_NS HOST_TMP HOST_PASSWD HOST_GROUP
if ! out=$(unshare --mount --propagation private --pid --fork --mount-proc sh -c \
           'mount -t tmpfs tmpfs /tmp && [ "$(readlink /proc/self/ns/mnt)" != "$HOST_NS" ] &&
            [ "$(stat -c %d /tmp)" != "$HOST_TMP" ]' 2>&1); then
  echo "skipped: no mount and process namespaces of the test's own here: $out"
  exit 77
fi
before=$(db_hashes)
failed=0
for case in fails root existing orphans; do
  unshare --mount --propagation private --pid --fork --mount-proc bash "$0" --inside "$case" "$tests" || failed=1
  if [ "$(db_hashes)" != "$before" ]; then
    echo "FAILED ($case): THE MACHINE'S USER DATABASE IN $USER_DB CHANGED (hashes before <, now >):"
    diff <(echo "$before") <(db_hashes) || true
    grep -n '^rlk2u\|^[^:]*:[^:]*:0:' "$USER_DB/passwd" || true
    exit 1
  fi
done
exit $failed
