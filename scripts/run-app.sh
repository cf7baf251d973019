#!/usr/bin/env bash
# Installs the dependencies, builds everything and starts Tarnwick.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TAV_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exec "$build_dir/bin/Tarnwick"
