// The readers' shared record: both formats tell one song alike, and what
// cannot be read stays unknown, whichever reader looks.
#include "Mp3Builder.h"
#include "Mp4Builder.h"
#include "TempDir.h"
#include "songs/Mp3Reader.h"
#include "songs/Mp4Reader.h"

#include <gtest/gtest.h>

#include <ostream>

// Failures print the record, not its bytes.
void PrintTo(const SongFacts& f, std::ostream* os)
{
    *os << "{title \"" << f.title << "\", artist \"" << f.artist << "\", album \"" << f.album << "\", genre \""
        << f.genre << "\", flags " << f.flags << ", size " << f.fileSize << ", duration " << f.duration
        << ", bitrate " << f.bitrate << ", rate " << f.sampleRate << ", track " << f.track << ", disc " << f.disc
        << ", year " << f.year << ", podcast " << f.podcast << ", format " << FormatName(f.format) << ", audio "
        << f.audio << ", AppleDouble " << f.appleDouble << ", offset " << f.streamOffset << ", frames "
        << f.frameCount << "}";
}

namespace {

using Reader = SongFacts (*)(CFile&);

// Reads path with reader twice on one open file, the second time from
// elsewhere in it: a reader starts from the file's start, whatever its
// position. A path that cannot be opened is read as a closed file.
SongFacts ReadFile(const std::string& path, Reader reader)
{
    CFile file;
    file.SetFilePath(path);
    file.Open();
    const SongFacts first = reader(file);
    file.Seek(file.GetLength() / 2 + 1);
    EXPECT_EQ(reader(file), first) << path;
    return first;
}

// One song tagged the same way in both formats: the records differ only in
// what one format alone has (the MPEG stream's diagnostics) and the size.
TEST(SongFacts, BothReadersTellOneSongAlike)
{
    TempDir dir;
    const std::string mp3Path = dir.Write(
        "song.mp3", mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(3, "夜に駆ける")) + mp3::Frame23("TPE1", mp3::TextBody(0, "YOASOBI"))
                                    + mp3::Frame23("TALB", mp3::TextBody(0, "THE BOOK")) + mp3::Frame23("TCON", mp3::TextBody(0, "Podcast"))
                                    + mp3::Frame23("TRCK", mp3::TextBody(0, "3/12")) + mp3::Frame23("TPOS", mp3::TextBody(0, "2/2"))
                                    + mp3::Frame23("TYER", mp3::TextBody(0, "2019")))
            // 115 frames of 1152 samples at 44100 Hz: 3 s.
            + mp3::XingFrame({}, "Info", 115, 0) + mp3::Frames(2));
    mp4::SongFixture fixture;
    fixture.items = {mp4::TextItem("\xA9nam", "夜に駆ける"), mp4::TextItem("\xA9" "ART", "YOASOBI"),
                     mp4::TextItem("\xA9" "alb", "THE BOOK"), mp4::TextItem("\xA9gen", "Podcast"),
                     mp4::Item("trkn", 0, mp4::Be16(0) + mp4::Be16(3) + mp4::Be16(12) + mp4::Be16(0)),
                     mp4::Item("disk", 0, mp4::Be16(0) + mp4::Be16(2) + mp4::Be16(2)), mp4::TextItem("\xA9" "day", "2019")};
    fixture.duration = 44100 * 3;
    const std::string mp4Path = dir.Write("song.m4a", mp4::Song(fixture));

    const SongFacts mp3 = ReadFile(mp3Path, ReadMp3);
    const SongFacts mp4 = ReadFile(mp4Path, ReadMp4);

    SongFacts expected;
    expected.title = "夜に駆ける";
    expected.artist = "YOASOBI";
    expected.album = "THE BOOK";
    expected.genre = "Podcast";
    expected.flags = SIF_TITLE | SIF_ARTIST | SIF_ALBUM | SIF_GENRE | SIF_DURATION | SIF_BITRATE | SIF_SAMPLERATE;
    expected.duration = 3;
    expected.bitrate = 128;
    expected.sampleRate = 44100;
    expected.track = 3;
    expected.disc = 2;
    expected.year = 2019;
    expected.podcast = true;
    expected.audio = true;

    SongFacts expectedMp3 = expected;
    expectedMp3.format = SongFormat::Mp3;
    expectedMp3.fileSize = mp3.fileSize;
    expectedMp3.streamOffset = mp3.streamOffset;
    expectedMp3.frameCount = 115;
    EXPECT_EQ(mp3, expectedMp3);
    EXPECT_GT(mp3.streamOffset, 0u);

    SongFacts expectedMp4 = expected;
    expectedMp4.format = SongFormat::Aac;
    expectedMp4.fileSize = mp4.fileSize;
    EXPECT_EQ(mp4, expectedMp4);
}

// A file that cannot be opened, is empty or holds no song gives the empty
// record from either reader, with only its size and an AppleDouble mark.
TEST(SongFacts, WhatCannotBeReadStaysUnknown)
{
    const struct {
        const char* name;
        const char* bytes; // null: no file
        size_t size;
        bool appleDouble;
    } cases[] = {
        {"missing", nullptr, 0, false},
        {"empty", "", 0, false},
        {"noise", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 64, false},
        {"AppleDouble", "\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        \x00\x02\x00\x00\x00\x09", 30, true},
        {"too short to tell AppleDouble", "\x00\x05\x16", 3, false},
        // An ID3v2 tag of an unknown version ends the reading before the audio.
        {"ID3 version 2.5", "ID3\x05\x00\x00\x00\x00\x00\x00\xFF\xFB\x90\x00", 14, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.Path() + "/" + c.name;
        if (c.bytes != nullptr)
            dir.Write(c.name, std::string_view(c.bytes, c.size));
        SongFacts expected;
        expected.fileSize = static_cast<uint32_t>(c.size);
        expected.appleDouble = c.appleDouble;
        EXPECT_EQ(ReadFile(path, ReadMp3), expected) << c.name;
        EXPECT_EQ(ReadFile(path, ReadMp4), expected) << c.name;
    }
}

} // namespace
