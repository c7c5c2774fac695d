#!/usr/bin/env bash
# A user's whole path through the real window, under Xvfb, driven with
# xdotool: search a folder of real song files, tick every song, back up into
# a folder, read the result, and check the copies; then the same by keyboard
# alone, ticking one song.
#   end_to_end.sh MERROWBY
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
merrowby="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/xdo_steps.sh"
work="$(mktemp -d)"
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 "$here/../../scripts/make_sample_music.py" "$work/music"
mkdir -m 0700 "$work/runtime"

XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" "$merrowby" &
app=$!

click() { xdotool mousemove --sync "$1" "$2" click "${3:-1}"; }

main="$(window Merrowby)" || fail "no main window"
xdotool windowfocus --sync "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"
# The control strip: the bottom 100 pixels inside the two 2-pixel frames.
stripX=$((X + 4))
stripY=$((Y + HEIGHT - 4 - 100))

# By mouse: searches the folder $1 typed into the folder text ("フォルダ指定"
# chosen already).
search_folder() {
    click $((stripX + 220)) $((stripY + 78))            # the folder text
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    click $((stripX + 52)) $((stripY + 25))             # "検索開始"
    confirm="$(window 検索開始)" || fail "no search confirmation for $1"
    xdotool windowfocus --sync "$confirm" key Return    # Yes
    sleep 1
    only_main || fail "the search of $1 did not end"
}
# By mouse: ticks every song of the list.
tick_all() {
    click $((X + 700)) $((Y + 300)) 3                   # right click in the song list
    sleep 0.5
    xdotool key Down Down Return                        # "すべて選択"
    sleep 1
}
# By mouse: starts a backup into the missing folder $1, saying yes to making it.
back_up_to() {
    click $((stripX + 52)) $((stripY + 75))             # "バックアップ"
    settings="$(window バックアップの設定)" || fail "no backup settings dialog for $1"
    xdotool windowfocus --sync "$settings"
    xdotool type --delay 5 "$1"
    xdotool key Return                                  # OK
    create="$(window バックアップ先の指定)" || fail "no question about the missing $1"
    xdotool windowfocus --sync "$create" key Return     # Yes: make it
}

step "search the folder"
click $((stripX + 165)) $((stripY + 50))                # "フォルダ指定"
search_folder "$work/music"

step "tick every song"
tick_all

step "back up"
back_up_to "$work/backup/2026"                          # not there yet
result="$(window バックアップの結果)" || fail "no backup result dialog"

step "check the copies"
expected=(
    "YOASOBI/ABCD.mp3" "YOASOBI/EFGH.mp3" "YOASOBI/KLMN.m4a" "米津玄師/IJKL.mp3" "米津玄師/MNOP.mp3"
    "宇多田ヒカル/QRST.mp3" "宇多田ヒカル/UVWX.mp3" "大塚愛/YZAB.mp3" "Ed Sheeran/CDEF.mp3" "その他/GHIJ.mp3"
)
for copy in "${expected[@]}"; do
    source="$(find "$work/music" -name "$(basename "$copy")")"
    cmp -s "$source" "$work/backup/2026/$copy" || fail "missing or different: $copy"
done
count="$(find "$work/backup/2026" -type f ! -name '.merrowby-catalog.db*' | wc -l)"
[ "$count" -eq "${#expected[@]}" ] || fail "$count files in the backup, expected ${#expected[@]}"

xdotool windowfocus --sync "$result" key Return         # close the result
only_main || fail "the result did not close"

step "keyboard: search the folder"
xdotool windowfocus --sync "$main"
click $((X + 700)) $((Y + 300))                         # the song list has the focus
xdotool key Tab Tab Tab Tab                             # Search, Backup, the folder radio, the box
xdotool key ctrl+a
xdotool type --delay 5 "$work/music"
xdotool key shift+Tab shift+Tab shift+Tab Return        # back to Search, press it
confirm="$(window 検索開始)" || fail "no search confirmation by keyboard"
xdotool windowfocus --sync "$confirm" key Return        # Yes
sleep 1
only_main || fail "the keyboard search did not end"

step "keyboard: tick one song from the artist column"
xdotool windowfocus --sync "$main"
xdotool key shift+Tab                                   # from Search to the song list
xdotool key Down Right space                            # first row, artist column, tick
xdotool key Tab Tab Return                              # Search, Backup, press it
settings="$(window バックアップの設定)" || fail "no backup settings by keyboard"
xdotool windowfocus --sync "$settings"
xdotool type --delay 5 "$work/keyboard"
xdotool key Return                                      # OK
create="$(window バックアップ先の指定)" || fail "no question about the keyboard destination"
xdotool windowfocus --sync "$create" key Return         # Yes: make it
result="$(window バックアップの結果)" || fail "no backup result by keyboard"
copies="$(find "$work/keyboard" -type f ! -name '.merrowby-catalog.db*')"
[ "$(echo "$copies" | grep -c .)" -eq 1 ] || fail "expected one copy by keyboard, found: $copies"
source="$(find "$work/music" -name "$(basename "$copies")")"
cmp -s "$source" "$copies" || fail "the keyboard copy differs from $source"
xdotool windowfocus --sync "$result" key Return
only_main || fail "the keyboard result did not close"

step "SIGTERM during a backup ends the window, leaving no temporary file"
mkdir "$work/big"
cp "$(find "$work/music" -name ABCD.mp3)" "$work/big/BIG.mp3"
truncate -s 1G "$work/big/BIG.mp3"                      # long enough to be copying when the signal comes
xdotool windowfocus --sync "$main"
search_folder "$work/big"
tick_all
back_up_to "$work/big-backup"
window バックアップ処理中 >/dev/null || true            # the copy may already be done
kill -TERM "$app"
status=0
for _ in $(seq 300); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "the window did not end after SIGTERM"
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || fail "the window ended with status $status after SIGTERM"
left="$(find "$work/big-backup" -name '.merrowby-*' ! -name '.merrowby-catalog.db*')"
[ -z "$left" ] || fail "temporary files left: $left"
for copy in $(find "$work/big-backup" -type f ! -name '.merrowby-catalog.db*'); do
    cmp -s "$work/big/BIG.mp3" "$copy" || fail "a copy that is not whole: $copy"
done
step "passed"
