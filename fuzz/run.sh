#!/usr/bin/env bash
# Builds the libFuzzer target with clang and fuzzes the song analysis.
# Usage: fuzz/run.sh [SECONDS] [library]   (default 600; "library" fuzzes
# the reading of the iPod's database instead)
# Corpus and findings go to fuzz-corpus/ at the repository root; exits
# non-zero when the fuzzer reports a crash, hang, leak or sanitizer error.
set -euo pipefail

seconds="${1:-600}"
target="${2:-songs}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
work="$root/fuzz-corpus"

missing=()
for pkg in clang libclang-rt-14-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMERROWBY_FUZZER=ON \
    -DMERROWBY_SANITIZE=ON \
    -DMERROWBY_BENCHMARKS=OFF
ninja -C "$build" merrowby_fuzzer merrowby_fuzz_seeds merrowby_library_fuzzer make_ipod

# Runs the fuzzer binary over $work's queue and seeds, then exits with its
# status, naming the reproducers of any finding.
fuzz() {
    local rc=0
    "$build/fuzz/$1" \
        -max_total_time="$seconds" \
        -max_len=65536 \
        -timeout=10 \
        -rss_limit_mb=2048 \
        -print_final_stats=1 \
        -artifact_prefix="$work/findings/" \
        "$work/queue" "$work/seeds" || rc=$?
    if ((rc != 0)); then
        echo "fuzz/run.sh: the fuzzer stopped with status $rc; reproducers in $work/findings:" >&2
        ls -l "$work/findings" >&2
        echo "replay one with: $build/fuzz/$1 FILE" >&2
    fi
    exit "$rc"
}

if [ "$target" = library ]; then
    # Seeds: databases libgpod writes (the tests' helper), of a few shapes,
    # plain and compressed, one with the iPod's play counts, and crafted ones
    # of the shapes that cost most for their bytes. An input is the counts'
    # length (2 bytes, little-endian), the counts, the database.
    work="$root/fuzz-corpus/library"
    mkdir -p "$work/queue" "$work/findings" "$work/seeds"
    tree="$(mktemp -d)"
    trap 'rm -rf "$tree"' EXIT
    one='track\tiPod_Control/Music/F00/AAAA.mp3\t曲\t歌手\tアルバム\tPop\t歌手\t5\t12\t1700000000\t1600000000\nplaylist\tお気に入り\t0\t0\n'
    printf "$one" | "$build/tests/make_ipod" "$tree/one"
    printf "$one" | "$build/tests/make_ipod" "$tree/packed" compressed
    printf 'track\tiPod_Control/Music/F00/A.mp3\ta\t\t\t\t\t0\t0\t0\t0\ntrack\tiPod_Control/Music/F01/B.m4a\tb\tc\td\te\tf\t3\t1\t1\t1\nplaylist\tx\t1\t0\nplaylist\ty\n' |
        "$build/tests/make_ipod" "$tree/two"
    "$build/tests/make_ipod" "$tree/empty" </dev/null
    python3 - "$tree" "$work/seeds" <<'PY'
import struct, sys
tree, seeds = sys.argv[1:]
def database(name, file="iTunesDB"):
    return open(f"{tree}/{name}/iPod_Control/iTunes/{file}", "rb").read()
counts = b"mhdp" + struct.pack("<III", 0x60, 0x1C, 2) + bytes(0x60 - 16)
counts += struct.pack("<IIIII", 3, 3800000000, 0, 80, 0) + bytes(8) + bytes(0x1C)
inputs = {"one": (b"", database("one")), "two": (b"", database("two")), "empty": (b"", database("empty")),
          "packed": (b"", database("packed", "iTunesCDB")), "counted": (counts, database("two"))}
for name, (played, db) in inputs.items():
    open(f"{seeds}/{name}", "wb").write(struct.pack("<H", len(played)) + played + db)
PY
    "$build/fuzz/merrowby_fuzz_seeds" "$work/seeds" library
    fuzz merrowby_library_fuzzer
fi

# Seeds are regenerated every run so they follow the current builder; the
# queue keeps what earlier runs discovered.
mkdir -p "$work/queue" "$work/findings"
"$build/fuzz/merrowby_fuzz_seeds" "$work/seeds"

fuzz merrowby_fuzzer
