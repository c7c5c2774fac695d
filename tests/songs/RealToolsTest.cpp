// Analysis of files made by real tools (lame, mutagen, id3v2) rather than by
// our own byte builder: what Analyse reads must match what the tool wrote.
#include "TempDir.h"
#include "songs/CSongInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The raw tones last 3.5 s: far from a whole second, so encoder delay and
// padding cannot move the truncated duration.
constexpr double kToneSeconds = 3.5;
constexpr uint32_t kToneWholeSeconds = 3;

// mutagen from Debian's python3-mutagen; `python3` on PATH may be another interpreter.
constexpr const char* kPython = "/usr/bin/python3";

// Makes s one shell word.
std::string Quote(std::string_view s)
{
    std::string quoted = "'";
    for (const char c : s) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs command through the shell; output gets its standard output and error.
::testing::AssertionResult RunShell(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = ::popen(("(" + command + ") 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return ::testing::AssertionFailure() << "cannot start: " << command;
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0)
        return ::testing::AssertionFailure() << "command failed (status " << status << "): " << command << "\n"
                                             << text;
    if (output != nullptr)
        *output = std::move(text);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Have(const std::string& probe, const char* what, const char* package)
{
    if (std::system((probe + " >/dev/null 2>&1").c_str()) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " is missing: install the Debian package " << package
                                         << " (apt-get install " << package << ")";
}

::testing::AssertionResult HaveLame()
{
    return Have("command -v lame", "lame", "lame");
}

::testing::AssertionResult HaveId3v2()
{
    return Have("command -v id3v2", "id3v2", "id3v2");
}

::testing::AssertionResult HaveMutagen()
{
    return Have(std::string(kPython) + " -c 'import mutagen'", "mutagen for /usr/bin/python3", "python3-mutagen");
}

// A 440 Hz tone as signed 16-bit little-endian samples, channels interleaved.
std::string TonePcm(uint32_t sampleRate, uint32_t channels)
{
    const auto frames = static_cast<size_t>(sampleRate * kToneSeconds);
    std::string pcm;
    pcm.reserve(frames * channels * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const auto sample = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
        for (uint32_t c = 0; c < channels; ++c) {
            pcm.push_back(static_cast<char>(sample & 0xFF));
            pcm.push_back(static_cast<char>((sample >> 8) & 0xFF));
        }
    }
    return pcm;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<CSongInfo> AnalysePath(const std::string& path)
{
    auto song = std::make_unique<CSongInfo>();
    song->SetFilePath(path);
    EXPECT_EQ(song->Analyse(), 1) << path;
    return song;
}

class RealTools : public ::testing::Test {
protected:
    // Encodes the tone with lame and gives the MP3 file's path.
    ::testing::AssertionResult Encode(const std::string& name, uint32_t sampleRate, uint32_t channels,
        const std::string& options, std::string& path)
    {
        const std::string raw = m_dir.Write(name + ".raw", TonePcm(sampleRate, channels));
        path = m_dir.Path() + "/" + name + ".mp3";
        char khz[16];
        std::snprintf(khz, sizeof khz, "%g", sampleRate / 1000.0);
        return RunShell("lame --silent -r -s " + std::string(khz) + " --bitwidth 16 --signed --little-endian"
            + (channels == 1 ? " -m m " : " ") + options + " " + Quote(raw) + " " + Quote(path));
    }

    // A tagless 128 kbit/s stereo file for the tag tools to write into.
    ::testing::AssertionResult PlainSong(const std::string& name, std::string& path)
    {
        if (m_plain.empty()) {
            if (auto made = Encode("plain", 44100, 2, "-b 128 --cbr", m_plain); !made)
                return made;
        }
        path = m_dir.Path() + "/" + name;
        std::filesystem::copy_file(m_plain, path);
        return ::testing::AssertionSuccess();
    }

    TempDir m_dir;

private:
    std::string m_plain;
};

// What mutagen reports for an MP3 file's stream.
struct StreamInfo {
    uint32_t bitrate = 0; // bit/s
    uint32_t sampleRate = 0;
    double length = 0;
};

::testing::AssertionResult MutagenInfo(const std::string& path, StreamInfo& info)
{
    const std::string script = "import sys, mutagen.mp3\n"
                               "i = mutagen.mp3.MP3(sys.argv[1]).info\n"
                               "print(i.bitrate, i.sample_rate, repr(i.length))\n";
    std::string output;
    if (auto ran = RunShell(std::string(kPython) + " -c " + Quote(script) + " " + Quote(path), &output); !ran)
        return ran;
    std::istringstream in(output);
    if (!(in >> info.bitrate >> info.sampleRate >> info.length))
        return ::testing::AssertionFailure() << "unexpected mutagen output: " << output;
    return ::testing::AssertionSuccess();
}

TEST_F(RealTools, LameStreamsMatchMutagen)
{
    ASSERT_TRUE(HaveLame());
    ASSERT_TRUE(HaveMutagen());
    const struct {
        const char* name;
        uint32_t sampleRate;
        uint32_t channels;
        const char* options;
        std::string_view vbrTag; // lame's header in the first frame
        uint16_t bitrate;        // 0: variable, checked against mutagen only
    } cases[] = {
        {"cbr-mpeg1", 44100, 2, "-b 128 --cbr", "Info", 128},
        {"vbr-mpeg1", 44100, 2, "-V 2", "Xing", 0},
        {"cbr-mpeg2", 22050, 1, "-b 64 --cbr", "Info", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        ASSERT_TRUE(Encode(c.name, c.sampleRate, c.channels, c.options, path));
        // Make sure the case exercises the header it is meant to.
        ASSERT_NE(ReadFile(path).substr(0, 64).find(c.vbrTag), std::string::npos);
        StreamInfo expected;
        ASSERT_TRUE(MutagenInfo(path, expected));

        const auto song = AnalysePath(path);
        const uint32_t facts = SIF_BITRATE | SIF_SAMPLERATE | SIF_DURATION;
        EXPECT_EQ(song->GetFlags() & facts, facts);
        EXPECT_EQ(song->GetSampleRate(), c.sampleRate);
        EXPECT_EQ(song->GetSampleRate(), expected.sampleRate);
        EXPECT_EQ(song->GetDuration(), kToneWholeSeconds);
        EXPECT_EQ(song->GetDuration(), static_cast<uint32_t>(expected.length));
        EXPECT_NEAR(song->GetBitrate(), expected.bitrate / 1000.0, 2.0);
        if (c.bitrate != 0) {
            EXPECT_EQ(song->GetBitrate(), c.bitrate);
        }
    }
}

// lame's stream behind what real files put before it: tags one after another
// (taggers that prepend without removing) and bytes that look like a frame
// header but start no chain of frames. The stream's facts stay lame's.
TEST_F(RealTools, LameStreamsBehindTagsAndFalseSyncs)
{
    ASSERT_TRUE(HaveLame());
    ASSERT_TRUE(HaveMutagen());
    std::string plain;
    ASSERT_TRUE(Encode("behind", 44100, 2, "-b 128 --cbr", plain));
    const std::string audio = ReadFile(plain);
    // An empty ID3v2.3 tag of 5000 bytes of padding: past the search window.
    const std::string tag = std::string("ID3\x03\x00\x00\x00\x00\x27\x08", 10) + std::string(5000, '\0');
    // An MPEG-2 header at 24000 Hz, then bytes that are no frame.
    const std::string falseSync = std::string("\xFF\xF3\xD4\x00", 4) + std::string(300, '\x11');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"two tags", tag + tag + audio},
        {"three tags", tag + tag + tag + audio},
        {"a false sync after the tag", tag + falseSync + audio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.Write(std::string(c.name) + ".mp3", c.bytes);
        StreamInfo expected;
        ASSERT_TRUE(MutagenInfo(path, expected));
        const auto song = AnalysePath(path);
        EXPECT_EQ(song->GetSampleRate(), 44100u);
        EXPECT_EQ(song->GetSampleRate(), expected.sampleRate);
        EXPECT_EQ(song->GetBitrate(), 128);
        EXPECT_EQ(song->GetDuration(), kToneWholeSeconds);
        EXPECT_EQ(song->GetDuration(), static_cast<uint32_t>(expected.length));
    }
}

// Repeated until its UTF-8 and UTF-16 forms pass 128 bytes, so the frame size
// needs more than seven bits (syncsafe in version 2.4, plain in 2.3).
std::string LongTitle()
{
    std::string title;
    for (int i = 0; i < 12; ++i)
        title += "宇多田ヒカル";
    return title;
}

TEST_F(RealTools, MutagenTextFrames)
{
    ASSERT_TRUE(HaveLame());
    ASSERT_TRUE(HaveMutagen());
    // Encoding 0 is read as UTF-8 or CP932, not Latin-1: only ASCII means the
    // same to mutagen and to Analyse there.
    const struct {
        int version;
        int encoding;
        std::string title;
        std::string artist;
        std::string album;
        std::string genre;
    } cases[] = {
        {3, 0, "Plain Title", "Plain Artist", "Plain Album", "Rock"},
        {3, 1, LongTitle(), "宇多田ヒカル", "ソニー", "J-Pop"},
        {4, 0, "Episode 12", "Some Network", "The Show", "Podcast"},
        {4, 1, "First Love", "宇多田ヒカル", "ソニー", "J-Pop"},
        {4, 2, LongTitle(), "宇多田ヒカル", "ソニー", "Podcast"},
        {4, 3, LongTitle(), "宇多田ヒカル", "ソニー", "ポップ"},
    };
    // Frames go out title first, so the long title precedes the others; the
    // reload shows which version and encodings actually reached the file.
    const std::string script = "import sys\n"
                               "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON\n"
                               "path, version, encoding, *texts = sys.argv[1:]\n"
                               "tags = ID3()\n"
                               "for frame, text in zip((TIT2, TPE1, TALB, TCON), texts):\n"
                               "    tags.add(frame(encoding=int(encoding), text=[text]))\n"
                               "tags.save(path, v2_version=int(version))\n"
                               "saved = ID3(path)\n"
                               "print(saved.version[1], *sorted({int(f.encoding) for f in saved.values()}))\n";
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("v2." + std::to_string(c.version) + " encoding " + std::to_string(c.encoding));
        std::string path;
        ASSERT_TRUE(PlainSong("mutagen" + std::to_string(index++) + ".mp3", path));
        std::string written;
        ASSERT_TRUE(RunShell("LC_ALL=C.UTF-8 " + std::string(kPython) + " -c " + Quote(script) + " " + Quote(path) + " "
            + std::to_string(c.version) + " " + std::to_string(c.encoding) + " " + Quote(c.title) + " "
            + Quote(c.artist) + " " + Quote(c.album) + " " + Quote(c.genre), &written));
        ASSERT_EQ(written, std::to_string(c.version) + " " + std::to_string(c.encoding) + "\n");

        const auto song = AnalysePath(path);
        const uint32_t texts = SIF_TITLE | SIF_ARTIST | SIF_ALBUM | SIF_GENRE;
        EXPECT_EQ(song->GetFlags() & texts, texts);
        EXPECT_EQ(song->GetTitle(), c.title);
        EXPECT_EQ(song->GetArtist(), c.artist);
        EXPECT_EQ(song->GetAlbum(), c.album);
        EXPECT_EQ(song->GetGenre(), c.genre);
        EXPECT_EQ(song->IsPodcast(), c.genre == "Podcast" ? 1 : 0);
        // The stream is still found after the tag.
        EXPECT_EQ(song->GetSampleRate(), 44100u);
        EXPECT_EQ(song->GetDuration(), kToneWholeSeconds);
    }
}

// "ソニー" in CP932, as older Japanese tools wrote it.
constexpr const char* kSonyCp932 = "\x83\x5c\x83\x6a\x81\x5b";

TEST_F(RealTools, Id3v2ToolTexts)
{
    ASSERT_TRUE(HaveLame());
    ASSERT_TRUE(HaveId3v2());
    // id3lib converts arguments through the locale: under C it stores the bytes
    // as given (encoding 0 in ID3v2), under C.UTF-8 it writes UTF-16 frames.
    const struct {
        const char* name;
        const char* locale;
        const char* tagOption;
        std::string title, artist, album;
        std::string readTitle, readArtist, readAlbum;
    } cases[] = {
        // ID3v1 fields are 30 bytes, padded after the text.
        {"v1 truncated and trimmed", "C", "-1", "A Title That Is Longer Than Thirty Bytes", "Trailing Blanks   ", "Album",
            "A Title That Is Longer Than Th", "Trailing Blanks", "Album"},
        {"v1 UTF-8 and CP932 bytes", "C", "-1", "宇多田ヒカル", "Artist", kSonyCp932, "宇多田ヒカル", "Artist", "ソニー"},
        {"v2.3 UTF-16", "C.UTF-8", "-2", "First Love", "宇多田ヒカル", "ソニー", "First Love", "宇多田ヒカル", "ソニー"},
        {"v2.3 UTF-8 and CP932 bytes", "C", "-2", "宇多田ヒカル", "Artist", kSonyCp932, "宇多田ヒカル", "Artist",
            "ソニー"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        ASSERT_TRUE(PlainSong("id3v2-" + std::to_string(index++) + ".mp3", path));
        ASSERT_TRUE(RunShell("LC_ALL=" + std::string(c.locale) + " id3v2 " + c.tagOption + " -t " + Quote(c.title)
            + " -a " + Quote(c.artist) + " -A " + Quote(c.album) + " " + Quote(path)));

        const auto song = AnalysePath(path);
        const uint32_t texts = SIF_TITLE | SIF_ARTIST | SIF_ALBUM;
        EXPECT_EQ(song->GetFlags() & texts, texts);
        EXPECT_EQ(song->GetTitle(), c.readTitle);
        EXPECT_EQ(song->GetArtist(), c.readArtist);
        EXPECT_EQ(song->GetAlbum(), c.readAlbum);
        EXPECT_EQ(song->GetSampleRate(), 44100u);
        EXPECT_EQ(song->GetDuration(), kToneWholeSeconds);
    }
}

TEST_F(RealTools, Id3v2TagHidesId3v1Trailer)
{
    ASSERT_TRUE(HaveLame());
    ASSERT_TRUE(HaveId3v2());
    std::string path;
    ASSERT_TRUE(PlainSong("both.mp3", path));
    // The trailer holds an artist and an album the ID3v2 tag lacks.
    ASSERT_TRUE(RunShell("id3v2 -1 -t 'Old Title' -a 'V1 Artist' -A 'V1 Album' " + Quote(path)));
    ASSERT_TRUE(RunShell("id3v2 -2 -t 'A Title That Is Longer Than Thirty Bytes' " + Quote(path)));
    ASSERT_EQ(ReadFile(path).substr(std::filesystem::file_size(path) - 128, 3), "TAG");

    const auto song = AnalysePath(path);
    EXPECT_EQ(song->GetTitle(), "A Title That Is Longer Than Thirty Bytes");
    EXPECT_EQ(song->GetFlags() & (SIF_ARTIST | SIF_ALBUM), 0u);
    EXPECT_EQ(song->GetArtist(), "");
    EXPECT_EQ(song->GetAlbum(), "");
    EXPECT_EQ(song->GetDuration(), kToneWholeSeconds);
}

} // namespace

namespace {

::testing::AssertionResult HaveFfmpeg()
{
    return Have("command -v ffmpeg", "ffmpeg", "ffmpeg");
}

// Noise no encoder can shrink: an Apple Lossless stream of it runs at the
// PCM rate, which is what mutagen reports as its bit rate (ffmpeg writes that
// rate into the stream's configuration), so the two can be compared.
std::string NoisePcm(uint32_t sampleRate, uint32_t channels)
{
    std::string pcm(static_cast<size_t>(sampleRate * kToneSeconds) * channels * 2, '\0');
    uint32_t state = 12345;
    for (char& c : pcm) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 24);
    }
    return pcm;
}

// Tags an MP4 file with mutagen and prints what mutagen then reads: the four
// texts one a line, then length, bit rate, sample rate and the podcast rule.
// mutagen cannot write a numeric genre: a two-byte text genre is written and
// its item turned into a 'gnre' item of the same size.
constexpr const char* kTagMp4 = R"(
import sys
from mutagen.mp4 import MP4
path, title, artist, album, genre, podcast = sys.argv[1:7]
m = MP4(path)
m["\xa9nam"] = [title]
m["\xa9ART"] = [artist]
m["\xa9alb"] = [album]
if genre.startswith("text:"):
    m["\xa9gen"] = [genre[5:]]
elif genre.startswith("number:"):
    m["\xa9gen"] = ["XX"]
if podcast == "pcst":
    m["pcst"] = True
elif podcast == "stik":
    m["stik"] = [21]
m.save()
if genre.startswith("number:"):
    data = open(path, "rb").read()
    old = "\xa9gen".encode("latin-1") + (18).to_bytes(4, "big") + b"data" + (1).to_bytes(4, "big") + bytes(4) + b"XX"
    new = b"gnre" + (18).to_bytes(4, "big") + b"data" + bytes(8) + int(genre[7:]).to_bytes(2, "big")
    assert data.count(old) == 1
    open(path, "wb").write(data.replace(old, new))
m = MP4(path)
t = m.tags
first = lambda k: t[k][0] if t.get(k) else ""
for k in ("\xa9nam", "\xa9ART", "\xa9alb", "\xa9gen"):
    print(first(k))
podcast = bool(t.get("pcst")) or t.get("stik") == [21] or first("\xa9gen") == "Podcast"
print(repr(m.info.length), m.info.bitrate, m.info.sample_rate, int(podcast))
)";

TEST_F(RealTools, Mp4FilesFromFfmpegMatchMutagen)
{
    ASSERT_TRUE(HaveFfmpeg());
    ASSERT_TRUE(HaveMutagen());
    const std::string tone44 = m_dir.Write("tone44.raw", TonePcm(44100, 2));
    const std::string tone22 = m_dir.Write("tone22.raw", TonePcm(22050, 1));
    const std::string noise = m_dir.Write("noise.raw", NoisePcm(44100, 2));
    // Rates past 16 bits, which the sample entry's rate field cannot hold.
    const std::string noise96 = m_dir.Write("noise96.raw", NoisePcm(96000, 2));
    const struct {
        const char* name;
        std::string input;
        const char* codec;
        const char* genre;
        const char* podcast;
        SongFormat format;
    } cases[] = {
        {"aac-128k-stereo-44100.m4a", "-ar 44100 -ac 2 -i " + Quote(tone44), "-c:a aac -b:a 128k", "text:J-Pop", "none",
         SongFormat::Aac},
        {"aac-64k-mono-22050-faststart.m4a", "-ar 22050 -ac 1 -i " + Quote(tone22), "-c:a aac -b:a 64k -movflags +faststart",
         "number:14", "none", SongFormat::Aac},
        {"aac-96k-stereo-22050.m4b", "-ar 22050 -ac 1 -i " + Quote(tone22), "-ac 2 -c:a aac -b:a 96k -f ipod", "number:187",
         "stik", SongFormat::Aac},
        {"alac-stereo-44100.m4a", "-ar 44100 -ac 2 -i " + Quote(noise), "-c:a alac", "text:アニメ", "pcst", SongFormat::Alac},
        {"alac-stereo-44100-faststart.m4a", "-ar 44100 -ac 2 -i " + Quote(noise), "-c:a alac -movflags +faststart",
         "text:Rock", "none", SongFormat::Alac},
        {"alac-stereo-96000.m4a", "-ar 96000 -ac 2 -i " + Quote(noise96), "-c:a alac", "text:Rock", "none",
         SongFormat::Alac},
        {"aac-stereo-96000.m4a", "-ar 96000 -ac 2 -i " + Quote(noise96), "-c:a aac -b:a 256k", "text:Rock", "none",
         SongFormat::Aac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.Path() + "/" + c.name;
        ASSERT_TRUE(RunShell("ffmpeg -nostdin -loglevel error -y -f s16le " + c.input + " " + c.codec + " " + Quote(path)));
        std::string output;
        ASSERT_TRUE(RunShell(std::string(kPython) + " -c " + Quote(kTagMp4) + " " + Quote(path)
                             + " '夜に駆ける' 'YOASOBI & 幾田りら' 'THE BOOK' " + Quote(c.genre) + " " + c.podcast,
                             &output));
        std::istringstream in(output);
        std::string title, artist, album, genre;
        double length = 0;
        uint32_t bitrate = 0, sampleRate = 0;
        int podcast = 0;
        std::getline(in, title);
        std::getline(in, artist);
        std::getline(in, album);
        std::getline(in, genre);
        ASSERT_TRUE(in >> length >> bitrate >> sampleRate >> podcast) << output;

        const auto song = AnalysePath(path);
        EXPECT_EQ(song->GetFormat(), c.format);
        EXPECT_EQ(song->GetTitle(), title);
        EXPECT_EQ(song->GetArtist(), artist);
        EXPECT_EQ(song->GetAlbum(), album);
        EXPECT_EQ(song->GetGenre(), genre);
        EXPECT_FALSE(genre.empty());
        EXPECT_EQ(song->IsPodcast(), podcast);
        EXPECT_LE(std::abs(static_cast<double>(song->GetDuration()) - length), 1.0) << length;
        EXPECT_EQ(song->GetSampleRate(), sampleRate);
        EXPECT_NEAR(song->GetBitrate() * 1000.0, bitrate, bitrate * 0.05);
        const uint32_t facts = SIF_TITLE | SIF_ARTIST | SIF_ALBUM | SIF_GENRE | SIF_BITRATE | SIF_SAMPLERATE | SIF_DURATION;
        EXPECT_EQ(song->GetFlags(), facts);
    }
}

} // namespace

// Album artist, compilation mark and readings as mutagen writes them: in
// ID3v2.3 (the reading frames as in 2.4, as iTunes writes them too), ID3v2.4
// and MP4.
constexpr const char* kTagAlbumArtist = R"(
import sys
path, kind = sys.argv[1:3]
texts = {"album artist": "Various Artists", "title sort": "なつのかじつ", "artist sort": "うただひかる",
         "album sort": "ふぁーすとらぶ", "album artist sort": "ゔぁりあす"}
if kind == "mp4":
    from mutagen.mp4 import MP4
    m = MP4(path)
    m["\xa9nam"] = ["真夏の果実"]
    m["\xa9ART"] = ["宇多田ヒカル"]
    for key, name in (("aART", "album artist"), ("sonm", "title sort"), ("soar", "artist sort"),
                      ("soal", "album sort"), ("soaa", "album artist sort")):
        m[key] = [texts[name]]
    m["cpil"] = True
    m.save()
    print(sorted(k for k in MP4(path).tags.keys() if k in ("aART", "sonm", "soar", "soal", "soaa", "cpil")))
else:
    from mutagen.id3 import ID3, TIT2, TPE1, TPE2, TSOT, TSOP, TSOA, TSO2, TCMP
    tags = ID3()
    encoding = 1 if kind == "2.3" else 3
    tags.add(TIT2(encoding=encoding, text=["真夏の果実"]))
    tags.add(TPE1(encoding=encoding, text=["宇多田ヒカル"]))
    tags.add(TPE2(encoding=encoding, text=[texts["album artist"]]))
    tags.add(TSOT(encoding=encoding, text=[texts["title sort"]]))
    tags.add(TSOP(encoding=encoding, text=[texts["artist sort"]]))
    tags.add(TSOA(encoding=encoding, text=[texts["album sort"]]))
    tags.add(TSO2(encoding=encoding, text=[texts["album artist sort"]]))
    tags.add(TCMP(encoding=encoding, text=["1"]))
    tags.save(path, v2_version=int(kind[2]))
    print(sorted(ID3(path, translate=False).keys()))
)";

TEST_F(RealTools, AlbumArtistCompilationAndReadingsFromMutagen)
{
    ASSERT_TRUE(HaveLame());
    ASSERT_TRUE(HaveFfmpeg());
    ASSERT_TRUE(HaveMutagen());
    const struct {
        const char* kind;
        const char* frames; // what reached the file, as mutagen lists it
    } cases[] = {
        {"2.3", "['TCMP', 'TIT2', 'TPE1', 'TPE2', 'TSO2', 'TSOA', 'TSOP', 'TSOT']"},
        {"2.4", "['TCMP', 'TIT2', 'TPE1', 'TPE2', 'TSO2', 'TSOA', 'TSOP', 'TSOT']"},
        {"mp4", "['aART', 'cpil', 'soaa', 'soal', 'soar', 'sonm']"},
    };
    const std::string tone = m_dir.Write("tone.raw", TonePcm(44100, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string path;
        if (std::string_view(c.kind) == "mp4") {
            path = m_dir.Path() + "/readings.m4a";
            ASSERT_TRUE(RunShell("ffmpeg -nostdin -loglevel error -y -f s16le -ar 44100 -ac 2 -i " + Quote(tone)
                                 + " -c:a aac -b:a 64k " + Quote(path)));
        } else {
            ASSERT_TRUE(PlainSong(std::string("readings") + c.kind + ".mp3", path));
        }
        std::string written;
        ASSERT_TRUE(RunShell("LC_ALL=C.UTF-8 " + std::string(kPython) + " -c " + Quote(kTagAlbumArtist) + " "
                                 + Quote(path) + " " + c.kind,
                             &written));
        ASSERT_EQ(written, std::string(c.frames) + "\n");

        const auto song = AnalysePath(path);
        EXPECT_EQ(song->GetTitle(), "真夏の果実");
        EXPECT_EQ(song->GetArtist(), "宇多田ヒカル");
        EXPECT_EQ(song->GetAlbumArtist(), "Various Artists");
        EXPECT_TRUE(song->IsCompilation());
        EXPECT_EQ(song->GetTitleSort(), "なつのかじつ");
        EXPECT_EQ(song->GetArtistSort(), "うただひかる");
        EXPECT_EQ(song->GetAlbumSort(), "ふぁーすとらぶ");
        EXPECT_EQ(song->GetAlbumArtistSort(), "ゔぁりあす");
    }
}
