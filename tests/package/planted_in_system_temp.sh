#!/usr/bin/env bash
# Another user's folder in the system's temporary folder of the bench's
# unprivileged user's prefix (root's here, which Wine shows that user as a
# foreign owner), named as a package's folder, with a marker beside it that
# names a process that has ended; then the test program as that user
# (scripts/wine-user.sh), whose package runs must leave both alone; then
# both go. Both may be written and deleted by anyone, as an administrator
# may delete a user's folder on Windows: only the package's own check of
# the owner keeps them.
#   planted_in_system_temp.sh SCRIPTS LOADER USER_PREFIX PROGRAM
set -euo pipefail
scripts=$1 loader=$2 configured=$3 program=$4
user_prefix=${SETUP_SUITE_USER_PREFIX:-$configured}
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
planted="$user_prefix/drive_c/windows/temp/ptv0F0F.tmp"
# shellcheck disable=SC2317  # called by the trap alone
remove() { $SUDO rm -rf "$planted" "$planted.owner"; }
trap remove EXIT
remove
$SUDO mkdir "$planted"
printf "another user's\r\n" | $SUDO tee "$planted/theirs.txt" >/dev/null
printf '999999 0000000000000000\r\n' | $SUDO tee "$planted.owner" >/dev/null
$SUDO chmod -R a+rwX "$planted" "$planted.owner"
"$scripts/wine-user.sh" run "$loader" "$configured" "$program"
if [ ! -f "$planted/theirs.txt" ] || [ ! -f "$planted.owner" ]; then
    echo "planted_in_system_temp: another user's folder in the system's temporary folder was removed" >&2
    exit 1
fi
