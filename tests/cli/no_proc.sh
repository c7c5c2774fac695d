#!/usr/bin/env bash
# merrowby-cli where /proc is missing (a chroot, some containers): unnamed
# copies cannot be named through it, so every copy goes through a named
# temporary file, and a playlist's bytes through a file of their own. In a
# private mount namespace with an empty /proc: copies made and read back, the
# playlist written, a cut copy repaired in place, the catalogue's check
# sound, and no temporary file left.
#   no_proc.sh MERROWBY_CLI MAKE_IPOD
# Skipped (exit 77) without root or unshare.
set -euo pipefail
cli="$1"
make_ipod="$2"
[ "$(id -u)" -eq 0 ] || { echo "no_proc: skipped: needs root for a mount namespace"; exit 77; }
unshare -m true 2>/dev/null || { echo "no_proc: skipped: unshare -m is not allowed here"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
music="$work/ipod/iPod_Control/Music"
mkdir -p "$music/F00" "$music/F01" "$work/dest"
for i in 1 2 3 4; do
    head -c $((20000 + i * 1000)) /dev/urandom >"$music/F0$((i % 2))/S$i.mp3"
    printf 'track\tiPod_Control/Music/F0%d/S%d.mp3\tSong %d\tBand\tAlbum\tPop\t\t0\t0\t0\t0\n' $((i % 2)) $i $i
done >"$work/ipod.txt"
printf 'playlist\tMix\t0\t1\t2\t3\n' >>"$work/ipod.txt"
"$make_ipod" "$work/ipod" <"$work/ipod.txt"
# The sanitizers' runtimes read their options and the process's threads
# from /proc: without it a sanitized build cannot run as it would.
if grep -qa -e __asan_init -e __tsan_init "$cli"; then
    echo "no_proc: skipped: a sanitized build needs /proc"
    exit 77
fi
without_proc() {
    unshare -m /bin/sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@"
}
failures=0
bad() { echo "no_proc: FAIL: $*" >&2; failures=$((failures + 1)); }
count() { # JSONFILE KEY
    /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"
}

without_proc "$cli" backup --json --verify --playlists "$work/ipod" "$work/dest" >"$work/first.json" ||
    bad "first run exited $?"
[ "$(count "$work/first.json" copied)" = 4 ] || bad "first run: $(cat "$work/first.json")"
[ "$(grep -c mp3 "$work/dest/Mix.m3u8")" = 4 ] || bad "the playlist file: $(cat "$work/dest/Mix.m3u8")"
# A copy cut short is repaired: a replacement, with no swap of unnamed files.
copy="$(find "$work/dest" -name S3.mp3)"
truncate -s 5000 "$copy"
without_proc "$cli" backup --json --verify "$work/ipod" "$work/dest" >"$work/second.json" || bad "second run exited $?"
[ "$(count "$work/second.json" repaired)" = 1 ] && [ "$(count "$work/second.json" failed)" = 0 ] ||
    bad "second run: $(cat "$work/second.json")"
cmp -s "$copy" "$music/F01/S3.mp3" || bad "the cut copy was not repaired"
without_proc "$cli" verify "$work/dest" >"$work/verify.txt" || bad "verify exited $?: $(cat "$work/verify.txt")"
left="$(find "$work/dest" -name '.merrowby-*' ! -name '.merrowby-catalog.db*')"
[ -z "$left" ] || bad "left behind: $left"
[ "$(find "$work/dest" -name '*.mp3' | wc -l)" = 4 ] || bad "not one copy per song: $(find "$work/dest" -type f)"
[ $failures -eq 0 ] || exit 1
echo "no_proc: ok"
