#pragma once

#include "Mp3Builder.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Console output as usual, plus the median of one rate counter per benchmark
// for the closing comparisons.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // counter: "items_per_second" or "bytes_per_second".
    explicit RateReporter(std::string counter);

    void ReportRuns(const std::vector<Run>& runs) override;
    // Median over the runs of that name; nullopt when it did not run.
    std::optional<double> Rate(const std::string& name) const;
    // Rate(name) over Rate(floor); nullopt unless both ran.
    std::optional<double> Ratio(const std::string& name, const std::string& floor) const;

private:
    std::string m_counter;
    std::map<std::string, std::vector<double>> m_rates;
};

// Where generated files go: the folder named by MERROWBY_BENCH_DIR, which is
// kept, else a fresh temporary folder held by temp and removed with it.
std::filesystem::path BenchRoot(std::optional<TempDir>& temp);

// tagged (a tag, or a whole small song) followed by 128 kbit/s frames of
// noise up to about size bytes. Noise, so that no file system can shorten a
// copy by finding zeros or compressing; seed makes each song's its own.
mp3::Bytes PadWithNoise(mp3::Bytes tagged, size_t size, uint64_t seed);

// Out of the page cache, after what is pending is written back: the next
// read of each file goes to the disk.
void DropFromPageCache(const std::vector<std::string>& files);

// Wall-clock seconds since start, for manual timing.
double SecondsSince(std::chrono::steady_clock::time_point start);
