#!/usr/bin/env bash
# merrowby-cli backing up onto the drives people carry to Windows machines, on
# real drivers: FAT through fusefat, exFAT through exfat-fuse on a loop device,
# NTFS through ntfs-3g, each on a disk image made and mounted here. The songs'
# tags hold every character Windows refuses, trailing dots and blanks, device
# names and names differing only in case, also from a file that stood there
# before (NTFS through ntfs-3g tells case apart, Windows does not). By title
# and by template: nothing fails, every name is one Windows can open, long
# Japanese names keep 255 UTF-16 units, every copy equals its source and is
# there once, the file that stood there is kept, a second run finds all
# present, --verify and `verify` pass.
# On FAT a run killed with SIGKILL mid-copy, then a clean run, leaves every
# song whole once and no temporary file behind.
# From an iPod with its database, onto each drive: songs under 4 KB with
# names Windows refuses, Japanese names (which FAT through FUSE refuses
# outright: those copies take the iPod's own names) and 255-unit names,
# copied with --verify and --playlists: nothing fails, the catalogue's check
# is sound, a re-run finds all present, and --overwrite twice leaves one
# file per song, the playlist files and nothing else.
#   foreign_drives.sh MERROWBY_CLI MAKE_IPOD
# Needs root, /dev/fuse, loop devices and the Debian packages fusefat,
# exfat-fuse, ntfs-3g, dosfstools and exfatprogs; without them it says why and
# exits 77, which the test command counts as skipped. MERROWBY_NO_DRIVES=1
# takes that path on purpose.
set -euo pipefail
cli="$1"
make_ipod="$2"
skipped=77
skip() { echo "foreign_drives: skipped: $*"; exit "$skipped"; }

[ -z "${MERROWBY_NO_DRIVES:-}" ] || skip "MERROWBY_NO_DRIVES is set"
[ "$(id -u)" -eq 0 ] || skip "mounting disk images needs root"
[ -e /dev/fuse ] && [ -e /dev/loop-control ] || skip "this machine has no /dev/fuse or /dev/loop-control"
PATH="$PATH:/usr/sbin:/sbin"
for tool in mkfs.vfat fusefat mkfs.exfat mount.exfat-fuse mkntfs ntfs-3g losetup fusermount lame; do
    command -v "$tool" >/dev/null ||
        skip "$tool is missing (Debian: fusefat exfat-fuse ntfs-3g dosfstools exfatprogs lame)"
done

work="$(mktemp -d)"
mounts=()
loops=()
runner=""
cleanup() {
    set +e
    [ -n "$runner" ] && kill -9 "$runner" 2>/dev/null && wait "$runner" 2>/dev/null
    local m l i
    for m in "${mounts[@]}"; do
        mountpoint -q "$m" && { fusermount -u "$m" 2>/dev/null || fusermount -uz "$m"; }
    done
    for l in "${loops[@]}"; do
        # The driver may still hold the device for a moment after unmounting.
        for i in $(seq 50); do losetup -d "$l" 2>/dev/null && break; sleep 0.1; done
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# --- The drives: each image made, mounted and checked to be the driver asked for.
mount_fat() { # IMAGE MOUNTPOINT
    truncate -s 96M "$1" && mkfs.vfat "$1" >/dev/null && fusefat -o rw+ "$1" "$2" >/dev/null 2>&1
}
mount_exfat() {
    truncate -s 48M "$1" && mkfs.exfat "$1" >/dev/null || return 1
    local loop
    loop="$(losetup -f --show "$1")" || return 1
    loops+=("$loop")
    mount.exfat-fuse "$loop" "$2" >/dev/null 2>&1
}
mount_ntfs() {
    truncate -s 48M "$1" && mkntfs -F -q "$1" >/dev/null 2>&1 && ntfs-3g "$1" "$2" >/dev/null 2>&1
}
declare -A mnt
for fs in FAT exFAT NTFS; do
    mnt[$fs]="$work/$fs"
    mkdir "${mnt[$fs]}"
    # Registered before the attempt, so a half-made mount is still undone.
    mounts+=("${mnt[$fs]}")
    case $fs in
        FAT) want=fuse.fusefat; mount_fat "$work/$fs.img" "${mnt[$fs]}" ;;
        exFAT) want=fuseblk; mount_exfat "$work/$fs.img" "${mnt[$fs]}" ;;
        NTFS) want=fuse; mount_ntfs "$work/$fs.img" "${mnt[$fs]}" ;;
    esac || skip "cannot mount a $fs image here"
    type="$(findmnt -n -o FSTYPE --mountpoint "${mnt[$fs]}")" || skip "the $fs image did not mount"
    [ "$type" = "$want" ] || skip "the $fs image mounted as $type, not $want"
done

# --- The songs: tiny MP3s (one lame tone, each with its own tags, so no two
# have the same bytes); ASCII tags only for fusefat, which refuses any other name.
/usr/bin/python3 - "$work" <<'PY'
import math, os, struct, sys, wave
second = b"".join(struct.pack("<hh", v, v) for v in
                  (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(44100)))
for name, seconds in (("tiny.wav", 0.3), ("small.wav", 1), ("big.wav", 40)):
    with wave.open(os.path.join(sys.argv[1], name), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(44100)
        out.writeframes(second[:int(len(second) * seconds) // 4 * 4] if seconds < 1 else second * seconds)
PY
lame --quiet -b 32 "$work/small.wav" "$work/small.mp3"
# Under 4 KB with its tags: less than a page, which fusefat served wrong.
lame --quiet -b 8 "$work/tiny.wav" "$work/tiny.mp3"
# ~1.6 MB songs for the kill: a run long enough to be killed in the middle.
lame --quiet -b 320 "$work/big.wav" "$work/big.mp3"

make_songs() { # BASE_MP3 FOLDER SET [IPOD_DESCRIPTION]
    /usr/bin/python3 - "$@" <<'PY'
import os, shutil, sys
from mutagen.id3 import ID3, COMM, TALB, TIT2, TPE1
base, folder, which = sys.argv[1:4]
ascii_songs = [  # title, artist, album
    ("Back\\slash", "AC/DC", "High Voltage"),  # every character Windows refuses, some control ones
    ("Q: A?", "AC:DC", "Live: 1991"),
    ("a*b<c>", 'Band|"x"', "<Best>"),
    ('Say "Hi"|Bye', "Star*", "Why?"),
    ("Bell\x07Ring", "Ctl\x01Band", "Unit\x1fSep"),
    ("trailing dot.", "Band.", "Album.."),  # Windows drops a trailing dot or blank
    ("trailing blank ", "Band ", "Album "),
    ("Dots", "...", "."),
    ("CON", "COM1", "PRN"),  # device names, bare or with an extension
    ("Aux", "LPT9", "nul"),
    ("nul", "con.band", "AUX.x"),
    ("Con ", "Lpt1 ", "Com9."),  # "Con .mp3" is still the console to Windows
    ("Intro", "Echo", "Same"),  # one name to a file system that folds case
    ("intro", "Echo", "Same"),
    ("INTRO", "echo", "Same"),
    ("x" * 300, "Long", "y" * 300),  # too long for any of them
]
japanese_songs = [
    ("Été", "Écho", "Ça"),  # one name to Windows in any script
    ("ÉTÉ", "écho", "ça"),
    ("夜に駆ける?", "YOASOBI", "THE BOOK"),
    ("群青", "米津玄師:", "STRAY SHEEP|"),
    ("あ" * 300, "米津玄師", "長い" * 100),  # 255 UTF-16 units are 765 bytes here
    ("𠮷" * 200, "𠮷野家*", "𠮷" * 200),  # two UTF-16 units each
]
songs = {"ascii": ascii_songs, "all": ascii_songs + japanese_songs,
         "kill": [(f"Kill {i:02} a:b?", f"Band{i % 3}", "Kill") for i in range(16)]}[which]
for i, (title, artist, album) in enumerate(songs):
    target = os.path.join(folder, f"F{i % 4:02}", f"S{i:03}.mp3")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy(base, target)
    tags = ID3()
    for frame, text in ((TIT2, title), (TPE1, artist), (TALB, album)):
        tags.add(frame(encoding=1, text=text))
    tags.add(COMM(encoding=1, lang="eng", desc="", text=f"song {i}"))
    tags.save(target, v2_version=3)
if len(sys.argv) > 4:  # the iPod's database: every song, and two playlists
    with open(sys.argv[4], "w") as out:
        clean = lambda text: "".join(c if c >= " " else "_" for c in text)
        for i, (title, artist, album) in enumerate(songs):
            path = f"iPod_Control/Music/F{i % 4:02}/S{i:03}.mp3"
            print("\t".join(["track", path] + [clean(t) for t in (title, artist, album)] + ["Pop", "", "0", "0", "0", "0"]),
                  file=out)
        print("\t".join(["playlist", "Road/Trip: 夜?"] + [str(i) for i in range(len(songs))]), file=out)
        print("\t".join(["playlist", "#1 " + "歌" * 260] + [str(i) for i in range(0, len(songs), 2)]), file=out)
print(len(songs))
PY
}

# --- The checks.
failures=0
bad() { echo "foreign_drives: FAIL: $*" >&2; failures=$((failures + 1)); return 0; }

# A run's --json output held to a Python expression over its keys; when it
# fails, the counts and the first reasons are shown.
expect() { # LABEL JSONFILE EXPRESSION
    /usr/bin/python3 - "$2" "$3" <<'PY' || bad "$1: not ($3)"
import json, sys
try:
    data = json.load(open(sys.argv[1]))
except ValueError:
    print("    no JSON: " + open(sys.argv[1]).read()[:300], file=sys.stderr)
    sys.exit(1)
if eval(sys.argv[2], {}, data):
    sys.exit(0)
print("    " + ", ".join(f"{k} {v}" for k, v in data.items() if isinstance(v, int)), file=sys.stderr)
for item in (data.get("failures") or data.get("problems") or [])[:8]:
    print(f"    {item.get('title', item.get('path'))[:60]!r}: {item.get('reason', item.get('state'))}",
          file=sys.stderr)
sys.exit(1)
PY
}

# Every name below DEST one Windows can open, no two names in a folder equal
# but for letter case, no temporary file left, every source's bytes there
# exactly once and nothing else (but the catalogue at the top and the file
# planted before the run, which keeps its bytes).
planted=""
check_tree() { # LABEL DEST ROOT
    /usr/bin/python3 - "$2" "$3" "$planted" <<'PY' || bad "$1: the copies below $2 are wrong (above)"
import collections, hashlib, os, sys
dest, root, planted = sys.argv[1:]
RESERVED = {"CON", "PRN", "AUX", "NUL"} | {f"{d}{n}" for d in ("COM", "LPT") for n in range(1, 10)}
REFUSED = set('\\/:*?"<>|') | {chr(c) for c in range(32)}

def windows_problem(name):
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        return "not UTF-8"
    if any(c in REFUSED for c in name):
        return "a character Windows refuses"
    if name.endswith((".", " ")):
        return "a trailing dot or blank"
    # Windows takes the part before the first dot, blanks at its end dropped.
    if name.partition(".")[0].rstrip(" ").upper() in RESERVED:
        return "a device name"
    if len(name.encode("utf-16-le")) // 2 > 255:
        return "more than 255 UTF-16 units"
    return None

def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()

sources = {}
for top, _, files in os.walk(root):
    for name in files:
        sources[digest(os.path.join(top, name))] = os.path.relpath(os.path.join(top, name), root)
found = collections.Counter()
problems = []
for top, dirs, files in os.walk(dest):
    folded = collections.defaultdict(list)
    for name in dirs + files:
        folded[name.upper()].append(name)
        why = windows_problem(name)
        if why:
            problems.append(f"{os.path.relpath(os.path.join(top, name), dest)!r}: {why}")
    problems += [f"{os.path.relpath(top, dest)}: names equal but for case: {names!r}"
                 for names in folded.values() if len(names) > 1]
    for name in files:
        path = os.path.join(top, name)
        shown = repr(os.path.relpath(path, dest))
        if top == dest and (name.startswith(".merrowby-catalog.db") or name.endswith(".m3u8")):
            continue
        if os.path.relpath(path, dest) == planted:
            if open(path, "rb").read() != b"another song":
                problems.append(f"{shown}: the file that stood there was changed")
            continue
        if name.startswith(".merrowby-"):
            problems.append(f"{shown}: a temporary file left behind")
            continue
        sum = digest(path)
        if sum in sources:
            found[sources[sum]] += 1
        else:
            problems.append(f"{shown}: equal to no source ({os.path.getsize(path)} bytes)")
problems += [f"{source}: {found[source]} copies" for source in sorted(sources.values()) if found[source] != 1]
for line in problems[:30]:
    print("    " + line, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
}

# The dry run's plan names exactly the copies the real run made.
check_plan() { # LABEL PLANJSON DEST
    /usr/bin/python3 - "$2" "$3" "$planted" <<'PY' || bad "$1: --dry-run planned other names (above)"
import json, os, sys
plan, dest, planted = sys.argv[1:]
planned = {os.path.relpath(step["destination"], dest) for step in json.load(open(plan))["plan"]}
made = {os.path.relpath(os.path.join(top, name), dest) for top, _, files in os.walk(dest)
        for name in files if not name.startswith(".merrowby-catalog.db")} - {planted}
for name in sorted(planned - made)[:10]:
    print(f"    planned, not made: {name!r}", file=sys.stderr)
for name in sorted(made - planned)[:10]:
    print(f"    made, not planned: {name!r}", file=sys.stderr)
sys.exit(0 if planned == made else 1)
PY
}

backup() { # OUTFILE ARGS... ; the exit status is checked through the counts
    local out="$1"
    shift
    "$cli" backup --json "$@" >"$out" 2>"$out.err" || true
}

check_drive() { # FS SONGSET
    local fs="$1" root="$work/music-$1" n shape label dest
    n="$(make_songs "$work/small.mp3" "$root" "$2")"
    for shape in title template; do
        label="$fs by $shape"
        dest="${mnt[$fs]}/$shape"
        local args=(--name-by-title)
        planted=ECHO/INTRO.mp3
        if [ $shape = template ]; then
            args=(--template '{artist}/{album}/{title}')
            planted=ECHO/SAME/INTRO.mp3
        fi
        mkdir -p "$dest/$(dirname "$planted")"
        printf 'another song' >"$dest/$planted"
        backup "$work/plan.json" "${args[@]}" --dry-run "$root" "$dest"
        expect "$label, dry run" "$work/plan.json" "failed == 0 and copied == $n"
        backup "$work/first.json" "${args[@]}" "$root" "$dest"
        expect "$label, first run" "$work/first.json" "failed == 0 and copied == $n"
        check_tree "$label" "$dest" "$root"
        check_plan "$label" "$work/plan.json" "$dest"
        # 251 kana and ".mp3": 255 UTF-16 units, 757 bytes.
        if [ "$2" = all ] && ! find "$dest" -name "$(printf 'あ%.0s' $(seq 251)).mp3" | grep -q .; then
            bad "$label: the long Japanese title was not kept to 255 UTF-16 units"
        fi
        backup "$work/second.json" "${args[@]}" "$root" "$dest"
        expect "$label, second run" "$work/second.json" "failed == 0 and copied == 0 and present == $n"
        backup "$work/verify.json" "${args[@]}" --verify "$root" "$dest"
        expect "$label, --verify" "$work/verify.json" \
            "failed == 0 and copied == 0 and present == $n and verified == $n and repaired == 0"
        local rc=0
        "$cli" verify --json "$dest" >"$work/catalogue.json" 2>&1 || rc=$?
        [ $rc -eq 0 ] || bad "$label: verify DEST exited $rc"
        expect "$label, verify DEST" "$work/catalogue.json" "ok == $n and not problems"
        echo "foreign_drives: $label: checked ($n songs)"
    done
}

check_drive FAT ascii
check_drive exFAT all
check_drive NTFS all

# The copies of an iPod's songs, with its playlists, each read back.
check_ipod() { # FS
    local fs="$1" ipod="$work/ipod-$1" n dest="${mnt[$1]}/ipod" label="$1 from an iPod" run
    n="$(make_songs "$work/tiny.mp3" "$ipod/iPod_Control/Music" all "$work/ipod-$1.txt")"
    "$make_ipod" "$ipod" <"$work/ipod-$1.txt" || { bad "$label: make_ipod failed"; return; }
    local args=(--verify --playlists)
    backup "$work/first.json" "${args[@]}" "$ipod" "$dest"
    expect "$label, first run" "$work/first.json" \
        "failed == 0 and copied == $n and verified == $n and len(playlists) == 2"
    planted=""
    check_tree "$label" "$dest" "$ipod/iPod_Control/Music"
    local rc=0
    "$cli" verify --json "$dest" >"$work/catalogue.json" 2>&1 || rc=$?
    [ $rc -eq 0 ] || bad "$label: verify DEST exited $rc"
    expect "$label, verify DEST" "$work/catalogue.json" "ok >= $n and not problems"
    backup "$work/second.json" "${args[@]}" "$ipod" "$dest"
    expect "$label, second run" "$work/second.json" "failed == 0 and copied == 0 and present == $n"
    for run in 1 2; do
        backup "$work/over.json" "${args[@]}" --overwrite "$ipod" "$dest"
        expect "$label, --overwrite $run" "$work/over.json" "failed == 0 and copied + present == $n"
    done
    check_tree "$label after --overwrite" "$dest" "$ipod/iPod_Control/Music"
    [ "$(find "$dest" -maxdepth 1 -name '*.m3u8' | wc -l)" -eq 2 ] ||
        bad "$label: not two playlist files: $(find "$dest" -maxdepth 1 -name '*.m3u8')"
    echo "foreign_drives: $label: checked ($n songs)"
}
check_ipod FAT
check_ipod exFAT
check_ipod NTFS

# --- On FAT, a run killed mid-copy, then a clean run.
planted=""
root="$work/music-kill"
n="$(make_songs "$work/big.mp3" "$root" kill)"
dest="${mnt[FAT]}/killed"
args=(--template '{artist}/{title}')
"$cli" backup "${args[@]}" "$root" "$dest" >/dev/null 2>&1 &
runner=$!
# Killed once the first copy is under way (its temporary file or its name is
# there), after a random pause of up to a tenth of a second.
for _ in $(seq 400); do
    kill -0 "$runner" 2>/dev/null || break
    [ -n "$(find "$dest" \( -name '.merrowby-*.part' -o -name '*.mp3' \) -print -quit 2>/dev/null)" ] && break
    sleep 0.05
done
sleep "0.0$((RANDOM % 10))"
if kill -9 "$runner" 2>/dev/null; then
    wait "$runner" 2>/dev/null || true
    echo "foreign_drives: FAT: killed the run with $(find "$dest" -name '*.mp3' | wc -l) of $n songs named"
else
    wait "$runner" || true
    echo "foreign_drives: FAT: the run ended before the kill"
fi
runner=""
backup "$work/after.json" "${args[@]}" "$root" "$dest"
expect "FAT after a kill, clean run" "$work/after.json" "failed == 0 and copied + present == $n"
check_tree "FAT after a kill" "$dest" "$root"

[ $failures -eq 0 ] || { echo "foreign_drives: $failures checks failed" >&2; exit 1; }
echo "foreign_drives: ok"
