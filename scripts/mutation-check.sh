#!/usr/bin/env bash
# The mutation check of the recovery code (outside make test): each slip kept
# in tests/mutations/*.patch is applied in turn to a scratch copy of the work
# tree, the test programs that the patch names are built there and the tests
# it names are run; the slip is caught when one of them fails. First the
# chosen tests run once without any slip: each must pass there.
#   mutation-check.sh [SCRATCH_DIR [PATCH...]]
# SCRATCH_DIR (build-mutations): the copy (src/), its test build and its Wine
# prefix (build/), kept for the next run, which copies the work tree again
# and builds only what changed. Without patches, every one of
# tests/mutations. A patch says, in its first lines:
#   Slip: what it does wrong
#   Targets: the test programs to build
#   Tests: the CTest regular expression of the tests to run
# Prints one line per slip (caught or MISSED, seconds, the tests that
# failed) and exits non-zero when a slip was missed, did not apply or did
# not build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(realpath -m "${1:-$top/build-mutations}")
shift || true
patches=("$@")
if [ ${#patches[@]} -eq 0 ]; then
    patches=("$top"/tests/mutations/*.patch)
fi

"$top/scripts/bootstrap.sh" mutations

# The test build of this kernel (see run-tests.sh), run in the 64-bit prefix.
arch=win64
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    arch=win32
fi
src="$scratch/src" build="$scratch/build"
tb="$build/tests-$arch" prefix="$build/wine-win64" loader=/usr/lib/wine/wine64

# The scratch copy: the work tree's files as they are now (tracked, and new
# ones that git does not ignore), with their times, so that a later run
# builds again only what changed since.
rm -rf "$src"
mkdir -p "$src" "$build"
(cd "$top" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$src"
# The files that the slips change are built again whatever their times say:
# a run that was stopped while a slip was applied left objects of it.
for p in "${patches[@]}"; do
    sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$p"
done | sort -u | while read -r file; do
    touch "$src/$file"
done

field() {   # patch name
    sed -n "s/^$2: //p" "$1" | head -n 1
}

server_up=''
# shellcheck disable=SC2317  # called by the trap alone
stop() {
    if [ -n "$server_up" ]; then
        "$top/scripts/wine-prefix.sh" down "$loader" "$prefix" || true
    fi
}
trap stop EXIT

cmake -S "$src" --preset "tests-$arch" -B "$tb" -DSETUP_WINEPREFIX="$prefix" \
      -DSETUP_PRODUCT_EXE="$build/setup.exe" >/dev/null
"$top/scripts/wine-prefix.sh" up "$loader" "$prefix" </dev/null
server_up=1

# Builds the targets and runs the tests of a patch in the scratch copy as it
# is; the names of the tests that failed go to stdout, CTest's output to the
# log given. Returns 2 when the build failed, 1 when a test failed.
check() {   # targets tests log
    local targets=$1 tests=$2 log=$3
    # shellcheck disable=SC2086  # the targets are words
    if ! cmake --build "$tb" -j"$(nproc)" --target $targets >"$log" 2>&1; then
        return 2
    fi
    if (cd "$tb" && ctest -R "$tests" --timeout 1800 --output-on-failure >>"$log" 2>&1); then
        return 0
    fi
    sed -n '/The following tests FAILED/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' |
        tr '\n' ' '
    return 1
}

# Each patch's tests without the slip: they must pass.
all_targets='' all_tests=''
for p in "${patches[@]}"; do
    all_targets="$all_targets $(field "$p" Targets)"
    all_tests="${all_tests:+$all_tests|}$(field "$p" Tests)"
done
all_targets=$(printf '%s\n' "$all_targets" | tr ' ' '\n' | sort -u | tr '\n' ' ')
start=$(date +%s)
rc=0
failed=$(check "$all_targets" "$all_tests" "$build/baseline.log") || rc=$?
if [ "$rc" -ne 0 ]; then
    echo "mutation-check: the chosen tests do not pass without a slip (see $build/baseline.log): $failed" >&2
    exit 1
fi
echo "mutation-check: the chosen tests pass without a slip ($(($(date +%s) - start)) s)"

missed=0
for p in "${patches[@]}"; do
    name=$(basename "$p" .patch)
    start=$(date +%s)
    if ! patch -s -p1 -d "$src" --dry-run <"$p" >/dev/null 2>&1; then
        echo "$name: DOES NOT APPLY"
        missed=1
        continue
    fi
    patch -s -p1 -d "$src" <"$p"
    rc=0
    failed=$(check "$(field "$p" Targets)" "$(field "$p" Tests)" "$build/$name.log") || rc=$?
    patch -s -R -p1 -d "$src" <"$p"
    seconds=$(($(date +%s) - start))
    case $rc in
    0) echo "$name: MISSED (${seconds} s): $(field "$p" Slip)"; missed=1 ;;
    1) echo "$name: caught (${seconds} s) by $failed" ;;
    *) echo "$name: DOES NOT BUILD (see $build/$name.log)"; missed=1 ;;
    esac
done
# The copy as the work tree has it again, for the next run.
# shellcheck disable=SC2086  # the targets are words
cmake --build "$tb" -j"$(nproc)" --target $all_targets >/dev/null 2>&1 || true
exit $missed
