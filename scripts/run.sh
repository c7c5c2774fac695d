#!/usr/bin/env bash
# Builds Merrowby and starts the window. With arguments, runs merrowby-cli
# with them instead (e.g. ./scripts/run.sh scan --json /media/user/IPOD).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${FONT_PACKAGES[@]}"

cmake -S "$root" -B "$root/build" -G Ninja -DMERROWBY_BENCHMARKS=OFF >/dev/null
if [ $# -gt 0 ]; then
    cmake --build "$root/build" --target merrowby-cli
    exec "$root/build/merrowby-cli" "$@"
fi
cmake --build "$root/build" --target merrowby
exec "$root/build/merrowby"
