#!/usr/bin/env bash
# Sets up, builds and starts Orvane Desktop. Without a display it runs the app in a virtual
# one, saves a screenshot of the window and stops the app again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/orvane-desktop
fi

shot="$PWD/build/screenshot.png"
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() { [ -n "$app" ] && kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

build/orvane-desktop &
app=$!
if ! window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orvane$' | head -n 1); then
    echo "The Orvane window did not appear." >&2
    exit 1
fi
sleep 5  # let the web view draw the page (or the engine's error page when offline)
import -window "$window" "$shot"
echo "No display here: Orvane ran in a virtual display ($display). Screenshot of its window: $shot"
