#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
# Tests labelled "gl" need OpenGL and run under Xvfb (Mesa, software rendering).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TAV_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "$build_dir"
# -noreset: the server stays up between tests instead of resetting whenever its last client leaves.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure -j "$(nproc)" --timeout 600
