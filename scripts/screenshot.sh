#!/usr/bin/env bash
# Draws the main window after a search of a small folder of real song files
# with Japanese tags (six songs ticked) into docs/main-window.png, and the
# result dialog of backing those songs up into docs/backup-result.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" lame ffmpeg python3-mutagen

cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target window_screenshot
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/scripts/make_sample_music.py" "$work/music"
mkdir -m 0700 "$work/runtime"
mkdir "$work/backup"
# A FIFO named like a song is listed but cannot be copied: the result
# shows a failure.
mkdir -p "$work/music/F06" && mkfifo "$work/music/F06/BROKEN.mp3"
XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
    "$root/build/tests/window_screenshot" "$work/music" "$root/docs/main-window.png" 6 \
    "$work/backup" "$root/docs/backup-result.png"
echo "wrote docs/main-window.png and docs/backup-result.png"
