#!/usr/bin/env bash
# Assembles the demo package folder: the files of scripts/demo/package, the
# setup program as setup.exe and the product stand-in (a Pictavo6.exe with
# version 6.1.2.0, the one the tests use) as Pictavo6.exe.
#   demo-package.sh BUILD_DIR ARCH FOLDER
# ARCH win32: the shipped 32-bit BUILD_DIR/setup.exe (make builds it first);
# ARCH win64: the x86_64 build of the same sources, for hosts whose kernel
# runs no 32-bit Wine (docs/testing.md). The stand-in is built in
# BUILD_DIR/demo-ARCH. FOLDER is emptied first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "$1") arch=$2 folder=$(realpath -m "$3")
case "$arch" in
win32 | win64) ;;
*) echo "demo-package: ARCH is win32 or win64" >&2; exit 2 ;;
esac
demobuild="$build/demo-$arch"

# The stand-in is a program of the test build, optimised as shipped; only it
# and the program are built here.
cmake -S "$top" --preset "optimized-$arch" -B "$demobuild" -DSETUP_PRODUCT_EXE="$build/setup.exe" \
      -DSETUP_WINEPREFIX="$build/demo-prefix" >/dev/null
cmake --build "$demobuild" -j"$(nproc)" --target setup Pictavo6_612 >/dev/null
if [ "$arch" = win32 ]; then program="$build/setup.exe"; else program="$demobuild/setup.exe"; fi
[ -f "$program" ] || { echo "demo-package: no $program" >&2; exit 1; }

rm -rf "$folder"
mkdir -p "$folder"
cp -r "$top/scripts/demo/package/." "$folder/"
cp "$program" "$folder/setup.exe"
cp "$demobuild/Pictavo6_612.exe" "$folder/Pictavo6.exe"
