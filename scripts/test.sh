#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, integration, end to end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --preset default
# The code that runs on several threads, once more under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
# The Windows build: cross-built with mingw-w64, every test under Wine (scripts/build-windows.sh).
# The tests that make windows share one virtual display; the end-to-end cases bring their own.
scripts/build-windows.sh
xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" ctest --preset windows
