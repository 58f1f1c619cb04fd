#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Extra arguments go to ctest (e.g. -L library).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
cd "$build"
"$root/scripts/with-services.sh" ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
