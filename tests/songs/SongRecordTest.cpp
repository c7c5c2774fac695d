// The song record's accessors and display texts.
#include "AnalyseFile.h"
#include "Mp3Builder.h"
#include "Mp4Builder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A song whose duration is the given number of seconds: a VBR header with the
// matching frame count (44100 frames of 1152 samples last 1152 s).
std::string SongOfSeconds(uint32_t seconds)
{
    return mp3::XingFrame({}, "Info", seconds * 44100 / 1152 + 1, 0);
}

TEST(SongRecord, DurationTexts)
{
    const struct {
        uint32_t seconds;
        const char* text;
    } cases[] = {{0, "0"}, {59, "59"}, {60, "1:00"}, {605, "10:05"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}};
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, SongOfSeconds(c.seconds));
        ASSERT_TRUE(a.song->GetFlags() & SIF_DURATION);
        EXPECT_EQ(a.song->GetDuration(), c.seconds);
        EXPECT_EQ(a.song->GetDurationText(), c.text) << c.seconds;
    }
}

TEST(SongRecord, NumberTextsAndUnknownFacts)
{
    TempDir dir;
    Analysed known = AnalyseBytes(dir, mp3::Frames(3));
    EXPECT_EQ(known.song->GetBitrateText(), "128 kbps");
    EXPECT_EQ(known.song->GetSampleRateText(), "44100 Hz");

    // Not MPEG audio: no facts, empty texts, zero numbers.
    Analysed unknown = AnalyseBytes(dir, std::string(1000, 'x'));
    EXPECT_EQ(unknown.result, 0);
    EXPECT_EQ(unknown.song->GetFlags(), 0u);
    EXPECT_EQ(unknown.song->GetFileSize(), 1000u);
    EXPECT_EQ(unknown.song->GetBitrateText(), "");
    EXPECT_EQ(unknown.song->GetSampleRateText(), "");
    EXPECT_EQ(unknown.song->GetDurationText(), "");
    EXPECT_EQ(unknown.song->GetDuration(), 0u);
    EXPECT_EQ(unknown.song->GetBitrate(), 0u);
}

// A file of 4 GiB and more (here one with holes) keeps its whole size, and an
// MP3's duration estimate counts every frame of it.
TEST(SongRecord, SizesOfFourGibibytesAndMore)
{
    constexpr uint64_t kSize = 4'400'000'000;
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        uint32_t duration;
    } cases[] = {
        // 128 kbit/s at 44.1 kHz: 417-byte frames of 1152 samples, from byte 0.
        {"long.mp3", mp3::Frames(3), static_cast<uint32_t>(kSize / 417 * 1152 / 44100)},
        {"long.m4a", mp4::TaggedSong("t", "a", "b", "g"), 3},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write(c.name, c.bytes);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kSize)), 0);
        CSongInfo song;
        song.SetFilePath(path);
        EXPECT_EQ(song.Analyse(), 1) << c.name;
        EXPECT_EQ(song.GetFileSize(), kSize) << c.name;
        EXPECT_EQ(song.GetDuration(), c.duration) << c.name;
    }
}

TEST(SongRecord, DisplayTextsAreKeptOnceWorkedOut)
{
    TempDir dir;
    Analysed a = AnalyseBytes(dir, SongOfSeconds(65));
    EXPECT_EQ(a.song->GetDurationText(), "1:05");
    // Analysing again sets new facts, but the first text stays.
    a.song->SetFilePath(dir.Write("other.mp3", SongOfSeconds(7)));
    ASSERT_EQ(a.song->Analyse(), 1);
    EXPECT_EQ(a.song->GetDurationText(), "1:05");
}

// The record takes the facts of the file it analyses last, none of an
// earlier one's.
TEST(SongRecord, AnalysingAgainReplacesEveryFact)
{
    TempDir dir;
    Analysed a = AnalyseBytes(dir, mp3::Song("Title", "Artist", "Album", "Podcast"));
    ASSERT_EQ(a.song->IsPodcast(), 1);
    a.song->SetFilePath(dir.Write("noise.mp3", std::string(1000, 'x')));
    EXPECT_EQ(a.song->Analyse(), 0);
    EXPECT_EQ(a.song->GetFlags(), 0u);
    EXPECT_EQ(a.song->GetTitle(), "");
    EXPECT_EQ(a.song->GetBitrate(), 0u);
    EXPECT_EQ(a.song->IsPodcast(), 0);
    EXPECT_EQ(a.song->GetFormat(), SongFormat::Unknown);
    EXPECT_EQ(a.song->GetFileSize(), 1000u);
}

TEST(SongRecord, DisplayFileName)
{
    const struct {
        const char* path;
        const char* display;
    } cases[] = {
        {"/m/F00/Track.MP3", "Track"}, {"/m/track.mp3", "track"},     {"/m/a.Mp3", "a"},
        {"/m/song.mp3.bak", "song.mp3.bak"}, {"/m/.mp3", ""},         {"/m/mp3", "mp3"},
        {"/m/曲.mp3", "曲"},            {"relative.mp3", "relative"},
    };
    for (const auto& c : cases) {
        CSongInfo song;
        song.SetFilePath(c.path);
        EXPECT_EQ(song.GetDisplayFileName(), c.display) << c.path;
        EXPECT_EQ(song.GetFilePath(), c.path);
    }
}

TEST(SongRecord, Marks)
{
    CSongInfo song;
    EXPECT_EQ(song.GetMark(MARK_SELECTED), 0);
    EXPECT_EQ(song.GetMark(1), 0);
    EXPECT_EQ(song.SetMark(MARK_SELECTED, 1), 1);
    EXPECT_EQ(song.SetMark(1, 7), 1);
    EXPECT_EQ(song.GetMark(MARK_SELECTED), 1);
    EXPECT_EQ(song.GetMark(1), 7);
    EXPECT_EQ(song.GetMark(2), -1);
    EXPECT_EQ(song.GetMark(-1), -1);
    EXPECT_EQ(song.SetMark(2, 1), 0);
    EXPECT_EQ(song.SetMark(-1, 1), 0);
    EXPECT_EQ(song.GetMark(MARK_SELECTED), 1);
    EXPECT_EQ(song.GetMark(1), 7);
}

TEST(SongRecord, FileThatCannotBeOpenedKeepsInitialState)
{
    TempDir dir;
    CSongInfo song;
    const std::string path = dir.Path() + "/missing.mp3";
    song.SetFilePath(path);
    EXPECT_EQ(song.Analyse(), 0);
    EXPECT_EQ(song.GetFilePath(), path);
    EXPECT_EQ(song.GetFileSize(), 0u);
    EXPECT_EQ(song.GetFlags(), 0u);
    EXPECT_EQ(song.GetTitle(), "");
    EXPECT_EQ(song.IsPodcast(), 0);
}

} // namespace
