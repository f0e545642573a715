#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, integration, end to end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
# Unit and integration tests get one run. End-to-end tests drive a real display server, web
# engine and bus: one that fails is run once more, and named, so that a flaky one is seen.
ctest --preset default -LE e2e
if ! ctest --preset default -L e2e; then
    echo "== end-to-end tests that failed and run once more:"
    sed 's/^[0-9]*:/  /' build/Testing/Temporary/LastTestsFailed.log
    ctest --preset default --rerun-failed
fi
# The code that runs on several threads, once more under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
# The Windows build: cross-built with mingw-w64, every test under Wine (scripts/build-windows.sh).
# The tests that make windows share one virtual display; the end-to-end cases bring their own.
scripts/build-windows.sh
xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" ctest --preset windows
