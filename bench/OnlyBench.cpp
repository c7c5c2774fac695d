// --only on a title as long as a tag may hold (64 KiB): the patterns of
// stars that sent the old backtracking matcher into hours, against the floor
// of one pass over the same text ("*b", no star to go back to).
#include "BenchSupport.h"
#include "cli/Wildcard.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

void BM_Match(benchmark::State& state, const std::string& pattern)
{
    const std::string title(64 * 1024, 'a');
    Wildcard wildcard;
    if (!wildcard.Parse(pattern).empty())
        state.SkipWithError("bad pattern");
    for (auto _ : state)
        benchmark::DoNotOptimize(wildcard.Matches(title));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("BM_Floor", BM_Match, std::string("*b"))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Stars", BM_Match, std::string("*a*a*a*a*b"))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Sets", BM_Match, std::string("*[a-c]*?*[!x]*[b]"))->Unit(benchmark::kMillisecond);

    RateReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const char* name : {"BM_Stars", "BM_Sets"})
        if (const auto floor = reporter.Rate("BM_Floor"), rate = reporter.Rate(name); floor && rate)
            std::printf("%s %.2f ms a title, floor %.2f ms, ratio %.2f\n", name, 1000 / *rate, 1000 / *floor,
                        *floor / *rate);
    return 0;
}
