#!/usr/bin/env bash
# Draws the window after a search of a small iPod of real song files with
# Japanese tags and two playlists (six songs ticked): each of its four tabs
# into docs/main-window*.png, and the result dialog of backing those songs up
# into docs/backup-result.png, with the settings box before it
# (docs/backup-settings.png) and the check of the backup after it
# (docs/backup-check.png).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" lame ffmpeg python3-mutagen

cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target window_screenshot make_ipod
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/scripts/make_sample_music.py" "$work/ipod/iPod_Control/Music" --ipod-description |
    "$root/build/tests/make_ipod" "$work/ipod"
mkdir -m 0700 "$work/runtime"
mkdir "$work/backup"
# A FIFO named like a song is listed but cannot be copied: the result
# shows a failure.
mkdir -p "$work/ipod/iPod_Control/Music/F06" && mkfifo "$work/ipod/iPod_Control/Music/F06/BROKEN.mp3"
XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
    "$root/build/tests/window_screenshot" "$work/ipod" "$root/docs" 6 "$work/backup"
echo "wrote the pictures in docs/"
