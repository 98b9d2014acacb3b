#!/usr/bin/env bash
# Pictures of the wizard for docs/: the real frame and pages, shown on a real
# X display (Xvfb) through Wine's X11 driver and walked through their states
# by the robot (tests/wizard/WizardTour.cpp). At each stop the tour names
# the screen rectangle to capture; this script takes it from the X display
# with ImageMagick's import and lets the tour go on.
#   screenshots.sh BUILD_DIR
# Writes docs/wizard-<state>.png, and docs/wizard-<state>-150.png for a
# screen at 150 % (Wine's "LogPixels" 144, which a program reads when it
# starts), and docs/wizard-<state>-<language>.png for each other language
# (de, fr, es, ja, zh-CN, ko), the tour run under a locale of that language,
# as on a system of that language. Uses its own Wine prefix (BUILD_DIR/wine-x11, made once, with the
# X11 graphics driver); the test prefixes keep the null driver. The X
# display is a virtual one of its own (xvfb-run, on a free display number);
# stops only the X server and the wineserver that it started.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}")
tb="$build/tests-win64"
prefix="$build/wine-x11"
loader=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
import='import-im6.q16'
stops=(welcome agreement destination group ready cancel installing finished)

if [ -z "${SCREENSHOTS_ON_XVFB:-}" ]; then
    "$top/scripts/bootstrap.sh"
    # The tour is a program of the test build.
    cmake -S "$top" --preset tests-win64 -B "$tb" \
          -DSETUP_WINEPREFIX="$build/wine-win64" -DSETUP_PRODUCT_EXE="$build/setup.exe" >/dev/null
    cmake --build "$tb" --target wizard_tour -j"$(nproc)"
    # The rest runs on an X display of its own: xvfb-run starts Xvfb on a
    # free display number (not listening on TCP, its default), runs this
    # script again there and stops the X server when it ends.
    SCREENSHOTS_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" \
        "$top/scripts/screenshots.sh" "$build"
fi

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

work=$(mktemp -d)
cleanup() {
    "$server" -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The windows live in a Wine desktop of 1024x768, which leaves room for the
# frame at 150 %.
"$top/scripts/wine-prefix.sh" create "$loader" "$prefix" --desktop 1024x768
# Persistent, and in the foreground: wineserver returns once its socket is
# ready, before the first Wine program of the tour starts.
"$server" -p </dev/null >/dev/null 2>&1

# The tour and this script meet in a folder: <stop><suffix>.ready from the
# tour ("left top width height"), <stop><suffix>.go from here.
WIZARD_TOUR_DIR="Z:${work//\//\\}"
export WIZARD_TOUR_DIR
mkdir -p "$top/docs"

# The locales of the other languages, compiled for the C library (Wine
# converts file names through it) into a folder of the prefix's own.
locpath="$prefix-locale"
languages=(de:de_DE.UTF-8 fr:fr_FR.UTF-8 es:es_ES.UTF-8 ja:ja_JP.UTF-8 zh-CN:zh_CN.UTF-8 ko:ko_KR.UTF-8)
for entry in "${languages[@]}"; do
    locale=${entry#*:}
    if [ ! -f "$locpath/$locale/LC_CTYPE" ]; then
        mkdir -p "$locpath"
        localedef -i "${locale%%.*}" -f UTF-8 "$locpath/$locale" >/dev/null 2>&1 || [ -f "$locpath/$locale/LC_CTYPE" ]
    fi
done

tour() {   # DPI suffix [locale]
    local dpi=$1 suffix=$2 locale=${3:-}
    # Set for each tour, so that a tour that failed half way leaves no
    # other DPI behind for the next one.
    "$loader" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
    local env=()
    [ -n "$locale" ] && env=(LOCPATH="$locpath" LC_ALL="$locale")
    env "${env[@]}" WIZARD_TOUR_SUFFIX="$suffix" "$loader" "$tb/wizard_tour.exe" </dev/null >"$work/tour$suffix.log" 2>&1 &
    local tour_pid=$!
    for stop in "${stops[@]}"; do
        local name="$stop$suffix" ready="$work/$stop$suffix.ready"
        for _ in $(seq 600); do
            [ -f "$ready" ] && break
            kill -0 "$tour_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ ! -f "$ready" ]; then
            echo "screenshots: the tour did not reach \"$name\"" >&2
            cat "$work/tour$suffix.log" >&2
            exit 1
        fi
        read -r x y w h <"$ready"
        # The tour gives Windows screen coordinates, which are those of the
        # desktop window.
        desktop=$(xdotool search --name 'Wine desktop' | head -n 1)
        "$import" -window "$desktop" -crop "${w}x${h}+${x}+${y}" +repage "$top/docs/wizard-$name.png"
        echo "screenshots: docs/wizard-$name.png (${w}x${h})"
        touch "$work/$name.go"
    done
    local rc=0
    wait "$tour_pid" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "screenshots: the tour failed" >&2
        cat "$work/tour$suffix.log" >&2
        exit 1
    fi
}

tour 96 ""
tour 144 "-150"
for entry in "${languages[@]}"; do
    tour 96 "-${entry%%:*}" "${entry#*:}"
done
"$loader" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f </dev/null >/dev/null 2>&1
