#!/usr/bin/env bash
# Builds everything and runs every test twice: a normal build (followed by
# the checks of the Debian package and its install), then one with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails;
# then the core tests (all but the window's) a third time under
# ThreadSanitizer, where any report fails too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

run_suite() {
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)"
}

echo "== Tests"
run_suite "$root/build"

echo "== The Debian package and what it installs"
"$root/scripts/check_install.sh"

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite "$root/build-asan" -DMERROWBY_SANITIZE=ON -DMERROWBY_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug

echo "== Core tests under ThreadSanitizer"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
run_suite "$root/build-tsan" -DMERROWBY_THREAD_SANITIZER=ON -DMERROWBY_WINDOW=OFF -DMERROWBY_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== All tests passed"
