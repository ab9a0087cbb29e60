#!/bin/sh
# Takes a screenshot of the About window over the main window on a virtual
# X display: writes DIR/about.png (default: build/screenshots).
#   scripts/screenshot-about.sh [DIR]
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh --screenshots
make build >/dev/null
dir=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$dir"
TELVORO_SCREENSHOTS="$dir" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" build/bin/gui_about screenshot
echo "$dir/about.png"
