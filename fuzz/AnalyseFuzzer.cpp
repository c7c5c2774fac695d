// libFuzzer entry point: every input becomes the content of one file. Both
// readers (ReadMp3: ID3 tags and MPEG frames; ReadMp4: atoms) read it from
// one open file, and their records must keep the record's contract (also
// once texts left to the collection are decided either way); then a
// fresh song record analyses it twice, named as an MP3 and as an MP4 file,
// must hold what that reader gave, and works out all its display texts.
// Its audio payload is found too: ranges in order inside the file, found
// from a bounded number of reads inside it, whose checksum is the same fed
// in pieces and taken with the whole file's in one read of the open file.

#include "platform/AudioPayload.h"
#include "platform/Checksum.h"
#include "platform/TextCodec.h"
#include "songs/CSongInfo.h"
#include "songs/LegacyTexts.h"
#include "songs/Mp3Reader.h"
#include "songs/Mp4Reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One file per process, reused for every input: creating a file per call
// would make the file system the bottleneck.
std::string g_path;
// A second name of the same file, so both readers see every input.
std::string g_mp4Path;
int g_fd = -1;

void RemoveInputFile()
{
    if (g_fd >= 0) {
        close(g_fd);
        unlink(g_path.c_str());
        unlink(g_mp4Path.c_str());
    }
}

void CreateInputFile()
{
    const char* dir = std::getenv("TMPDIR");
    // The ".mp3" suffix makes GetDisplayFileName take its stripping branch.
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/merrowby-fuzz-XXXXXX.mp3";
    g_fd = mkstemps(name.data(), 4);
    if (g_fd < 0) {
        std::perror("merrowby fuzzer: mkstemps");
        std::abort();
    }
    g_path = name;
    g_mp4Path = name.substr(0, name.size() - 4) + ".m4a";
    if (link(g_path.c_str(), g_mp4Path.c_str()) != 0) {
        std::perror("merrowby fuzzer: link");
        std::abort();
    }
    std::atexit(RemoveInputFile);
}

void WriteInput(const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(g_fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::perror("merrowby fuzzer: pwrite");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    if (ftruncate(g_fd, static_cast<off_t>(size)) != 0) {
        std::perror("merrowby fuzzer: ftruncate");
        std::abort();
    }
}

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "merrowby fuzzer: %s\n", what);
    std::abort();
}

// A text or number is known by its flag, or it is empty or 0.
void CheckContract(const SongFacts& facts, size_t size)
{
    const struct {
        uint32_t flag;
        const std::string& text;
    } texts[] = {{SIF_TITLE, facts.title}, {SIF_ARTIST, facts.artist}, {SIF_ALBUM, facts.album}, {SIF_GENRE, facts.genre}};
    for (const auto& t : texts) {
        if (!(facts.flags & t.flag) && !t.text.empty())
            Broken("a text without its flag");
        if (t.text.size() > kMaxTagTextBytes || !IsValidUtf8(t.text))
            Broken("a text too long or not UTF-8");
    }
    if ((!(facts.flags & SIF_DURATION) && facts.duration != 0) || (!(facts.flags & SIF_BITRATE) && facts.bitrate != 0)
        || (!(facts.flags & SIF_SAMPLERATE) && facts.sampleRate != 0))
        Broken("a number without its flag");
    if (facts.fileSize != size)
        Broken("a wrong file size");
}

void AnalyseAndReadBack(const std::string& path, const SongFacts& facts)
{
    CSongInfo song;
    song.SetFilePath(path);
    const int32_t result = song.Analyse();
    if (result != (facts.audio ? 1 : 0) || song.GetFlags() != facts.flags || song.GetTitle() != facts.title
        || song.GetArtist() != facts.artist || song.GetAlbum() != facts.album || song.GetGenre() != facts.genre
        || song.GetDuration() != facts.duration || song.GetBitrate() != facts.bitrate
        || song.GetSampleRate() != facts.sampleRate || song.GetTrack() != facts.track || song.GetDisc() != facts.disc
        || song.GetYear() != facts.year || (song.IsPodcast() != 0) != facts.podcast || song.GetFormat() != facts.format
        || song.IsAppleDouble() != facts.appleDouble || song.GetFileSize() != facts.fileSize
        || song.GetStreamOffset() != facts.streamOffset || song.GetFrameCount() != facts.frameCount
        || song.GetClearCp932Texts() != facts.clearCp932Texts || song.GetClearLatin1Texts() != facts.clearLatin1Texts)
        Broken("the song record differs from its reader's facts");

    // The display texts, worked out and then kept, a separate code path.
    size_t sink = song.GetBitrateText().size() + song.GetSampleRateText().size() + song.GetDurationText().size();
    sink += song.GetBitrateText().size() + song.GetSampleRateText().size() + song.GetDurationText().size();
    sink += song.GetDisplayFileName().size() + song.GetFileName().size() + song.GetFileTitle().size();
    sink += static_cast<size_t>(song.GetMark(MARK_SELECTED));
    // Keeps the calls from being optimised away.
    volatile size_t keep = sink;
    (void)keep;
}

// The payload's walk stops at some thousands of atoms: a read for each, and
// a few for the tags at either end.
constexpr int kMaxPayloadReads = 4200;

void CheckPayload(const uint8_t* data, size_t size)
{
    int reads = 0;
    const std::optional<std::vector<ByteRange>> ranges =
        FindAudioPayload(size, [&](uint64_t at, char* into, size_t count) -> long {
            if (at > size || count > size - at)
                Broken("a payload read outside the file");
            ++reads;
            std::memcpy(into, data + at, count);
            return static_cast<long>(count);
        });
    if (reads > kMaxPayloadReads)
        Broken("too many reads to find the payload");
    const bool mp4 = size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0;
    if (!mp4 && (!ranges || ranges->size() != 1))
        Broken("an MP3 file's payload is not one range");

    Checksum direct;
    uint64_t last = 0;
    for (const ByteRange& range : ranges.value_or(std::vector<ByteRange>{})) {
        if (range.begin < last || range.end < range.begin || range.end > size)
            Broken("payload ranges out of order or outside the file");
        direct.Add(data + range.begin, static_cast<size_t>(range.end - range.begin));
        last = range.end;
    }
    if (ranges) {
        // Pieces of a size the input picks, down to single bytes.
        PayloadSum sum(*ranges);
        const size_t piece = 1 + (size > 0 ? data[size / 2] : 0);
        for (size_t at = 0; at < size; at += piece)
            sum.Add(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
        if (sum.Value() != direct.Value())
            Broken("the payload sum differs from its ranges' bytes");
    }

    uint64_t whole = 0;
    std::optional<uint64_t> audio;
    if (PayloadSum::OfFile(g_fd, size, whole, audio) != 0)
        Broken("cannot read the input file");
    Checksum all;
    all.Add(data, size);
    if (whole != all.Value() || audio != (ranges ? std::optional<uint64_t>(direct.Value()) : std::nullopt))
        Broken("one read of the file gives other sums");
}

} // namespace

// Texts a collection decides later keep the contract whichever way it leans.
void SettleBothWays(const SongFacts& facts, size_t size)
{
    for (const LegacyCodePage lean : {LegacyCodePage::Cp932, LegacyCodePage::Latin1}) {
        SongFacts settled = facts;
        SettleUndecidedTexts(settled, lean);
        if (!settled.undecided.empty())
            Broken("undecided texts left after settling");
        CheckContract(settled, size);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_fd < 0)
        CreateInputFile();
    WriteInput(data, size);
    CheckPayload(data, size);

    CFile file;
    file.SetFilePath(g_path);
    if (!file.Open())
        Broken("cannot open the input file");
    // One open file for both readers: each reads from the start.
    const SongFacts mp3 = ReadMp3(file);
    const SongFacts mp4 = ReadMp4(file);
    file.Close();
    CheckContract(mp3, size);
    CheckContract(mp4, size);
    SettleBothWays(mp3, size);

    AnalyseAndReadBack(g_path, mp3);
    AnalyseAndReadBack(g_mp4Path, mp4);
    return 0;
}
