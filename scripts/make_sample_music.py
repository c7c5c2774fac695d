"""Writes a small folder of real song files with Japanese tags, for pictures
and manual trials: MP3 audio from lame, AAC audio from ffmpeg, tags from
mutagen.

usage: /usr/bin/python3 make_sample_music.py FOLDER [--ipod-description]

With --ipod-description, FOLDER is an iPod's iPod_Control/Music and the songs
and two playlists are printed as make_ipod's description of that iPod.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from mutagen.id3 import ID3, TALB, TCON, TIT2, TPE1
from mutagen.mp4 import MP4

SONGS = [
    ("F00/ABCD.mp3", "夜に駆ける", "YOASOBI", "THE BOOK", "J-Pop"),
    ("F00/EFGH.mp3", "群青", "YOASOBI", "THE BOOK", "J-Pop"),
    ("F01/IJKL.mp3", "Lemon", "米津玄師", "STRAY SHEEP", "J-Pop"),
    ("F01/MNOP.mp3", "感電", "米津玄師", "STRAY SHEEP", "J-Pop"),
    ("F02/QRST.mp3", "First Love", "宇多田ヒカル", "First Love", "R&B"),
    ("F02/UVWX.mp3", "Automatic", "宇多田ヒカル", "First Love", "R&B"),
    ("F03/YZAB.mp3", "さくらんぼ", "大塚愛", "LOVE PUNCH", "J-Pop"),
    ("F03/CDEF.mp3", "Shape of You", "Ed Sheeran", "÷", "Pop"),
    ("F04/GHIJ.mp3", "", "", "", ""),
    ("F05/KLMN.m4a", "アイドル", "YOASOBI", "THE BOOK 3", "J-Pop"),
]

PLAYLISTS = [
    ("ドライブ", [0, 2, 4, 9]),
    ("おやすみ", [5, 1]),
]


def describe():
    for path, title, artist, album, genre in SONGS:
        fields = ["track", "iPod_Control/Music/" + path, title, artist, album, genre, "", "0", "0", "0", "0"]
        print("\t".join(fields))
    for name, songs in PLAYLISTS:
        print("\t".join(["playlist", name] + [str(song) for song in songs]))


def main(folder):
    with tempfile.TemporaryDirectory() as work:
        raw = os.path.join(work, "tone.raw")
        with open(raw, "wb") as out:
            for i in range(44100 * 3):
                v = int(8000 * math.sin(2 * math.pi * 440 * i / 44100))
                out.write(struct.pack("<hh", v, v))
        base = os.path.join(work, "base.mp3")
        subprocess.run(["lame", "--silent", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                        "--little-endian", "-b", "128", raw, base], check=True)
        aac = os.path.join(work, "base.m4a")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "s16le", "-ar", "44100", "-ac", "2",
                        "-i", raw, "-c:a", "aac", "-b:a", "128k", aac], check=True)
        for path, title, artist, album, genre in SONGS:
            target = os.path.join(folder, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if path.endswith(".m4a"):
                shutil.copy(aac, target)
                tags = MP4(target)
                for key, text in (("\xa9nam", title), ("\xa9ART", artist), ("\xa9alb", album), ("\xa9gen", genre)):
                    if text:
                        tags[key] = [text]
                tags.save()
                continue
            shutil.copy(base, target)
            tags = ID3()
            for frame, text in ((TIT2, title), (TPE1, artist), (TALB, album), (TCON, genre)):
                if text:
                    tags.add(frame(encoding=1, text=text))
            tags.save(target, v2_version=3)


if __name__ == "__main__":
    main(sys.argv[1])
    if sys.argv[2:] == ["--ipod-description"]:
        describe()
