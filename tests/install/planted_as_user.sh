#!/usr/bin/env bash
# A journals' folder that a real unprivileged user made before the first
# installation: the user's step runs the test program as that user in its
# own prefix (scripts/wine-user.sh), and makes the folder, with a journal in
# it, in an application data folder that every user may add to (as
# Windows' is); the administrator's step runs the same program in the
# suite's prefix (scripts/wine-run), with that folder as its machine's
# application data folder, and installs.
#   planted_as_user.sh SCRIPTS LOADER PREFIX USER_PREFIX PROGRAM
set -euo pipefail
scripts=$1 loader=$2 prefix=$3 user_prefix=$4 program=$5
shared=$(mktemp -d /tmp/ptv-planted.XXXXXX)
trap 'rm -rf "$shared"' EXIT
mkdir "$shared/ProgramData"
chmod 755 "$shared"
chmod 1777 "$shared/ProgramData"
appdata="Z:${shared//\//\\}\\ProgramData"
"$scripts/wine-user.sh" run "$loader" "$user_prefix" "$program" --gtest_also_run_disabled_tests \
    --gtest_filter=PlantedJournalFolder.DISABLED_UserMakesTheFolderFirst "--planted-appdata=$appdata"
[ -d "$shared/ProgramData/Pictavo 6 Setup" ] || { echo "planted_as_user: the user's step made no folder" >&2; exit 1; }
"$scripts/wine-run" "$loader" "$prefix" "$program" --gtest_also_run_disabled_tests \
    --gtest_filter=RunTest.DISABLED_AdministratorRenamesAUsersFolderAsideAndInstalls "--planted-appdata=$appdata"
[ -d "$shared/ProgramData/Pictavo 6 Setup.foreign" ] ||
    { echo "planted_as_user: the administrator's step renamed nothing aside" >&2; exit 1; }
