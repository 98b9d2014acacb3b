#!/usr/bin/env bash
# Installs, from Debian's packages, what the build and the tests need:
# the i686 and x86_64 MinGW-w64 cross compilers with windres, Wine for 32-bit and
# 64-bit prefixes with its preloaders, CMake, GoogleTest's source, the
# picture tools, MinGW-w64's zlib (the setup and the package's own program
# inflate with it), and what builds and tests the release package: osslsigncode,
# python3-pefile, OpenSSL, 7-Zip (which reads the package's archive) and
# icoutils (wrestool takes the program's icon out of setup.exe).
#   bootstrap.sh bench   also what the benchmarks use: NSIS and wixl (an MSI
#                        builder), the installers timed against ours; gnuplot
#                        and strace
#   bootstrap.sh --check installs nothing: names the missing packages and
#                        exits 1 when the build itself lacks one (plain make)
# Does nothing when everything is already present.
set -euo pipefail

check=no
[ "${1:-}" = --check ] && { check=yes; shift; }

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# What building build/setup.exe needs: CMake, the cross compilers, their
# zlib (the setup inflates the files of the release package's archive) and
# Python (the side picture and the icon are drawn at build time).
build=(cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
       binutils-mingw-w64-x86-64 libz-mingw-w64-dev python3)
# Debian ships Wine's preloaders apart. Without them a Wine program now and
# then dies silently while it starts (exit code 1, no message; a program that
# starts it sees error 1359): the kernel places the heap of Wine's 64-bit
# loader anywhere in the gigabyte above it, and now and then over the page
# that Wine must map at 0x7ffe0000. The preloader reserves Wine's address
# ranges before anything else is mapped.
# locales: the definitions from which the test run compiles the Japanese
# locale of its code page 932 prefix (see docs/testing.md).
# liblnk-utils: lnkinfo, with which the demo reads the shortcuts it made.
# CI checks the scripts with shellcheck (.ci/run).
# xvfb with xauth (which xvfb-run needs, and Debian only recommends): the
# virtual X display of make screenshots.
# Fonts with Chinese, Japanese and Korean letters, which Wine takes for the
# wizard in those languages (the layout tests measure in them, make
# screenshots draws with them).
pkgs=("${build[@]}" wine wine32:i386 wine64 wine64-preloader wine32-preloader:i386
      googletest locales imagemagick xvfb xauth x11-apps xdotool fonts-wine
      osslsigncode python3-pefile openssl p7zip-full icoutils
      liblnk-utils shellcheck fonts-wqy-microhei fonts-ipafont-gothic fonts-noto-cjk)
[ "${1:-}" = bench ] && pkgs+=(nsis msitools wixl gnuplot-nox strace)
need=()
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$check" = yes ]; then
    missing_build=()
    for p in "${build[@]}"; do have "$p" || missing_build+=("$p"); done
    if [ ${#missing_build[@]} -gt 0 ]; then
        echo "bootstrap: the build needs these Debian packages: ${missing_build[*]}" >&2
        echo "bootstrap: scripts/bootstrap.sh installs them (make test and make demo run it themselves)" >&2
        exit 1
    fi
    echo "bootstrap: not installed, needed by make test and make demo (which install them): ${need[*]}"
    exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "bootstrap: installing ${need[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
