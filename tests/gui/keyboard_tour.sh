#!/usr/bin/env bash
# The real window under Xvfb, driven by the keyboard alone through a user's
# path: search a folder typed into the folder box, narrow the list with
# 「絞り込み」, tick the song left, back it up with a naming template and the
# check after copying, then back up everything and stop with 「中断」 during a
# large song, and check the first backup from the menu 「バックアップを確認...」.
# What the window says is read through its accessibility tree.
#   keyboard_tour.sh MERROWBY
set -euo pipefail
if [ -z "${MERROWBY_TOUR_DISPLAY:-}" ]; then
    export MERROWBY_TOUR_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi
merrowby="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/xdo_steps.sh"
work="$(mktemp -d)"
app=""
bus=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$bus" ] && kill "$bus" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 "$here/../../scripts/make_sample_music.py" "$work/music"
# Long enough to be copying when 「中断」 comes, and walked before the songs
# of later artists, which are then left untried.
mkdir "$work/music/F09"
cp "$work/music/F00/ABCD.mp3" "$work/music/F09/BIG.mp3"
truncate -s 2G "$work/music/F09/BIG.mp3"
mkdir -m 0700 "$work/runtime"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" "$merrowby" &
app=$!

# The texts of the window titled $1, one a line.
texts() { /usr/bin/python3 "$here/window_texts.py" "$app" texts "$1"; }
# Fails unless the window titled $1 shows the line $2 within five seconds
# (what a keystroke changes may be drawn a little later).
shows() {
    local all
    for _ in $(seq 50); do
        all="$(texts "$1")"
        grep -qxF -- "$2" <<<"$all" && return 0
        sleep 0.1
    done
    fail "「$1」 does not show 「$2」: $(tr '\n' '|' <<<"$all")"
}
# Presses Tab until the element with the focus is $1 ("ROLE: NAME").
tab_to() {
    for _ in $(seq 40); do
        [ "$(/usr/bin/python3 "$here/window_texts.py" "$app" focus)" = "$1" ] && return 0
        xdotool key Tab
        sleep 0.1
    done
    fail "Tab never reached $1"
}
# Waits until the program shows a window beside its main one (a menu).
popup_up() {
    for _ in $(seq 100); do
        [ "$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)" -gt 1 ] && return 0
        sleep 0.1
    done
    return 1
}
# Answers the box titled $1 with Return, once it has the focus.
answer() {
    local box
    box="$(window "$1")" || fail "no box 「$1」"
    xdotool windowfocus --sync "$box" key Return
}

main="$(window Merrowby)" || fail "no main window"
xdotool windowfocus --sync "$main"

step "search a folder typed into the folder box"
tab_to "text: 検索するフォルダ"
xdotool type --delay 5 "$work/music"
xdotool key Return                                      # typing chose 「フォルダ指定」; Enter searches
answer 検索開始                                          # Yes
only_main || fail "the search did not end"
xdotool windowfocus --sync "$main"                      # no window manager hands it back
shows Merrowby "選択曲数   : 0 / 11"

step "narrow the list and tick the one song left"
tab_to "text: 絞り込み :"
xdotool type --delay 5 "lemon"
shows Merrowby "lemon"                                  # the box holds all that was typed
list="$(texts Merrowby)"
grep -qxF "Lemon" <<<"$list" || fail "the filter hid Lemon"
grep -qxF "群青" <<<"$list" && fail "the filter left 群青"
xdotool key Tab Down space                              # the list, its first row, tick
shows Merrowby "選択曲数   : 1 / 11"

step "back it up with a naming template and the check"
tab_to "push button: バックアップ"
xdotool key Return
settings="$(window バックアップの設定)" || fail "no backup settings"
xdotool windowfocus --sync "$settings"
xdotool type --delay 5 "$work/templated"                # the destination box has the focus
tab_to "check box: コピー後に確認する"
xdotool key space
tab_to "text: ファイル名の形式 :"
xdotool type --delay 5 "{artist}/{album}/{title}"
sleep 0.3
shows バックアップの設定 "例 : 米津玄師/STRAY SHEEP/Lemon.mp3"
xdotool key Return                                      # OK
answer バックアップ先の指定                              # Yes: make it
result="$(window バックアップの結果)" || fail "no backup result"
said="$(texts バックアップの結果)"
# The checked count is the last of the counts, after its caption and the
# other counts: one song copied, none there before, none failed, one checked.
grep -qxF "コピー後に確認した曲数 :" <<<"$said" && [ "$(tail -n 4 <<<"$said" | tr '\n' '|')" = "1 ( 0MB )|0|0|1|" ] ||
    fail "the result does not say one copy was checked: $(tr '\n' '|' <<<"$said")"
cmp -s "$work/music/F01/IJKL.mp3" "$work/templated/米津玄師/STRAY SHEEP/Lemon.mp3" ||
    fail "the templated copy is missing or differs"
xdotool windowfocus --sync "$result" key Return
only_main || fail "the result did not close"

step "back up every song and stop during the large one"
xdotool windowfocus --sync "$main"
tab_to "text: 絞り込み :"
xdotool key Escape                                      # the whole list again
tab_to "table: "
xdotool key shift+F10
popup_up || fail "no menu on Shift+F10"
xdotool key Down Down Return                            # 「すべて選択」
shows Merrowby "選択曲数   : 11 / 11"
tab_to "push button: バックアップ"
xdotool key Return
settings="$(window バックアップの設定)" || fail "no backup settings for the second backup"
xdotool windowfocus --sync "$settings"
xdotool key ctrl+a
xdotool type --delay 5 "$work/stopped"
xdotool key Return
answer バックアップ先の指定
progress="$(window バックアップ処理中)" || fail "no progress box"
xdotool windowfocus --sync "$progress" key Return       # 「中断」
result="$(window バックアップの結果)" || fail "no result after the stop"
said="$(texts バックアップの結果)"
grep -q "^中断しました。コピーを試していない曲数 : [1-9]" <<<"$said" ||
    fail "the result does not say the stop: $(tr '\n' '|' <<<"$said")"
left="$(find "$work/stopped" -name '.merrowby-*' ! -name '.merrowby-catalog.db*')"
[ -z "$left" ] || fail "temporary files left: $left"
xdotool windowfocus --sync "$result" key Return
only_main || fail "the result of the stop did not close"

step "check the first backup from the menu"
xdotool windowfocus --sync "$main"
xdotool key alt+b Down Return                           # 「バックアップを確認...」
picker="$(window 確認するバックアップのフォルダを指定してください。)" || fail "no folder picker"
xdotool windowfocus --sync "$picker"
xdotool key ctrl+a
xdotool type --delay 5 "$work/templated"
xdotool key Return
window バックアップの確認結果 >/dev/null || fail "no check result"
shows バックアップの確認結果 "問題なし : 1"
shows バックアップの確認結果 "壊れている : 0"
answer バックアップの確認結果
only_main || fail "the check result did not close"

step "quit from the menu"
xdotool windowfocus --sync "$main"
xdotool key alt+f Return                                # 「アプリケーションの終了」
status=0
timeout 60 tail --pid="$app" -f /dev/null || fail "the window did not end"
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || fail "the window ended with status $status"
step "passed"
