// libFuzzer entry point: every input becomes the content of one file, which a
// fresh song record analyses twice, named as an MP3 file (ID3 tags and MPEG
// frames) and as an MP4 file (atoms); then all its display texts are worked out.

#include "songs/CSongInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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

void AnalyseAndReadBack(const std::string& path)
{
    CSongInfo song;
    song.SetFilePath(path);
    song.Analyse();

    // Read every result so that a wrong value in any field (uninitialised,
    // out-of-range) reaches the sanitizers, not just the parsing code.
    size_t sink = song.GetFlags() + song.GetFileSize() + song.GetBitrate() + song.GetSampleRate()
        + song.GetDuration() + static_cast<uint32_t>(song.IsPodcast()) + song.GetStreamOffset()
        + song.GetFrameCount() + static_cast<size_t>(song.GetFormat());
    sink += song.GetTitle().size() + song.GetArtist().size() + song.GetAlbum().size() + song.GetGenre().size();
    sink += song.GetBitrateText().size() + song.GetSampleRateText().size() + song.GetDurationText().size();
    // A second request takes the kept text, a separate code path.
    sink += song.GetBitrateText().size() + song.GetSampleRateText().size() + song.GetDurationText().size();
    sink += song.GetDisplayFileName().size() + song.GetFileName().size() + song.GetFileTitle().size();
    sink += static_cast<size_t>(song.GetMark(MARK_SELECTED));
    // Keeps the calls from being optimised away.
    volatile size_t keep = sink;
    (void)keep;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_fd < 0)
        CreateInputFile();
    WriteInput(data, size);

    for (const std::string& path : {g_path, g_mp4Path})
        AnalyseAndReadBack(path);
    return 0;
}
