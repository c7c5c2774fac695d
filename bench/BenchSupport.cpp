/*
 * Turns benchmark runs into closing figures and prepares the files they work on. Rates gather in
 * one map while the benchmarks run, so medians and ratios are asked for only after
 * RunSpecifiedBenchmarks returns. The padding, folder, cache and timing helpers keep no state
 * between calls.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// xorshift64: cheap, and never runs of zeros.
class Noise {
public:
    // Setting the lowest bit keeps the state non-zero, even for seed 0; xorshift would never leave
    // zero.
    explicit Noise(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL | 1) {}

    void Fill(char* data, size_t size)
    {
        for (size_t at = 0; at < size; at += sizeof m_state) {
            m_state ^= m_state << 13;
            m_state ^= m_state >> 7;
            m_state ^= m_state << 17;
            // The last step may be partial: a size of 20 is written as 8, 8 and 4 bytes.
            std::memcpy(data + at, &m_state, std::min(sizeof m_state, size - at));
        }
    }

private:
    uint64_t m_state;
};

} // namespace

// The library picks colour by terminal only for the reporter it makes itself.
RateReporter::RateReporter(std::string counter)
    : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), m_counter(std::move(counter))
{
}

void RateReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        const auto rate = run.counters.find(m_counter);
        // Aggregates and failed runs are left out. The key is the bare function name, so repeated
        // registrations of one benchmark share a list.
        if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end())
            m_rates[run.run_name.function_name].push_back(rate->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> RateReporter::Rate(const std::string& name) const
{
    const auto found = m_rates.find(name);
    if (found == m_rates.end())
        return std::nullopt;
    // A copy, because nth_element reorders it. With an even count the upper middle value wins: of
    // two rates, the higher.
    std::vector<double> rates = found->second;
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    return rates[rates.size() / 2];
}

std::optional<double> RateReporter::Ratio(const std::string& name, const std::string& floor) const
{
    const std::optional<double> rate = Rate(name);
    const std::optional<double> floorRate = Rate(floor);
    if (!rate || !floorRate)
        return std::nullopt;
    return *rate / *floorRate;
}

std::filesystem::path BenchRoot(std::optional<TempDir>& temp)
{
    if (const char* dir = std::getenv("MERROWBY_BENCH_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    // The path is valid only while the caller keeps temp alive.
    return temp.emplace().Path();
}

mp3::Bytes PadWithNoise(mp3::Bytes tagged, size_t size, uint64_t seed)
{
    const mp3::Bytes header = mp3::FrameHeader();
    const size_t frameLength = mp3::FrameLength();
    // Whole frames only, rounded down; input already at or over size gets none, and the test stops
    // the unsigned subtraction wrapping.
    const size_t frames = size > tagged.size() ? (size - tagged.size()) / frameLength : 0;
    size_t at = tagged.size();
    tagged.resize(at + frames * frameLength);
    Noise noise(seed);
    for (size_t frame = 0; frame < frames; ++frame, at += frameLength) {
        tagged.replace(at, header.size(), header);
        noise.Fill(tagged.data() + at + header.size(), frameLength - header.size());
    }
    return tagged;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void DropFromPageCache(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened is skipped, such as a database absent for that run. Dirty
        // pages survive DONTNEED, hence the sync first.
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}
