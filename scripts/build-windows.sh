#!/usr/bin/env bash
# Sets up, configures and builds the Windows program (the windows preset, into build-win/):
# build-win/orvane-desktop.exe, cross-built with mingw-w64.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
