#!/usr/bin/env bash
# Builds the Debian package and checks what it installs: the package's
# fields and lintian's verdict, the menu entry, the AppStream file, the
# icons, the man pages, bash completion, and the programs themselves run
# from the unpacked package (merrowby-cli on a folder of songs, the window
# under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

step() { echo "check_install: $*"; }
fail() { echo "check_install: FAILED: $*" >&2; exit 1; }

"$root/scripts/package.sh" >/dev/null
deb="$(ls "$root"/build-package/merrowby_*.deb)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build-package/CMakeCache.txt")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

step "package $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = merrowby ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "section"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libicu libqt6widgets6 libqt6svg6 zlib1g; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
# Each package recommended (its first choice) is one ./scripts/run.sh installs.
IFS=',' read -ra recommended <<<"$(dpkg-deb -f "$deb" Recommends)"
for choice in "${recommended[@]}"; do
    choice="$(echo "${choice%%|*}" | xargs)"
    [[ " ${BUILD_PACKAGES[*]} ${FONT_PACKAGES[*]} " == *" $choice "* ]] ||
        fail "./scripts/run.sh does not install $choice, which the package recommends"
done
# Errors fail; everything else is shown.
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian"; fail "lintian found errors"; }
grep -v 'running with root privileges' "$work/lintian" || true

dpkg-deb -x "$deb" "$work/root"
usr="$work/root/usr"

step "licence"
copyright="$usr/share/doc/merrowby/copyright"
grep -qx "License: GPL-3.0-or-later" "$copyright" || fail "the copyright file names no GPL-3.0-or-later"
grep -qF "/usr/share/common-licenses/GPL-3" "$copyright" || fail "the copyright file points to no licence text"
entries=("$usr"/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] || fail "expected one desktop entry: ${entries[*]}"
desktop="${entries[0]}"
id="$(basename "$desktop" .desktop)"

step "desktop entry $id"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for line in "Name=Merrowby" "Exec=merrowby" "Icon=$id" "Categories=AudioVideo;Audio;"; do
    grep -qxF "$line" "$desktop" || fail "no $line"
done
grep -q '^Name\[ja\]=.' "$desktop" || fail "no Name[ja]"
grep -q '^Comment\[ja\]=.' "$desktop" || fail "no Comment[ja]"
[ -x "$usr/bin/merrowby" ] || fail "Exec names no program in the package"

step "AppStream metadata"
metainfo="$usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -qF "<id>$id</id>" "$metainfo" || fail "the metainfo names another id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "no release $version"
grep -qF "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "project licence"
for picture in main-window backup-result; do
    grep -q "<image>https://.*/docs/$picture.png</image>" "$metainfo" || fail "no screenshot $picture"
done

step "icons"
cmp -s "$usr/share/icons/hicolor/scalable/apps/$id.svg" "$root/data/$id.svg" || fail "scalable icon"
for size in 48 256; do
    file "$usr/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "PNG image data, $size x $size," ||
        fail "no $size px icon"
done

step "man pages"
for page in merrowby merrowby-cli; do
    # A UTF-8 locale, as a desktop has: the pages quote the window's Japanese texts.
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man $page: $warnings"
done
cli="$usr/bin/merrowby-cli"
manual="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$usr/share/man/man1/merrowby-cli.1.gz" 2>/dev/null)"
# Its commands, as its usage lists them.
commands="$("$cli" --help | sed -n 's/^  merrowby-cli \([a-z]\+\).*/\1/p' | xargs)"
# Everything merrowby-cli's help names: its commands, options and template fields.
help="$("$cli" --help)$("$cli" backup --help)"
named="$( (echo $commands; grep -oE -- '(^|[ [(|])-(-[a-z][a-z-]*|h)|\{[a-z]+\}' <<<"$help" | sed 's/^[ [(|]//') | sort -u)"
for word in $named; do
    grep -qF -- "$word" <<<"$manual" || fail "man merrowby-cli does not mention $word"
done

step "bash completion"
completion="$usr/share/bash-completion/completions/merrowby-cli"
# Completes the words given, the last being the one under the cursor.
complete_words() {
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
        COMP_WORDS=(merrowby-cli "$@"); COMP_CWORD=$#
        COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
        _merrowby_cli 2>/dev/null
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@"
}
[ "$(complete_words "" | xargs)" = "$(printf '%s\n' --help --version $commands | sort | xargs)" ] ||
    fail "commands: $(complete_words "" | xargs)"
[ "$(complete_words backup --by "" | xargs)" = "album artist genre" ] || fail "--by values"
[ "$(complete_words scan --only ar | xargs)" = "artist=" ] || fail "--only fields"
offered="$(complete_words backup --)"
# All but --version, which comes before any command.
for option in $(grep -oE -- '(^|[ [(|])--[a-z][a-z-]*' <<<"$("$cli" backup --help)" | sed 's/^[ [(|]//' | grep -vx -- --version); do
    grep -qxF -- "$option" <<<"$offered" || fail "backup -- does not offer $option"
done
mkdir -p "$work/places/Music" "$work/places/Mobile" && touch "$work/places/Memo.mp3"
[ "$(complete_words scan "$work/places/M" | xargs)" = "$work/places/Mobile $work/places/Music" ] ||
    fail "folders: $(complete_words scan "$work/places/M" | xargs)"

step "merrowby-cli from the package"
[ "$("$cli" --version)" = "merrowby-cli $version" ] || fail "--version: $("$cli" --version)"
/usr/bin/python3 "$root/scripts/make_sample_music.py" "$work/music" 2>"$work/make_sample_music.log" ||
    { cat "$work/make_sample_music.log"; fail "no sample songs"; }
"$cli" scan --json "$work/music" >"$work/scan.json" || fail "scan"
/usr/bin/python3 - "$work/scan.json" <<'EOF' || fail "scan found other songs"
import json, sys
songs = json.load(open(sys.argv[1]))
assert len(songs) == 10, len(songs)
assert {s["format"] for s in songs} == {"mp3", "aac"}, songs
assert "夜に駆ける" in {s["title"] for s in songs}, songs
EOF
"$cli" backup --json "$work/music" "$work/backup" >"$work/backup.json" 2>/dev/null || fail "backup"
grep -q '"copied": 10' "$work/backup.json" || fail "backup: $(cat "$work/backup.json")"
# The catalogue the backup left (SQLite, as the package's library links it).
"$cli" verify --json "$work/backup" >"$work/verify.json" || fail "verify"
grep -q '"ok": 10, "damaged": 0, "missing": 0, "changed": 0' "$work/verify.json" ||
    fail "verify: $(cat "$work/verify.json")"

step "the window from the package, under Xvfb"
mkdir -m 0700 "$work/runtime"
wmclass="$(sed -n 's/^StartupWMClass=//p' "$desktop")"
XDG_RUNTIME_DIR="$work/runtime" env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" & app=$!
    trap "kill $app" EXIT
    window="$(timeout 30 xdotool search --sync --onlyvisible --name "^Merrowby\$" | head -n 1)"
    [ -n "$window" ] || { echo "no window titled Merrowby" >&2; exit 1; }
    # The desktop matches the window to its entry, and so to its icon, by the
    # class of WM_CLASS; the window hands its own icon over too.
    class="$(xprop -id "$window" WM_CLASS)"
    [[ "$class" == *", \"$2\"" ]] || { echo "$class, not StartupWMClass=$2" >&2; exit 1; }
    xprop -id "$window" _NET_WM_ICON | grep -q "Icon (48 x 48)" || { echo "no 48 px window icon" >&2; exit 1; }
' _ "$usr/bin/merrowby" "$wmclass" || fail "the window"

step "passed"
