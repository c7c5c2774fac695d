#!/usr/bin/env bash
# Builds the benchmarks in Release mode under build-bench/ and runs them all;
# arguments go to each benchmark (e.g. --benchmark_repetitions=5).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev xxhash

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERROWBY_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target analyse_bench tag_bench search_bench grouping_bench backup_bench rerun_bench verify_bench \
    only_bench window_bench library_bench
for bench in analyse_bench tag_bench search_bench grouping_bench backup_bench rerun_bench verify_bench only_bench \
    window_bench library_bench; do
    echo "== $bench"
    "$build/bench/$bench" "$@"
done
