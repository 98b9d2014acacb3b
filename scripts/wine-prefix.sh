#!/usr/bin/env bash
# Prepares a headless Wine prefix for the tests and starts its server:
#   wine-prefix.sh up   LOADER PREFIX [LOCALE]   create (once) and start a persistent wineserver
#   wine-prefix.sh down LOADER PREFIX            stop the wineserver of that prefix only
# With LOCALE (for example ja_JP.UTF-8) Wine runs under that locale: its
# ANSI and OEM code pages are the locale's (932 for Japanese). The tests of
# that prefix run under the same locale (their CMake emulator sets it).
set -euo pipefail
cmd=$1 loader=$2 prefix=$3 locale=${4:-}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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

case "$cmd" in
up)
    if [ ! -f "$prefix/.setup-ready" ]; then
        echo "wine-prefix: creating $WINEARCH prefix $prefix"
        rm -rf "$prefix"
        "${wine[@]}" wineboot -i </dev/null >/dev/null 2>&1
        # Headless: no display is needed for dialogs, message boxes or the
        # folder browser with the null graphics driver.
        "${wine[@]}" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
        "$server" -w
        touch "$prefix/.setup-ready"
    fi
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
esac
