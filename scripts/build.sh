#!/usr/bin/env bash
# Sets up, configures and builds (the default preset, into build/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
