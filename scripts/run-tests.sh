#!/usr/bin/env bash
# The whole test run: installs what is missing, builds the program and the
# tests, prepares the Wine prefixes, runs every test through CTest and stops
# only the wineservers that it started. A failed configuration or build ends
# the run at once; a failed test makes it exit non-zero at the end.
#   run-tests.sh BUILD_DIR [ctest args...]
# SETUP_TEST_JOBS: how many tests of one suite run side by side, each in a
# prefix of its own (2).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}"); shift || true
jobs=$(nproc)
test_jobs=${SETUP_TEST_JOBS:-2}
testuser=${SETUP_TEST_USER:-ptvtest}

"$top/scripts/bootstrap.sh"

# One suite per Wine prefix, each with the loader that makes its prefix: the
# 64-bit prefix always, a 32-bit one where the kernel runs 32-bit Linux
# programs (Wine's own 32-bit loader). Where it does, one test build, the
# i686 one, runs in both: in the 64-bit prefix its programs run under WoW64,
# as the shipped 32-bit program runs on 64-bit Windows. Elsewhere the x86_64
# build of the same sources runs in the 64-bit prefix (see docs/testing.md).
suites=(win64) loaders=(/usr/lib/wine/wine64)
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    suites+=(win32) loaders+=(/usr/lib/wine/wine)
    tests_arch=win32
else
    echo "run-tests: this kernel does not run 32-bit Linux programs; the x86_64 test build runs in the 64-bit prefix alone (see docs/testing.md)"
    tests_arch=win64
fi
tb="$build/tests-$tests_arch"

# The prefix of the unprivileged test user lies in its home, one per build
# folder and suite.
userprefix() {   # suite
    echo "/home/$testuser/prefixes/$(printf %s "$build" | md5sum | cut -c1-8)-$1"
}

# What runs in the background, stopped on every way out: the making of the
# prefixes, the suites (each a CTest) and the wineservers that this run
# started (the script, loader and prefix of each at the same index of three
# arrays: no word splitting, so paths may hold blanks).
prepare_pid='' suite_pids=() suite_names=()
started_script=() started_loader=() started_prefix=()
# shellcheck disable=SC2317  # called by the trap alone
stop_all() {
    local pid i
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
    suite_pids=() suite_names=()
    for i in "${!started_script[@]}"; do
        "$top/scripts/${started_script[i]}" down "${started_loader[i]}" "${started_prefix[i]}" &
    done
    wait
    started_script=() started_loader=() started_prefix=()
}
trap stop_all EXIT
trap 'exit 143' TERM INT

# The prefixes of one suite whose servers the run starts: the suite's own,
# a copy of it for each further test that runs side by side (slot sN of
# scripts/wine-run, PREFIX-sN), and the code page 932 one. The test user's
# prefix has no server of its own (wine-user.sh run starts one per test).
slots=()
for ((k = 2; k <= test_jobs; k++)); do
    slots+=("s$k")
done

# Every prefix of the run is made (once; wine-prefix.sh create) in the
# background while the program and the tests build: making one boots Wine
# for the better part of a minute, a copy takes seconds. One after the
# other, as the first makes the test user.
prepare_prefixes() {
    local i slot base
    for i in "${!suites[@]}"; do
        base="$build/wine-${suites[i]}"
        "$top/scripts/wine-prefix.sh" create "${loaders[i]}" "$base"
        for slot in "${slots[@]}"; do
            "$top/scripts/wine-prefix.sh" create "${loaders[i]}" "$base-$slot" --copy-of "$base"
        done
        "$top/scripts/wine-user.sh" up "${loaders[i]}" "$(userprefix "${suites[i]}")"
        "$top/scripts/wine-prefix.sh" create "${loaders[i]}" "$base-cp932" --locale ja_JP.UTF-8
    done
}
prepare_prefixes </dev/null &
prepare_pid=$!

# The product itself, build/setup.exe, 32-bit (the tests check it as a
# file), and the test build, side by side: neither needs the other to
# build, and the links of one fill the processors that the other leaves.
# A failure ends the run before any test program of an earlier build runs.
cmake -S "$top" --preset setup -B "$build" >/dev/null
cmake -S "$top" --preset "tests-$tests_arch" -B "$tb" \
      -DSETUP_WINEPREFIX="$build/wine-${suites[0]}" -DSETUP_USER_WINEPREFIX="$(userprefix "${suites[0]}")" \
      -DSETUP_PRODUCT_EXE="$build/setup.exe" >/dev/null
cmake --build "$build" -j"$jobs" &
product_pid=$!
test_build_rc=0
cmake --build "$tb" -j"$jobs" || test_build_rc=$?
wait "$product_pid"
[ "$test_build_rc" -eq 0 ] || exit "$test_build_rc"

wait "$prepare_pid"
prepare_pid=''

# Each suite's prefixes get one persistent server for the run: its own and
# its copies, the test user's and the code page 932 one (a Japanese system,
# for the tests of paths with double-byte characters). Started side by side;
# each is noted before it starts, so that a stop takes it down however far
# it got.
up_pids=()
for i in "${!suites[@]}"; do
    s=${suites[i]} loader=${loaders[i]}
    prefixes=("wine-prefix.sh|$build/wine-$s")
    for slot in "${slots[@]}"; do
        prefixes+=("wine-prefix.sh|$build/wine-$s-$slot")
    done
    prefixes+=("wine-user.sh|$(userprefix "$s")" "wine-prefix.sh|$build/wine-$s-cp932")
    for what in "${prefixes[@]}"; do
        script=${what%%|*} prefix=${what#*|}
        started_script+=("$script") started_loader+=("$loader") started_prefix+=("$prefix")
        opts=()
        [[ $prefix == *-cp932 ]] && opts=(--locale ja_JP.UTF-8)
        "$top/scripts/$script" up "$loader" "$prefix" "${opts[@]}" </dev/null &
        up_pids+=("$!")
    done
done
for pid in "${up_pids[@]}"; do
    wait "$pid"
done

# CTest in the test build for one suite: its prefixes take the place of
# those the build was configured with (scripts/wine-run, scripts/wine-user.sh).
# Each suite runs CTest in a folder of its own, build/suite-NAME, whose
# test file takes the test build's tests: CTest keeps its records there
# (Testing/: the last log, the failed tests, the times by which it orders
# the next run), which two CTests in one folder would write at once.
suite_ctest() {   # suite [ctest args...]
    local s=$1; shift
    local dir="$build/suite-$s" quoted=$tb c
    mkdir -p "$dir"
    for c in "\\" '"' '$' ';'; do
        quoted=${quoted//"$c"/\\$c}
    done
    printf 'subdirs("%s")\n' "$quoted" >"$dir/CTestTestfile.cmake"
    cd "$dir" && exec env WINEPREFIX="$build/wine-$s" SETUP_SUITE_PREFIX="$build/wine-$s" \
        SETUP_SUITE_USER_PREFIX="$(userprefix "$s")" \
        SETUP_CRASH_DIR="$dir/crashes" SETUP_RERUN_LOG="$dir/reruns.txt" ctest "$@"
}

# The test programs list their tests once, before the suites start: CTest
# lists a program whose list is older than the program, and two suites doing
# that at the same moment would write the same list files at once.
(suite_ctest "${suites[0]}" -N >/dev/null)

# The slots of the suite's prefixes for CTest: a test that runs in the
# prefix takes one (tests/CMakeLists.txt), so that each has a prefix to
# itself. Beside them, a test of the code page 932 prefix, of the test
# user's or of the build host itself may run.
slots_file="$tb/prefix-slots.json"
{
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"prefixes": [{"id": "s1", "slots": 1}'
    for slot in "${slots[@]}"; do
        printf ', {"id": "%s", "slots": 1}' "$slot"
    done
    printf ']}]}\n'
} >"$slots_file"

# The suites, side by side, each in the background with its lines marked
# with its prefix. Each keeps the crash reports of its failed tests in
# build/suite-NAME/crashes and notes in reruns.txt every test that Wine's
# exit race made run twice (scripts/test-outcome.sh).
for i in "${!suites[@]}"; do
    s=${suites[i]}
    rm -f "$build/suite-$s/reruns.txt"
    (suite_ctest "$s" --output-on-failure --timeout 180 -j"$((test_jobs + 1))" --resource-spec-file "$slots_file" "$@") \
        > >(sed -u "s/^/[$s] /") 2>&1 &
    suite_pids+=("$!") suite_names+=("$s")
done

# Every suite to its end; a failed test in either makes the run fail.
failed=0
for i in "${!suite_pids[@]}"; do
    if ! wait "${suite_pids[i]}"; then
        echo "run-tests: the ${suite_names[i]} suite failed (a failed test)"
        failed=1
    fi
done
suite_pids=() suite_names=()
for s in "${suites[@]}"; do
    if [ -s "$build/suite-$s/reruns.txt" ]; then
        echo "run-tests: the $s suite ran these tests once more (passed, then Wine died with 139 at the end):"
        sed 's/^/    /' "$build/suite-$s/reruns.txt"
    fi
done
exit $failed
