#!/usr/bin/env bash
# Wine as an unprivileged user, for the tests where write protection matters.
# Wine running as root writes files that have no write permission, so a
# read-only file behaves as on Windows only for a user without rights over it.
#   wine-user.sh up   LOADER PREFIX                 make the user and its prefix (once, by wine-prefix.sh)
#   wine-user.sh run  LOADER PREFIX program [args]  run a program as that user
#   wine-user.sh down LOADER PREFIX                 stop the prefix's wineserver
# The user is "ptvtest" (SETUP_TEST_USER changes it); PREFIX must lie where
# that user may create it (its home: see run-tests.sh). For run, a suite's
# SETUP_SUITE_USER_PREFIX takes the place of the PREFIX that the test build
# was configured with (as SETUP_SUITE_PREFIX in wine-run), and LOADER is that
# of the program: the 32-bit loader runs an i686 program in a 64-bit prefix
# too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=$1 loader=$2 prefix=$3; shift 3
user=${SETUP_TEST_USER:-ptvtest}
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ "$cmd" = run ] && [ -n "${SETUP_SUITE_USER_PREFIX:-}" ]; then
    prefix=$SETUP_SUITE_USER_PREFIX
fi

home() { getent passwd "$user" | cut -d: -f6; }

# The user's own environment: nothing of the caller's, a temporary folder of
# its own (Wine keeps its server socket there and refuses one of root's), and
# the C library's UTF-8 locale, through which Wine names the host's files (in
# the default one, ASCII, no name beyond it can be made); the programs' code
# page stays 1252.
as_user() {
    local h; h=$(home)
    $SUDO runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$h" TMPDIR="$h/tmp" USER="$user" LANG=C.UTF-8 \
        WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" \
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d" \
        ${BENCH_TIMEOUT_MS:+BENCH_TIMEOUT_MS=$BENCH_TIMEOUT_MS} "$@"
}

case "$cmd" in
up)
    if ! getent passwd "$user" >/dev/null; then
        $SUDO useradd --create-home --shell /usr/sbin/nologin "$user"
    fi
    h=$(home)
    $SUDO runuser -u "$user" -- mkdir -p "$h/tmp" "$(dirname "$prefix")"
    # The prefix is made as everywhere else (wine-prefix.sh), as the user.
    # The script's text is handed to bash: the user may not be allowed to
    # read this clone (one in root's home).
    as_user bash -c "$(cat "$here/wine-prefix.sh")" wine-prefix.sh create "$loader" "$prefix" </dev/null
    ;;
run)
    program=$1; shift
    # The build folder may be closed to other users (a clone in root's home):
    # then the user runs copies of the test build's programs (the test
    # program finds its helpers beside itself), from its home.
    if ! as_user test -r "$program"; then
        h=$(home)
        stage="$h/run/$(basename "$prefix")"
        $SUDO rm -rf "$stage"
        $SUDO install -d -o "$user" "$stage"
        $SUDO install -o "$user" -m 755 "$(dirname "$program")"/*.exe "$stage/"
        program="$stage/$(basename "$program")"
    fi
    cd /
    start=$(date +%s%N)
    rc=0
    # shellcheck source=scripts/test-outcome.sh
    . "$here/test-outcome.sh"
    run_test_program as_user "$loader" "$program" "$@" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "wine-user: $loader ended with exit code $rc after $(( ($(date +%s%N) - start) / 1000000 )) ms" >&2
    fi
    # Whatever the program left running in the prefix ends with it.
    as_user /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
    [ -n "${stage:-}" ] && $SUDO rm -rf "$stage"
    exit "$rc"
    ;;
down)
    as_user /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
