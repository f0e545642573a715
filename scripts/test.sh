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
