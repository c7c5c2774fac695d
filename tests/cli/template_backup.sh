#!/usr/bin/env bash
# merrowby-cli on real files made by lame, ffmpeg and mutagen: a backup that
# picks songs by genre, shapes the tree by a template and verifies each copy
# must give exactly the expected tree, every copy equal to its source, and a
# second run must find every copy present and sound.
#   template_backup.sh MERROWBY_CLI
set -euo pipefail
cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
music="$work/music"
mkdir -p "$music/F00" "$music/F01" "$music/F02"

# One second of a tone, 16-bit stereo at 44.1 kHz.
/usr/bin/python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(44100)
    out.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                             (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(44100))))
PY

mp3() { # FILE TITLE ARTIST ALBUM GENRE TRACK
    lame --quiet -b 128 "$work/tone.wav" "$music/$1"
    /usr/bin/python3 - "$music/$1" "$2" "$3" "$4" "$5" "$6" <<'PY'
import sys
from mutagen.easyid3 import EasyID3
from mutagen.id3 import ID3NoHeaderError
path, title, artist, album, genre, track = sys.argv[1:]
try:
    tags = EasyID3(path)
except ID3NoHeaderError:
    tags = EasyID3()
for key, value in (("title", title), ("artist", artist), ("album", album), ("genre", genre), ("tracknumber", track)):
    if value:
        tags[key] = value
tags.save(path)
PY
}

mp3 F00/AAAA.mp3 "夜に駆ける" "YOASOBI" "THE BOOK" "J-Pop" "1/10"
mp3 F01/BBBB.mp3 "夜に駆ける" "YOASOBI" "THE BOOK" "J-Pop" "1/10" # the same name: numbered
mp3 F00/CCCC.mp3 "Lemon" "米津玄師" "STRAY SHEEP" "j-pop" "3/15"  # ASCII case ignored
mp3 F01/DDDD.mp3 "We are" "ONE OK ROCK" "Ambitions" "J-Rock" "2"
mp3 F02/EEEE.mp3 "Why?/Not" "../x" "" "J-Pop" ""                # hostile texts, no album, no track
mp3 F02/FFFF.mp3 "Shape of You" "Ed Sheeran" "÷" "Pop" "4"      # not picked
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -c:a aac -b:a 96k "$music/F02/GGGG.m4a"
/usr/bin/python3 - "$music/F02/GGGG.m4a" <<'PY'
import sys
from mutagen.mp4 import MP4
m = MP4(sys.argv[1])
m["\xa9nam"], m["\xa9ART"], m["\xa9alb"], m["\xa9gen"], m["trkn"] = "群青", "YOASOBI", "THE BOOK", "J-Pop", [(2, 10)]
m.save()
PY

dest="$work/dst"
run() {
    "$cli" backup --template '{artist}/{album}/{track:02} {title}' --only genre='J-*' --verify "$music" "$dest"
}
out="$(run)"
printf '%s\n' "$out"

expected="$work/expected"
cat >"$expected" <<'TREE'
_._x	
_._x/その他	
_._x/その他/Why__Not.mp3	F02/EEEE.mp3
ONE OK ROCK	
ONE OK ROCK/Ambitions	
ONE OK ROCK/Ambitions/02 We are.mp3	F01/DDDD.mp3
YOASOBI	
YOASOBI/THE BOOK	
YOASOBI/THE BOOK/01 夜に駆ける (2).mp3	F01/BBBB.mp3
YOASOBI/THE BOOK/01 夜に駆ける.mp3	F00/AAAA.mp3
YOASOBI/THE BOOK/02 群青.m4a	F02/GGGG.m4a
米津玄師	
米津玄師/STRAY SHEEP	
米津玄師/STRAY SHEEP/03 Lemon.mp3	F00/CCCC.mp3
TREE

fail() { echo "template_backup: $*" >&2; exit 1; }
tree="$(cd "$dest" && find . -mindepth 1 ! -name '.merrowby-catalog.db*' -printf '%P\n' | LC_ALL=C sort)"
[ "$tree" = "$(cut -f1 "$expected" | LC_ALL=C sort)" ] || fail "unexpected tree:
$tree"
while IFS=$'\t' read -r copy source; do
    [ -z "$source" ] && { [ -d "$dest/$copy" ] || fail "not a folder: $copy"; continue; }
    cmp -s "$music/$source" "$dest/$copy" || fail "$copy differs from $source"
done <"$expected"
grep -q '^コピーした曲数(サイズ)   : 6 ' <<<"$out" || fail "not 6 copied"
grep -q '^検証した曲数             : 6$' <<<"$out" || fail "not 6 verified"

again="$(run)"
grep -q '^コピー先に存在した曲数   : 6$' <<<"$again" || fail "second run: $again"
grep -q '^検証した曲数             : 6$' <<<"$again" || fail "second run: $again"
echo "template_backup: ok"
