# shellcheck shell=sh
# What becomes of one test program's run under Wine; sourced (POSIX sh) by
# scripts/wine-run and scripts/wine-user.sh, which set Wine up and then
# call run_test_program.
#
# - The program's output (stdout and stderr together) passes through as it
#   comes, and is kept until the program has ended.
# - A crash is named: Wine's line for an unhandled exception and the test
#   main's frames ("module+0xRVA", turned into functions and source lines),
#   or the death of Wine itself by a signal, go into a report kept beside
#   the suite's log (SETUP_CRASH_DIR, else the current folder), with the
#   core when the kernel wrote one; the failure names the report.
# - Wine's exit race, as a fallback only: a test program that printed
#   "[  PASSED  ]", no "[  FAILED  ]" and nothing unhandled, and then died
#   with 139 (SIGSEGV in Wine's 32-bit signal handler while a thread of the
#   program was still starting) is run once more, and the re-run is noted
#   in SETUP_RERUN_LOG, which scripts/run-tests.sh lists at the end. Any
#   other failure fails. The test main waits for starting threads, so this
#   should not happen; when it does, the list says so.

# The test that a run is about: GoogleTest's filter, else the program.
test_outcome_name() {
    _program=''
    for a in "$@"; do
        case $a in
        --gtest_filter=*)
            printf '%s\n' "${a#--gtest_filter=}"
            return
            ;;
        *.exe | *.EXE)
            [ -n "$_program" ] || _program=${a##*/}
            ;;
        esac
    done
    printf '%s\n' "${_program:-${1##*/}}"
}

# Runs COMMAND with its output passed through and kept in FILE; the exit
# status in test_outcome_rc.
test_outcome_run() {   # file command...
    _f=$1
    shift
    { "$@" 2>&1; echo $? >"$_f.rc"; } | tee "$_f"
    test_outcome_rc=$(cat "$_f.rc" 2>/dev/null || echo 255)
}

# Function and source line of each "test main: frame" line of FILE.
test_outcome_frames() {   # file
    # A Windows program ends its lines with CR LF.
    tr -d '\r' <"$1" | grep 'test main: frame [0-9]*: .*+0x[0-9a-f]*$' | while IFS= read -r line; do
        where=${line#*: frame *: }
        module=${where%+0x*} rva=${where##*+}
        case $module in
        [Zz]:\\*) module=$(printf '%s\n' "${module#?:}" | tr '\134' /) ;;
        *) continue ;;   # the system's own libraries: Wine's builtins
        esac
        [ -f "$module" ] || continue
        for tool in i686-w64-mingw32 x86_64-w64-mingw32; do
            base=$("$tool-objdump" -p "$module" 2>/dev/null | awk '$1 == "ImageBase" { print $2; exit }')
            [ -n "$base" ] || continue
            printf '  %s => ' "${line#test main: }"
            "$tool-addr2line" -f -C -p -e "$module" "$(printf '0x%x' $((0x$base + rva)))" 2>/dev/null ||
                echo '?'
            break
        done
    done
}

# Keeps the report of a crashed run: its output, the frames named, and a
# core that the kernel wrote meanwhile in the current folder.
test_outcome_keep_crash() {   # file name start-marker
    dir=${SETUP_CRASH_DIR:-.}
    mkdir -p "$dir"
    report="$dir/$(printf '%s' "$2" | tr -c 'A-Za-z0-9._-' _).crash.txt"
    {
        echo "exit status $test_outcome_rc"
        tr -d '\r' <"$1" | grep -i 'unhandled\|test main:\|wine:'
        echo 'frames:'
        test_outcome_frames "$1"
    } >"$report"
    echo "test-outcome: crash report kept in $report:" >&2
    sed 's/^/  /' "$report" >&2
    find . -maxdepth 1 -type f -name 'core*' -newer "$3" | while IFS= read -r core; do
        mv "$core" "${report%.crash.txt}.core" && echo "test-outcome: core kept in ${report%.crash.txt}.core" >&2
    done
}

run_test_program() {   # command...
    name=$(test_outcome_name "$@")
    out=$(mktemp "${TMPDIR:-/tmp}/test-outcome.XXXXXX")
    touch "$out.start"
    # Wine killed by a signal leaves a core where the kernel writes one.
    # shellcheck disable=SC3045  # dash and bash, the shells that source this, have it
    ulimit -c unlimited 2>/dev/null || true
    test_outcome_run "$out" "$@"
    if [ "$test_outcome_rc" -eq 139 ] && grep -q '^\[  PASSED  \]' "$out" &&
       ! grep -q '\[  FAILED  \]' "$out" && ! grep -qi 'unhandled' "$out"; then
        echo "test-outcome: $name passed, then Wine died with 139 as the process ended; running it once more" >&2
        [ -n "${SETUP_RERUN_LOG:-}" ] && printf '%s\n' "$name" >>"$SETUP_RERUN_LOG"
        test_outcome_run "$out" "$@"
    fi
    if [ "$test_outcome_rc" -ne 0 ]; then
        case $test_outcome_rc in
        13[0-9]) crashed=yes ;;   # Wine itself ended by a signal
        *) crashed=no ;;
        esac
        if [ $crashed = yes ] || grep -qi 'unhandled' "$out"; then
            test_outcome_keep_crash "$out" "$name" "$out.start"
        fi
    fi
    rm -f "$out" "$out.rc" "$out.start"
    return "$test_outcome_rc"
}
