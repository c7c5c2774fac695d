// The cost of big and lying ID3v2 tags, each beside its floor in one run:
//  - a 300 MB file of holes whose header claims a 256 MB tag and whose first
//    frame claims 2 GB (plain and unsynchronised), against one read of the
//    256 MB in 64 KiB pieces: the analysis reads the tag once at most;
//  - a song with a 10 MB cover picture, against the same song without: the
//    picture is passed over, not read.
#include "Mp3Builder.h"
#include "BenchSupport.h"
#include "TempDir.h"
#include "songs/CSongInfo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kTagSize = 0x0FFFFFFF;
constexpr off_t kFileSize = 300 * 1024 * 1024;

std::string WriteFile(const std::filesystem::path& path, const std::string& bytes, off_t size = 0)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    if (size > 0 && ::truncate(path.c_str(), size) != 0)
        throw std::runtime_error("cannot extend " + path.string());
    return path.string();
}

std::string LyingFile(const std::filesystem::path& root, const char* name, uint8_t flags)
{
    const mp3::Bytes frame = "TIT2" + mp3::BigEndian32(0x80000000) + std::string(2, '\0') + mp3::TextBody(0, "Lie");
    return WriteFile(root / name, mp3::TagHeader(3, kTagSize, flags) + frame, kFileSize);
}

void BM_Analyse(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        CSongInfo song;
        song.SetFilePath(path);
        song.Analyse();
        benchmark::DoNotOptimize(song.GetTitle());
    }
    state.SetItemsProcessed(state.iterations());
}

// One read of the tag's bytes, as plain as it gets.
void BM_ReadTagOnce(benchmark::State& state, const std::string& path)
{
    std::vector<char> piece(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        uint64_t done = 0;
        while (done < kTagSize) {
            const ssize_t got = ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(10 + done));
            if (got <= 0)
                break;
            done += static_cast<uint64_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(piece);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::optional<TempDir> temp;
    const std::filesystem::path root = BenchRoot(temp);
    const std::string plain = LyingFile(root, "lying.mp3", 0x00);
    const std::string unsynchronised = LyingFile(root, "lying-unsync.mp3", 0x80);
    const mp3::Bytes texts = mp3::Frame23("TIT2", mp3::TextBody(0, "Title")) + mp3::Frame23("TPE1", mp3::TextBody(0, "Artist"))
        + mp3::Frame23("TALB", mp3::TextBody(0, "Album"));
    const std::string bare = WriteFile(root / "bare.mp3", mp3::Tag(3, texts) + mp3::Frames(200));
    const std::string pictured = WriteFile(
        root / "pictured.mp3", mp3::Tag(3, mp3::Frame23("APIC", std::string(10 * 1024 * 1024, 'p')) + texts) + mp3::Frames(200));

    // Untimed: the first read of a file of holes fills the page cache, which
    // is not what is measured.
    for (const std::string& path : {plain, unsynchronised, bare, pictured}) {
        CSongInfo song;
        song.SetFilePath(path);
        song.Analyse();
    }

    benchmark::RegisterBenchmark("BM_LyingTag", BM_Analyse, plain)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LyingTagUnsynchronised", BM_Analyse, unsynchronised)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadTagOnce", BM_ReadTagOnce, plain)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Pictured", BM_Analyse, pictured)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Bare", BM_Analyse, bare)->Unit(benchmark::kMicrosecond);

    RateReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ratio = [&](const char* name, const char* floor) {
        if (const std::optional<double> r = reporter.Ratio(name, floor))
            std::printf("%s: %.2f of %s's rate\n", name, *r, floor);
    };
    ratio("BM_LyingTag", "BM_ReadTagOnce");
    ratio("BM_LyingTagUnsynchronised", "BM_ReadTagOnce");
    ratio("BM_Pictured", "BM_Bare");
    return 0;
}
