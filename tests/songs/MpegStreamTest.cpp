// Stream analysis: where the first frame is found and what it tells.
#include "AnalyseFile.h"
#include "Mp3Builder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using mp3::Bytes;

// bytes, then zeros up to size (a sparse file, so large sizes cost nothing).
Analysed AnalyseSized(const TempDir& dir, const Bytes& bytes, uint64_t size)
{
    // Writes only the given bytes; truncate then lengthens the file to the wanted size, and the
    // added part reads as zeros. The size must not be smaller than the bytes, or they would be
    // cut.
    const std::string path = dir.Write("sized.mp3", bytes);
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    Analysed a;
    // The path has to be set before Analyse, which takes no argument and reads the file the song
    // names.
    a.song->SetFilePath(path);
    a.result = a.song->Analyse();
    return a;
}

// A tag that fills everything before offset: header plus padding.
Bytes TagUpTo(uint32_t offset)
{
    // The 10 is the tag header and the 12 the TIT2 frame: 10 bytes of frame header, the encoding
    // byte and one letter. For 4096 that leaves 4074 bytes of padding. The offset must be 0 or at
    // least 22, as the unsigned subtraction would wrap below that. Offset 0 means no tag, so no
    // title either.
    return offset == 0 ? Bytes() : mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "t")), offset - 10 - 12);
}

TEST(MpegStream, WorkedExamples)
{
    // The first row by hand: 144 x 128000 / 44100 gives a frame of 417 bytes, (4000000 - 4096) /
    // 417 gives 9582 frames, and 9582 x 1152 / 44100 gives 250 s, each rounded down. The padding
    // bit in the second row makes the frame 418 bytes, so 9559 frames and 249 s.
    const struct {
        uint32_t offset;
        uint32_t size;
        mp3::FrameShape frame;
        uint16_t bitrate;
        uint16_t sampleRate;
        uint32_t frameLength;
        uint32_t frames;
        uint32_t duration;
    } cases[] = {
        {4096, 4000000, {1, 9, 0, 0}, 128, 44100, 417, 9582, 250},
        {4096, 4000000, {1, 9, 0, 1}, 128, 44100, 418, 9559, 249},
        {0, 2000000, {2, 8, 0, 0}, 64, 22050, 417, 4796, 250},
        {0, 5000000, {1, 14, 1, 0}, 320, 48000, 960, 5208, 124},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Checks the builder before the reader: if the two disagreed about a frame's length, the
        // counts below would say nothing. ASSERT ends the test, as the later rows would rest on
        // the same builder.
        ASSERT_EQ(mp3::FrameLength(c.frame), c.frameLength);
        // One header followed by zeros: no second frame can confirm it, so these rows also depend
        // on a lone candidate being accepted.
        Analysed a = AnalyseSized(dir, TagUpTo(c.offset) + mp3::FrameHeader(c.frame), c.size);
        EXPECT_EQ(a.result, 1);
        EXPECT_EQ(a.song->GetStreamOffset(), c.offset);
        EXPECT_EQ(a.song->GetBitrate(), c.bitrate);
        EXPECT_EQ(a.song->GetSampleRate(), c.sampleRate);
        EXPECT_EQ(a.song->GetFrameCount(), c.frames);
        EXPECT_EQ(a.song->GetDuration(), c.duration);
        EXPECT_EQ(a.song->GetFlags(), (c.offset ? SIF_TITLE : 0) | SIF_BITRATE | SIF_SAMPLERATE | SIF_DURATION);
    }
}

// The search covers a window of 4096 bytes from the end of the tag, and both bytes of the sync
// must lie in it. Result 0 means no sync was found; result 1 with no flags means one was found but
// its header gives no usable rates.
TEST(MpegStream, WhereTheSearchLooksAndWhatItGives)
{
    constexpr uint32_t kStreamFacts = SIF_BITRATE | SIF_SAMPLERATE | SIF_DURATION;
    const Bytes frame = mp3::Frame();
    // The 0xFF lands on index 4095 of the window, its last byte, and the 0xFB added next falls
    // just outside. A reader that looked at the following byte without checking the window's end
    // would take this for a frame.
    Bytes syncAtWindowEnd = mp3::Tag(3, "", 0) + Bytes(4095, '\0') + "\xFF";
    syncAtWindowEnd += "\xFB\x90" + Bytes(500, '\0');
    // Offsets count from the start of the file, so the 10 bytes of an empty tag are in them: 10 +
    // 4094 = 4104 is the last place a frame can start. At 511 bytes after the tag, the two sync
    // bytes fall into different pieces of 512. The three unusable headers are followed by a single
    // good frame, which has no successor to chain with, so the first candidate stands and no facts
    // are given.
    const struct {
        const char* name;
        Bytes bytes;
        int32_t result;
        uint32_t flags;
        uint32_t offset;
    } cases[] = {
        {"frame at the start", mp3::Frames(3), 1, kStreamFacts, 0},
        {"tag size 0", mp3::TagHeader(3, 0) + frame, 1, kStreamFacts, 10},
        {"junk before the frame", mp3::Tag(3, "", 100) + Bytes(300, '\x11') + frame, 1, kStreamFacts, 410},
        {"file of tag size + 10 bytes", mp3::Tag(3, "", 50), 0, 0, 60},
        {"tag claims more than the file holds", mp3::TagHeader(3, 5000) + frame, 0, 0, 5010},
        {"fewer than 10 bytes", Bytes(9, '\0'), 0, 0, 0},
        {"free-format bit rate", mp3::Frame({1, 0, 0, 0}) + frame, 1, 0, 0},
        {"bit rate index 15", mp3::Frame({1, 15, 0, 0}) + frame, 1, 0, 0},
        {"reserved sample rate", mp3::Frame({1, 9, 3, 0}) + frame, 1, 0, 0},
        {"MPEG 2.5 has no sync", Bytes("\xFF\xE3\x90\x00", 4) + Bytes(400, '\0'), 0, 0, 0},
        {"Layer I is not taken", Bytes("\xFF\xFF\x90\x00", 4) + Bytes(400, '\0') + frame, 1, kStreamFacts, 404},
        {"sync at the last byte of the window", syncAtWindowEnd, 0, 0, 10},
        {"frame 4095 bytes after the tag", mp3::Tag(3, "", 0) + Bytes(4095, '\0') + frame, 0, 0, 10},
        {"frame 4094 bytes after the tag", mp3::Tag(3, "", 0) + Bytes(4094, '\0') + frame, 1, kStreamFacts, 4104},
        // The window is read in pieces of 512 bytes: a sync across two of them.
        {"sync across two read pieces", mp3::Tag(3, "", 0) + Bytes(511, '\0') + frame, 1, kStreamFacts, 521},
        {"unknown tag version", mp3::Tag(5, mp3::Frame23("TIT2", mp3::TextBody(0, "x"))) + frame, 0, 0, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.bytes);
        EXPECT_EQ(a.result, c.result) << c.name;
        EXPECT_EQ(a.song->GetFlags(), c.flags) << c.name;
        // The offset is compared only where stream facts are expected; in the other rows it is not
        // checked.
        if (c.flags) {
            EXPECT_EQ(a.song->GetStreamOffset(), c.offset) << c.name;
        }
        EXPECT_EQ(a.song->GetFileSize(), c.bytes.size()) << c.name;
    }
}

// The first sync candidate that starts a chain (the next header where its
// length says, in the same version, layer and sample rate) is the stream;
// without one, the first candidate stands as before.
TEST(MpegStream, TheStreamStartsWhereTwoFramesChain)
{
    constexpr uint32_t kStreamFacts = SIF_BITRATE | SIF_SAMPLERATE | SIF_DURATION;
    const mp3::FrameShape real{1, 9, 0, 0}; // 128 kbit/s, 44100 Hz
    // Bytes that look like a 144 kbit/s MPEG-2 header at 24000 Hz.
    const Bytes falseSync = Bytes("\xFF\xF3\xD4\x00", 4) + Bytes(60, '\x11');
    // A header whose bit rate index is 15: never a stream's.
    const Bytes rejected = Bytes("\xFF\xFB\xF0\x00", 4) + Bytes(60, '\x11');
    // Both fake headers fill 64 bytes with their filler, so the stream starts at 64, or at 10 + 20
    // + 64 = 94 behind the tag and the zeros. Twenty real frames let the true start find its
    // successor 417 bytes on. In the rows where nothing chains, the first candidate decides: a
    // plausible header gives its facts even if it is false, one with bit rate index 15 gives none.
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t flags;
        uint32_t offset;
        uint32_t sampleRate;
    } cases[] = {
        {"a false sync before the stream", mp3::Tag(3, "", 0) + Bytes(20, '\0') + falseSync + mp3::Frames(20, real),
         kStreamFacts, 10 + 20 + 64, 44100},
        {"a rejected first candidate before the stream", rejected + mp3::Frames(20, real), kStreamFacts, 64, 44100},
        {"a rejected first candidate alone", rejected + Bytes(2000, '\0'), 0, 0, 0},
        {"a false sync alone stands", falseSync + Bytes(2000, '\0'), kStreamFacts, 0, 24000},
        {"a lone header before zeros", mp3::FrameHeader(real) + Bytes(5000, '\0'), kStreamFacts, 0, 44100},
        {"too short for two frames", mp3::Frame(real), kStreamFacts, 0, 44100},
        // Headers that chain must agree: another sample rate is not the next frame.
        {"the next header at another rate", mp3::Frame(real) + mp3::Frame({1, 9, 1, 0}) + Bytes(100, '\0'), kStreamFacts,
         0, 44100},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.bytes);
        // The result is 1 even for the rejected header alone: it reports that a sync was found,
        // while the flags tell whether anything could be read from it.
        EXPECT_EQ(a.result, 1) << c.name;
        EXPECT_EQ(a.song->GetFlags() & kStreamFacts, c.flags) << c.name;
        EXPECT_EQ(a.song->GetStreamOffset(), c.offset) << c.name;
        EXPECT_EQ(a.song->GetSampleRate(), c.sampleRate) << c.name;
    }
}

// Taggers that prepend a tag without removing the old one: the stream is
// searched after the last tag in a row, the texts come from the first.
TEST(MpegStream, TagsOneAfterAnotherAreSkipped)
{
    // The tags differ in version, padding and title, so a wrong title shows which tag was read.
    // The third has a footer, 10 more bytes that the size in an ID3v2.4 header does not count;
    // skipping by that size and the header alone would stop short of the next tag.
    const Bytes first = mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "First")), 2000);
    const Bytes second = mp3::Tag(4, mp3::Frame24("TIT2", mp3::TextBody(3, "Second")), 3000);
    const Bytes third = mp3::TagWithFooter(mp3::Frame24("TIT2", mp3::TextBody(3, "Third")));
    const Bytes audio = mp3::Frames(30);
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t offset;
    } cases[] = {
        {"two tags", first + second + audio, static_cast<uint32_t>(first.size() + second.size())},
        {"three tags, one with a footer", first + third + second + audio,
         static_cast<uint32_t>(first.size() + third.size() + second.size())},
        {"one tag", first + audio, static_cast<uint32_t>(first.size())},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.bytes);
        EXPECT_EQ(a.song->GetTitle(), "First") << c.name;
        EXPECT_EQ(a.song->GetStreamOffset(), c.offset) << c.name;
        EXPECT_EQ(a.song->GetSampleRate(), 44100u) << c.name;
        EXPECT_EQ(a.song->GetBitrate(), 128) << c.name;
        // The frame count is taken from the bytes after the last tag. Counting from the end of the
        // first tag would add the other tags' bytes to the audio and give too many frames.
        EXPECT_EQ(a.song->GetFrameCount(), audio.size() / 417) << c.name;
    }
}

TEST(MpegStream, TrailerBytesCountIntoTheFrameCount)
{
    TempDir dir;
    const Bytes v2 = mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "From v2")));
    const Bytes audio = mp3::Frames(10);
    // The ID3v2 tag has a title but no artist, and the trailer has both. The artist must stay
    // unknown: once an ID3v2 tag gives a text, the trailer does not fill in what that tag lacks.
    Analysed a = AnalyseBytes(dir, v2 + audio + mp3::Id3v1("From v1", "Artist v1", ""));
    EXPECT_EQ(a.song->GetTitle(), "From v2");
    EXPECT_EQ(a.song->GetArtist(), "");
    EXPECT_EQ(a.song->GetFlags() & SIF_ARTIST, 0u);
    EXPECT_EQ(a.song->GetFrameCount(), (audio.size() + 128) / 417);
}

TEST(MpegStream, OneFrameGivesDurationZero)
{
    TempDir dir;
    Analysed a = AnalyseBytes(dir, mp3::Frame());
    EXPECT_EQ(a.song->GetFrameCount(), 1u);
    // One frame lasts 1152 / 44100 s, about 0.026, which rounds down to 0. The flag is still set,
    // so this 0 is a known length and not a missing one.
    EXPECT_TRUE(a.song->GetFlags() & SIF_DURATION);
    EXPECT_EQ(a.song->GetDuration(), 0u);
    EXPECT_EQ(a.song->GetDurationText(), "0");
}

TEST(MpegStream, VbrHeadersGiveFrameCountAndAverageBitrate)
{
    // Version and channel mode decide where the Xing header sits, because it follows the side
    // information: 36 bytes into the frame for MPEG-1 stereo, 21 for MPEG-1 mono and MPEG-2
    // stereo, 13 for MPEG-2 mono. The four shapes cover these places.
    const mp3::FrameShape mpeg1{1, 9, 0, 0, false}, mpeg1Mono{1, 9, 0, 0, true};
    const mp3::FrameShape mpeg2{2, 8, 0, 0, false}, mpeg2Mono{2, 8, 0, 0, true};
    // The stated frame count replaces the estimate from the file size. The bit rate becomes the
    // average only for Xing or VBRI with a byte count; Info, or no byte count, keeps the 128 of
    // the frame itself. In the long file 4000000 x 1152 is 4608000000 samples, or 104489 s. In the
    // last row one frame of 4000000000 bytes would average over a thousand million kbit/s, which
    // does not fit the 16-bit field.
    const struct {
        const char* name;
        Bytes first;
        mp3::FrameShape shape; // of the frames after it, one stream with it
        uint32_t frames;
        uint16_t bitrate;
        uint32_t duration;
    } cases[] = {
        // 10000 x 1152 / 44100 = 261.2; 5000000 x 8 x 44100 / (10000 x 1152 x 1000) = 153.1
        {"Xing, MPEG-1", mp3::XingFrame(mpeg1, "Xing", 10000, 5000000), mpeg1, 10000, 153, 261},
        {"Xing, MPEG-1 mono", mp3::XingFrame(mpeg1Mono, "Xing", 10000, 5000000), mpeg1Mono, 10000, 153, 261},
        // 10000 x 576 / 22050 = 261.2; 2000000 x 8 x 22050 / (10000 x 576 x 1000) = 61.25
        {"Xing, MPEG-2", mp3::XingFrame(mpeg2, "Xing", 10000, 2000000), mpeg2, 10000, 61, 261},
        {"Xing, MPEG-2 mono", mp3::XingFrame(mpeg2Mono, "Xing", 10000, 2000000), mpeg2Mono, 10000, 61, 261},
        {"Xing without byte count", mp3::XingFrame(mpeg1, "Xing", 10000, 0), mpeg1, 10000, 128, 261},
        {"Info keeps the frame's bit rate", mp3::XingFrame(mpeg1, "Info", 10000, 5000000), mpeg1, 10000, 128, 261},
        {"VBRI", mp3::VbriFrame(mpeg1, 10000, 5000000), mpeg1, 10000, 153, 261},
        // 4000000 x 1152 overflows 32 bits; the duration must not wrap.
        {"long file", mp3::XingFrame(mpeg1, "Xing", 4000000, 2000000000), mpeg1, 4000000, 153, 104489},
        {"average beyond 16 bits keeps the frame's rate", mp3::XingFrame(mpeg1, "Xing", 1, 4000000000u), mpeg1, 1, 128, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The frames after the first share its shape, so the header frame chains with them and is
        // taken as the start of the stream. The small tag in front makes the place of the Xing
        // header count from the frame, not from the start of the file.
        Analysed a = AnalyseBytes(dir, mp3::Tag(3, "", 20) + c.first + mp3::Frames(20, c.shape));
        EXPECT_EQ(a.result, 1) << c.name;
        EXPECT_EQ(a.song->GetFrameCount(), c.frames) << c.name;
        EXPECT_EQ(a.song->GetBitrate(), c.bitrate) << c.name;
        EXPECT_EQ(a.song->GetDuration(), c.duration) << c.name;
        EXPECT_TRUE(a.song->GetFlags() & SIF_DURATION) << c.name;
    }
}

TEST(MpegStream, HeadersThatDoNotCountKeepTheEstimate)
{
    const mp3::FrameShape mpeg1{}, mpeg1Mono{1, 9, 0, 0, true};
    Bytes noFramesFlag = mp3::Frame();
    // Flags of 0x2 announce a byte count but no frame count, so the count follows the flags
    // directly: 4 + 4 + 4 = 12 bytes at the stereo place, 36. Replacing as many bytes as it
    // inserts keeps the frame's length. Without the frame count the header must not be used.
    noFramesFlag.replace(36, 12, "Xing" + mp3::BigEndian32(0x2) + mp3::BigEndian32(5000000));
    // The fourth header byte holds the channel mode. Changing it after the frame is built leaves
    // the Xing text where the other mode has it: 0 turns the mono frame into stereo, 0xC0 the
    // stereo frame into mono. A reader that tried both places would wrongly take the 10000 frames.
    const struct {
        const char* name;
        Bytes first;
    } cases[] = {
        {"frames flag clear", noFramesFlag},
        {"Xing at the mono place of a stereo frame", mp3::XingFrame(mpeg1Mono, "Xing", 10000, 0).replace(3, 1, 1, '\0')},
        {"Xing at the stereo place of a mono frame", mp3::XingFrame(mpeg1, "Xing", 10000, 0).replace(3, 1, 1, '\xC0')},
        {"other tag", mp3::XingFrame(mpeg1, "Lame", 10000, 0)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The header frame counts as an ordinary one here: with 99 more the file holds 100 x 417
        // bytes, so the estimate gives exactly 100 frames and 2 s.
        const Bytes file = c.first + mp3::Frames(99);
        Analysed a = AnalyseBytes(dir, file);
        EXPECT_EQ(a.song->GetFrameCount(), 100u) << c.name;
        EXPECT_EQ(a.song->GetBitrate(), 128) << c.name;
        EXPECT_EQ(a.song->GetDuration(), 100u * 1152 / 44100) << c.name;
    }
}

TEST(MpegStream, LongEstimateDoesNotWrap)
{
    // 32 kbit/s frames of 104 bytes: 400 MB hold 3846153 frames, whose sample
    // count does not fit in 32 bits.
    TempDir dir;
    // 3846153 x 1152 is 4430768256 samples, or 100470 s at 44100 Hz, which is 27 hours, 54 minutes
    // and 30 seconds. Held in 32 bits the product would wrap to 135800960 and show about 51
    // minutes.
    Analysed a = AnalyseSized(dir, mp3::FrameHeader({1, 1, 0, 0}), 400000000);
    EXPECT_EQ(a.song->GetFrameCount(), 3846153u);
    EXPECT_EQ(a.song->GetDuration(), 100470u);
    EXPECT_EQ(a.song->GetDurationText(), "27:54:30");
}

} // namespace
