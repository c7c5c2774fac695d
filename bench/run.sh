#!/usr/bin/env bash
# Builds the benchmarks in Release mode under build-bench/ and runs them;
# arguments go to the benchmark (e.g. --benchmark_repetitions=5).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"

dpkg -s libbenchmark-dev >/dev/null 2>&1 || apt-get install -y --no-install-recommends libbenchmark-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERROWBY_BENCHMARKS=ON
cmake --build "$build" --target analyse_bench
exec "$build/bench/analyse_bench" "$@"
