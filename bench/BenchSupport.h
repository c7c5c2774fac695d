#pragma once

#include "TempDir.h"

#include <benchmark/benchmark.h>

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
