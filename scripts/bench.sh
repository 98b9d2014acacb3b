#!/usr/bin/env bash
# make bench: installs what the benchmarks need, builds the program, the
# product stand-in and the floor programs, writes the payloads and their
# NSIS and MSI packages and the download files (our release package and
# NSIS's installers of a payload as a product ships it), and times
# everything in one fresh Wine prefix.
#   bench.sh BUILD_DIR
# Results: docs/benchmarks.md and docs/benchmarks.png; the raw figures in
# BUILD_DIR/bench/results.json. BENCH_RUNS sets the timed runs (default 9).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}")
jobs=$(nproc)
work="$build/bench"

"$top/scripts/bootstrap.sh" bench

# The shipped 32-bit program is timed in a 32-bit prefix. Where the kernel
# does not run 32-bit Linux programs (Wine's 32-bit loader), the timings run
# the x86_64 build of the same sources in a 64-bit prefix, as the tests and
# the demo do (docs/testing.md), and the contenders are built for x64 too.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    arch=win32 loader=/usr/lib/wine/wine nsis_target='' msi_arch=x86
    msi_defs=(-D Win64=no -D ProgramFiles=ProgramFilesFolder)
else
    arch=win64 loader=/usr/lib/wine/wine64 nsis_target=-DAMD64 msi_arch=x64
    msi_defs=(-D Win64=yes -D ProgramFiles=ProgramFiles64Folder)
fi
benchbuild="$build/bench-$arch"
echo "bench: building ($arch)"
cmake -S "$top" --preset setup -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target setup >/dev/null
cmake -S "$top" --preset "optimized-$arch" -B "$benchbuild" -DSETUP_PRODUCT_EXE="$build/setup.exe" \
      -DSETUP_WINEPREFIX="$work/prefix" >/dev/null
cmake --build "$benchbuild" -j"$jobs" --target setup Pictavo6_612 floor_copy floor_delete >/dev/null

mkdir -p "$work"
for files in 500 2000 8000; do
    out="$work/payload-$files"
    stamp="$out/.done-$(sha1sum "$top/benchmarks/make_payload.py" | cut -c1-12)-$arch"
    if [ ! -f "$stamp" ]; then
        echo "bench: writing the payload of $files files"
        python3 "$top/benchmarks/make_payload.py" "$files" "$out" "$benchbuild/Pictavo6_612.exe"
        if [ "$files" = 2000 ]; then
            (cd "$out" && makensis -V1 -DOUTFILE="$out/nsis-setup.exe" $nsis_target bench.nsi >/dev/null)
            wixl -a "$msi_arch" "${msi_defs[@]}" -o "$out/bench.msi" "$out/bench.wxs"
        fi
        touch "$stamp"
    fi
done
# The download files: the payload as a product ships it, in NSIS installers
# with solid LZMA and with NSIS's default compressor (written once, as the
# payloads are), and our release package of it with this build's setup.exe
# (every run: it is what is timed).
release="$work/release-2000"
stamp="$release/.done-$(sha1sum "$top/benchmarks/make_payload.py" | cut -c1-12)-$arch"
if [ ! -f "$stamp" ]; then
    echo "bench: writing the release payload and its NSIS installers"
    python3 "$top/benchmarks/make_payload.py" --release 2000 "$release" "$benchbuild/Pictavo6_612.exe"
    for compressor in lzma-solid zlib; do
        (cd "$release" && makensis -V1 -DOUTFILE="$release/nsis-${compressor%-solid}.exe" -DCOMPRESSOR=$compressor \
                                   $nsis_target bench.nsi >/dev/null)
    done
    touch "$stamp"
fi
timed="$build/setup.exe"
[ "$arch" = win32 ] || timed="$benchbuild/setup.exe"
echo "bench: building the release package of the release payload"
rm -rf "$release/package"
mkdir -p "$release/package"
cp -al "$release/tree/." "$release/package/"
cp "$release/PtvUnInst.log" "$release/agreement.txt" "$release/package/"
cp "$timed" "$release/package/setup.exe"
package_target=x86
[ "$arch" = win32 ] || package_target=amd64
/usr/bin/python3 "$top/scripts/package/package.py" --target $package_target "$release/package" \
    "$release/Pictavo6Setup.exe" >/dev/null

printf 'OutFile "%s"\nSection\nSectionEnd\n' "$work/nsis-empty.exe" > "$work/nsis-empty.nsi"
makensis -V1 "$work/nsis-empty.nsi" >/dev/null

cpu=$(sed -n 's/^model name\s*:\s*//p' /proc/cpuinfo | head -1)
machine="$cpu, $(nproc) cores; $(/usr/lib/wine/wine64 --version 2>/dev/null || "$loader" --version); $arch prefix"
python3 "$top/benchmarks/run.py" --loader "$loader" --bench-build "$benchbuild" --timed-exe "$timed" \
    --product-exe "$build/setup.exe" --nsis-empty "$work/nsis-empty.exe" \
    --work "$work" --docs "$top/docs" --runs "${BENCH_RUNS:-9}" --machine "$machine"
