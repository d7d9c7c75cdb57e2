#!/usr/bin/env bash
# The two-users tests where useradd cannot give them users of their own (it fails, or it gives
# root's uid or an existing account's), and where an earlier account with the new user's uid left
# entries behind. In namespaces of their own (mounts: /tmp, /dev/shm and the user database;
# processes), with useradd and userdel standing in, each case must stop with the reason, or run,
# and leave every entry of /tmp and /dev/shm and every process it did not make.
# Usage: two_users_without_users.sh TWO_USERS_TESTS; exit 77 where no such namespaces can be made.
set -u

# Whether the process runs and is not a zombie.
alive() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat"; }

# Runs in the namespaces: $1 the case, $2 the tests.
inside() {
  set -eu
  local case=$1 tests=$2
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  mount -t tmpfs -o mode=1777 tmpfs /dev/shm
  mkdir /tmp/.fake
  cp /etc/passwd /tmp/.fake/passwd
  cp /etc/group /tmp/.fake/group
  mount --bind /tmp/.fake/passwd /etc/passwd
  mount --bind /tmp/.fake/group /etc/group
  local account free=59990
  account=$(awk -F: 'NR > 1 && $3 != 0 { print $3; exit }' /etc/passwd)
  while getent passwd "$free" "$((free + 1))" "$((free + 2))" >/dev/null ||
        getent group "$free" "$((free + 1))" "$((free + 2))" >/dev/null; do free=$((free + 3)); done
  # useradd of the case, its last argument the name: it fails, or writes the name with a uid
  local uid=
  case $case in
    fails) printf '#!/bin/sh\necho "useradd: cannot open /etc/passwd" >&2\nexit 1\n' > /tmp/.fake/useradd ;;
    root) uid=0 ;;
    existing) uid=$account ;;
    orphans) uid=$free ;;   # the first user gets it, the next ones the uids after it
  esac
  if [ -n "$uid" ]; then
    echo "$uid" > /tmp/.fake/next-uid
    cat > /tmp/.fake/useradd <<EOF
#!/bin/sh
for n; do :; done
u=\$(cat /tmp/.fake/next-uid)
[ "$case" = orphans ] && echo \$((u + 1)) > /tmp/.fake/next-uid
echo "\$n:x:\$u:\$u::/:/usr/sbin/nologin" >> /etc/passwd
echo "\$n:x:\$u:" >> /etc/group
EOF
  fi
  printf '#!/bin/sh\necho "$@" >> /tmp/.fake/userdel.calls\n' > /tmp/.fake/userdel
  chmod 755 /tmp/.fake/useradd /tmp/.fake/userdel
  mount --bind /tmp/.fake/useradd /usr/sbin/useradd
  mount --bind /tmp/.fake/userdel /usr/sbin/userdel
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
  "$tests" --gtest_filter='TwoUsers.ALibraryPlantedInTheCurrentFolderIsNeverLoaded' > /tmp/.fake/run.txt 2>&1 || status=$?
  local gone=()
  for path in "${planted[@]}"; do [ -e "$path" ] || gone+=("$path"); done
  for pid in "$roots" "$accounts"; do alive "$pid" || gone+=("process $pid"); done
  kill "$roots" "$accounts" 2>/dev/null || true
  if [ ${#gone[@]} -gt 0 ]; then
    cat /tmp/.fake/run.txt || echo "(the output went with /tmp/.fake)"
    echo "FAILED ($case): the tests removed or ended what they did not make: ${gone[*]}"
    return 1
  fi
  if [ "$case" = orphans ]; then   # users of their own: the test runs, and names none of the orphans
    if [ "$status" != 0 ] || ! grep -q '\[       OK \] TwoUsers.ALibraryPlantedInTheCurrentFolderIsNeverLoaded' /tmp/.fake/run.txt; then
      cat /tmp/.fake/run.txt || true
      echo "FAILED ($case): the test did not run to its end (exit $status)"
      return 1
    fi
    echo "$case: the test ran; the orphans of uid $free stay"
    return 0
  fi
  if [ "$status" != 0 ] || ! grep -q '\[  SKIPPED \] TwoUsers.ALibraryPlantedInTheCurrentFolderIsNeverLoaded' /tmp/.fake/run.txt ||
     ! grep -q 'no users of the test: useradd' /tmp/.fake/run.txt; then
    cat /tmp/.fake/run.txt || echo "(the output went with /tmp/.fake)"
    echo "FAILED ($case): the tests did not stop with the reason (exit $status)"
    return 1
  fi
  grep -m1 'no users of the test' /tmp/.fake/run.txt | sed "s/^/$case: /"
  if [ "$case" = fails ] && [ -s /tmp/.fake/userdel.calls ]; then
    echo "FAILED ($case): userdel ran for users useradd never made: $(cat /tmp/.fake/userdel.calls)"
    return 1
  fi
}

if [ "${1:-}" = --inside ]; then
  inside "$2" "$3"
  exit
fi
tests=$1
[ "$(id -u)" = 0 ] || { echo "skipped: needs root, as the two-users tests do"; exit 77; }
if ! out=$(unshare --mount --propagation private --pid --fork --mount-proc sh -c 'mount -t tmpfs tmpfs /tmp && mount --bind /etc/passwd /etc/passwd' 2>&1); then
  echo "skipped: no mount and process namespaces of the test's own here: $out"
  exit 77
fi
failed=0
for case in fails root existing orphans; do
  unshare --mount --propagation private --pid --fork --mount-proc bash "$0" --inside "$case" "$tests" || failed=1
done
exit $failed
