#!/usr/bin/env bash
# The one place where a Wine prefix is made: for the tests, the demo, the
# benchmarks, the pictures of the wizard and the unprivileged test user
# (wine-user.sh runs this script as that user).
#   wine-prefix.sh create LOADER PREFIX [options]  make the prefix, once
#   wine-prefix.sh up     LOADER PREFIX [options]  create (once) and start a persistent wineserver
#   wine-prefix.sh down   LOADER PREFIX            stop the wineserver of that prefix only
# Options:
#   --locale LOCALE   (for example ja_JP.UTF-8) Wine runs under that locale:
#                     its ANSI and OEM code pages are the locale's (932 for
#                     Japanese). The tests of that prefix run under the same
#                     locale (their CMake emulator sets it).
#   --desktop WxH     Wine's X11 graphics driver, with the windows in one Wine
#                     desktop of that size (make screenshots, on a display
#                     of its own); without it the null graphics driver, which
#                     needs no display.
#   --copy-of SOURCE  (create) make the prefix as a copy of the finished
#                     prefix SOURCE, whose server is not running: seconds
#                     instead of the better part of a minute (run-tests.sh's
#                     prefixes for tests side by side).
# A prefix is made again when it is missing, half made, or was made with
# another graphics setting.
set -euo pipefail
cmd=$1 loader=$2 prefix=$3; shift 3
locale='' desktop='' source=''
while [ $# -gt 0 ]; do
    case "$1" in
    --locale) locale=$2; shift 2 ;;
    --desktop) desktop=$2; shift 2 ;;
    --copy-of) source=$2; shift 2 ;;
    *) echo "wine-prefix: unknown option $1" >&2; exit 2 ;;
    esac
done
# A caller's DLL overrides are kept (the test user's and the screenshots'
# prefixes also disable Wine's menu builder).
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# The locale goes to Wine's programs only (through env): the shell itself
# need not have it. Wine takes its code pages from the locale's name alone,
# but it converts file names to the host's through the C library's
# character set, which falls back to ASCII when the C library lacks the
# locale: every non-ASCII file name would then fail with "file not found".
# So the locale is compiled into PREFIX-locale (LOCPATH), once.
wine=("$loader")
if [ -n "$locale" ]; then
    locpath="$prefix-locale"
    if [ ! -f "$locpath/$locale/LC_CTYPE" ]; then
        mkdir -p "$locpath"
        localedef -i "${locale%%.*}" -f "${locale#*.}" "$locpath/$locale" >/dev/null 2>&1 ||
            [ -f "$locpath/$locale/LC_CTYPE" ]
    fi
    wine=(env LOCPATH="$locpath" LC_ALL="$locale" "$loader")
fi
case "$loader" in *wine64) export WINEARCH=win64 ;; *) export WINEARCH=win32 ;; esac
server=/usr/lib/wine/wineserver
reg() { "${wine[@]}" reg add "$@" /f </dev/null >/dev/null 2>&1; }

# The marker of a finished prefix holds its graphics setting: empty for the
# null driver, else the desktop's size.
marker="$prefix/.setup-ready"
settings=${desktop:+desktop $desktop}

create() {
    if [ -f "$marker" ] && [ "$(cat "$marker")" = "$settings" ]; then
        return
    fi
    rm -rf "$prefix"
    if [ -n "$source" ]; then
        if [ ! -f "$source/.setup-ready" ] || [ "$(cat "$source/.setup-ready")" != "$settings" ]; then
            echo "wine-prefix: $source is not a finished prefix of these settings" >&2
            exit 1
        fi
        # Copied whole under another name first: an interrupted copy is
        # never taken for a finished prefix.
        echo "wine-prefix: copying $source to $prefix"
        rm -rf "$prefix.part"
        cp -a "$source" "$prefix.part"
        mv "$prefix.part" "$prefix"
        return
    fi
    echo "wine-prefix: creating $WINEARCH prefix $prefix"
    # Wine makes the prefix's own folder, not the folders above it (a build
    # folder that is not there yet).
    mkdir -p "$(dirname "$prefix")"
    "${wine[@]}" wineboot -i </dev/null >/dev/null 2>&1
    if [ -z "$desktop" ]; then
        # Headless: no display is needed for dialogs, message boxes or the
        # folder browser with the null graphics driver.
        reg 'HKCU\Software\Wine\Drivers' /v Graphics /d null
    else
        # The windows live in a Wine desktop, one X window in which Wine
        # draws, places and activates them as Windows does; no window
        # manager runs on the display.
        reg 'HKCU\Software\Wine\Drivers' /v Graphics /d x11
        reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
        reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$desktop"
    fi
    "$server" -w
    if [ -n "$desktop" ]; then
        # Wine's own fonts (fonts-wine): this Wine looks for them beside its
        # build tree, not in /usr/share/wine/fonts, so without them the
        # frames lack the Marlett glyphs of their caption buttons. Windows
        # reads the fonts folder by itself.
        cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
    fi
    printf '%s' "$settings" >"$marker"
}

case "$cmd" in
create)
    create
    ;;
up)
    create
    # One persistent server for the whole run. A server left by an aborted
    # run of this prefix is stopped first, so that the one that serves the
    # tests is surely persistent. Started in the foreground: wineserver
    # returns once its socket is ready, and only then may a Wine program
    # start (one that came first would start a server of its own that ends
    # with the last program). Detached from our pipes, or whoever reads
    # them would wait for it forever.
    "$server" -k </dev/null >/dev/null 2>&1 || true
    "$server" -w </dev/null >/dev/null 2>&1
    "$server" -p </dev/null >/dev/null 2>&1
    # Boot the prefix once so that the first test does not pay for it.
    "${wine[@]}" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    # Wine's desktop process ends about a second after the last window of
    # the prefix is gone, and a test process that starts at that moment can
    # find no desktop. One window that lives for the whole run keeps it up;
    # the server's end (down) ends it too.
    # Minimised and not activated, so that it never takes the focus from a
    # window under test. start returns once notepad runs.
    "${wine[@]}" start /min notepad.exe </dev/null >/dev/null 2>&1
    ;;
down)
    "$server" -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "wine-prefix: create, up or down" >&2
    exit 2
    ;;
esac
