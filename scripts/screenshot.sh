#!/usr/bin/env bash
# Draws the main window after a search of a small folder of real MP3 files
# with Japanese tags (three songs ticked) into docs/main-window.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" lame python3-mutagen

cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target window_screenshot
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/scripts/make_sample_music.py" "$work/music"
mkdir -m 0700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    "$root/build/tests/window_screenshot" "$work/music" "$root/docs/main-window.png" 3
echo "wrote docs/main-window.png"
