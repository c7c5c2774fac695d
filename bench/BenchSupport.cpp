#include "BenchSupport.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

// The library picks colour by terminal only for the reporter it makes itself.
RateReporter::RateReporter(std::string counter)
    : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), m_counter(std::move(counter))
{
}

void RateReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        const auto rate = run.counters.find(m_counter);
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
    return temp.emplace().Path();
}
