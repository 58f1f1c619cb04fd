#!/usr/bin/env bash
# Installs what is needed, builds, and starts Quillnest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/Inkbay/App/Inkbay" "$@"
