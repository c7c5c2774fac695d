#!/usr/bin/env bash
# Builds Merrowby and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S "$root" -B "$root/build" -G Ninja -DMERROWBY_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build" --target merrowby-cli
exec "$root/build/merrowby-cli" "${@:---help}"
