#!/usr/bin/env bash
# Runs one Windows program of the cross build under Wine: CTest's emulator for every Windows
# test. The prefix ($WINEPREFIX, one per build tree) is made on first use, quietly and with no
# crash dialog that could block a test, and its wineserver is kept running between programs.
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to a Wine prefix of this build}"
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="

prepare() {
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # Hiding a window takes seconds under an unmanaged X server unless Wine manages it itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.orvane-ready"
}

if [ ! -e "$WINEPREFIX/.orvane-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    [ -e "$WINEPREFIX/.orvane-ready" ] || prepare
    exec 9>&-
fi
# A persistent server: otherwise every program waits for the last one's server to go away.
# Its first program also starts Wine's own background services, which would keep the caller's
# output pipes open for ever: they start here, with nothing of the caller's.
wineserver -p >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
exec timeout --kill-after=10 "${ORVANE_WINE_TIMEOUT:-240}" wine "$@"
