#!/usr/bin/env bash
# Fills a folder with the seed fonts of fuzz_font: the resource fonts of a build, the fonts among the
# bad inputs beside the project, and the Qt documentation font with and without byte 420 set to 1.
# Usage: font_seeds.sh <build dir> <seed folder>
set -euo pipefail
build=$1
seeds=$2
here=$(cd "$(dirname "$0")" && pwd)
bad_input=$here/../../../../shared/bad-input
icomoon=/usr/share/qt5/doc/global/template/style/icomoon.ttf

mkdir -p "$seeds"
cp "$build"/resources/fonts/*.ttf "$seeds"/
cp "$bad_input"/font_* "$seeds"/
cp "$icomoon" "$seeds"/icomoon.ttf
cp "$icomoon" "$seeds"/icomoon_420.ttf
printf '\x01' | dd of="$seeds"/icomoon_420.ttf bs=1 seek=420 conv=notrunc status=none
