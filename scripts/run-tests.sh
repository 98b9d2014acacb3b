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

# A 32-bit prefix needs a kernel that runs 32-bit Linux programs (Wine's own
# 32-bit loader). Where it does, the 32-bit build of the tests runs there too.
archs=(win64) loaders=(/usr/lib/wine/wine64)
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    archs+=(win32) loaders+=(/usr/lib/wine/wine)
else
    echo "run-tests: this kernel does not run 32-bit Linux programs; no win32 prefix here (see docs/testing.md)"
fi

# The suites of the two architectures use prefixes of their own, so they
# run side by side: the 64-bit suite runs while the 32-bit tests build, then
# beside the 32-bit suite. Each suite runs in a background shell of its own
# that starts its prefixes, runs CTest and stops the servers it started,
# however it ends; its lines come out marked with its architecture.
suite_pids=() suite_archs=() prepare_pid=''
# shellcheck disable=SC2317  # called by the trap alone
stop_suites() {
    local pid
    if [ -n "$prepare_pid" ]; then
        kill -TERM "$prepare_pid" 2>/dev/null || true
        wait "$prepare_pid" 2>/dev/null || true
        prepare_pid=''
    fi
    for pid in "${suite_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${suite_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    suite_pids=() suite_archs=()
}
trap stop_suites EXIT

# The prefix of the unprivileged test user lies in its home, one per build
# folder and architecture.
userprefix() {   # arch
    echo "/home/$testuser/prefixes/$(printf %s "$build" | md5sum | cut -c1-8)-$1"
}

# Every prefix of the run is made (once; wine-prefix.sh create) in the
# background while the program and the tests build: making one boots Wine
# for the better part of a minute. One after the other, as the first makes
# the test user. The suites start them later and wait for this first.
prepare_prefixes() {
    local i
    for i in "${!archs[@]}"; do
        "$top/scripts/wine-prefix.sh" create "${loaders[i]}" "$build/wine-${archs[i]}"
        "$top/scripts/wine-user.sh" up "${loaders[i]}" "$(userprefix "${archs[i]}")"
        "$top/scripts/wine-prefix.sh" create "${loaders[i]}" "$build/wine-${archs[i]}-cp932" --locale ja_JP.UTF-8
    done
}
prepare_prefixes </dev/null &
prepare_pid=$!

# The product itself: build/setup.exe, 32-bit. The tests check it as a file.
cmake -S "$top" --preset setup -B "$build" >/dev/null
cmake --build "$build" -j"$jobs"

# One architecture's test build: configure and build it. A failure ends the
# whole run at once (a suite already running is stopped), before any test
# program of an earlier build could run. While a suite runs, the build
# yields the processors to it (nice): its tests wait for windows and
# processes with deadlines, which a compiler on every processor could make
# them miss.
build_tests() {   # arch
    local arch=$1
    local nice=()
    [ "${#suite_pids[@]}" -gt 0 ] && nice=(nice -n 10)
    local tb="$build/tests-$arch" prefix="$build/wine-$arch"
    cmake -S "$top" --preset "tests-$arch" -B "$tb" \
          -DSETUP_WINEPREFIX="$prefix" -DSETUP_USER_WINEPREFIX="$(userprefix "$arch")" \
          -DSETUP_PRODUCT_EXE="$build/setup.exe" >/dev/null
    "${nice[@]}" cmake --build "$tb" -j"$jobs"
}

# One architecture's suite, in the background: its prefixes, every test.
# Exits non-zero when a test failed or a prefix could not be started.
start_suite() {   # arch loader [ctest args...]
    local arch=$1 loader=$2; shift 2
    # The prefixes are made first.
    if [ -n "$prepare_pid" ]; then
        wait "$prepare_pid" || true
        prepare_pid=''
    fi
    (
        tb="$build/tests-$arch" prefix="$build/wine-$arch"
        userprefix=$(userprefix "$arch")
        # The servers this suite started: the script, loader and prefix of
        # each, at the same index of three arrays (no word splitting, so
        # paths may hold blanks).
        started_script=() started_loader=() started_prefix=()
        ctest_pid=''
        # shellcheck disable=SC2317  # called by the trap alone
        stop_started() {
            local i
            [ -n "$ctest_pid" ] && kill -TERM "$ctest_pid" 2>/dev/null && wait "$ctest_pid" 2>/dev/null
            ctest_pid=''
            for i in "${!started_script[@]}"; do
                "$top/scripts/${started_script[i]}" down "${started_loader[i]}" "${started_prefix[i]}" || true
            done
            started_script=() started_loader=() started_prefix=()
        }
        trap stop_started EXIT
        trap 'exit 143' TERM INT
        up() {   # script loader prefix [more]
            "$top/scripts/$1" up "$2" "$3" "${@:4}"
            started_script+=("$1") started_loader+=("$2") started_prefix+=("$3")
        }
        up wine-prefix.sh "$loader" "$prefix"
        up wine-user.sh "$loader" "$userprefix"
        # The prefix of a Japanese system (code page 932) for the tests of
        # paths with double-byte characters; they name it in their emulator.
        up wine-prefix.sh "$loader" "$prefix-cp932" --locale ja_JP.UTF-8
        # CTest in the background and waited for, so that a stop (TERM)
        # reaches the trap at once instead of after the last test.
        (cd "$tb" && exec env WINEPREFIX="$prefix" ctest --output-on-failure --timeout 180 "$@") &
        ctest_pid=$!
        rc=0
        wait "$ctest_pid" || rc=$?
        ctest_pid=''
        exit "$rc"
    ) > >(sed -u "s/^/[$arch] /") 2>&1 &
    suite_pids+=("$!") suite_archs+=("$arch")
}

for i in "${!archs[@]}"; do
    build_tests "${archs[i]}"
    start_suite "${archs[i]}" "${loaders[i]}" "$@"
done

# Every suite to its end; a failed test in either makes the run fail.
failed=0
for i in "${!suite_pids[@]}"; do
    if ! wait "${suite_pids[i]}"; then
        echo "run-tests: the ${suite_archs[i]} suite failed (a failed test, or its prefixes could not start)"
        failed=1
    fi
done
suite_pids=() suite_archs=()
exit $failed
