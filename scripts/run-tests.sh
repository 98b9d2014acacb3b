#!/usr/bin/env bash
# The whole test run: installs what is missing, builds the program and the
# tests, prepares the Wine prefixes, runs every test through CTest and stops
# only the wineservers that it started. A failed configuration or build ends
# the run at once; a failed test makes it exit non-zero at the end.
#   run-tests.sh BUILD_DIR [ctest args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}"); shift || true
jobs=$(nproc)
testuser=${SETUP_TEST_USER:-ptvtest}

"$top/scripts/bootstrap.sh"

# The product itself: build/setup.exe, 32-bit. The tests check it as a file.
cmake -S "$top" --preset setup -B "$build" >/dev/null
cmake --build "$build" -j"$jobs"

# Prefixes whose servers this run started: the script, loader and prefix of
# each, at the same index of three arrays (no word splitting, so paths may
# hold blanks). The trap stops them however the run ends (a failed build
# included).
started_script=() started_loader=() started_prefix=()
stop_started() {
    local i
    for i in "${!started_script[@]}"; do
        "$top/scripts/${started_script[i]}" down "${started_loader[i]}" "${started_prefix[i]}" || true
    done
    started_script=() started_loader=() started_prefix=()
}
trap stop_started EXIT

up() {   # script loader prefix [more]
    "$top/scripts/$1" up "$2" "$3" "${@:4}"
    started_script+=("$1") started_loader+=("$2") started_prefix+=("$3")
}

failed=0
# One architecture: configure and build its tests (a failure there ends the
# whole run at once, before any test program of an earlier build could
# run), start its prefixes, run every test. A failed test is counted and the
# run goes on with the other architecture.
run_suite() {   # arch loader [ctest args...]
    local arch=$1 loader=$2; shift 2
    local tb="$build/tests-$arch" prefix="$build/wine-$arch"
    # The prefix of the unprivileged test user lies in its home, one per
    # build folder and architecture.
    local userprefix
    userprefix="/home/$testuser/prefixes/$(printf %s "$build" | md5sum | cut -c1-8)-$arch"
    cmake -S "$top" --preset "tests-$arch" -B "$tb" \
          -DSETUP_WINEPREFIX="$prefix" -DSETUP_USER_WINEPREFIX="$userprefix" \
          -DSETUP_PRODUCT_EXE="$build/setup.exe" >/dev/null
    cmake --build "$tb" -j"$jobs"
    up wine-prefix.sh "$loader" "$prefix"
    up wine-user.sh "$loader" "$userprefix"
    # The prefix of a Japanese system (code page 932) for the tests of
    # paths with double-byte characters; they name it in their emulator.
    up wine-prefix.sh "$loader" "$prefix-cp932" --locale ja_JP.UTF-8
    if ! (cd "$tb" && WINEPREFIX="$prefix" ctest --output-on-failure --timeout 180 "$@"); then
        failed=1
    fi
    stop_started
}

run_suite win64 /usr/lib/wine/wine64 "$@"

# A 32-bit prefix needs a kernel that runs 32-bit Linux programs (Wine's own
# 32-bit loader). Where it does, the 32-bit build of the tests runs there too.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    run_suite win32 /usr/lib/wine/wine "$@"
else
    echo "run-tests: this kernel does not run 32-bit Linux programs; no win32 prefix here (see docs/testing.md)"
fi
exit $failed
