#!/usr/bin/env bash
# Builds the Debian package build-package/merrowby_VERSION_ARCH.deb (a
# Release build of the window and merrowby-cli with their menu entry, icons,
# man pages and completion). Install it with
#   apt install ./build-package/merrowby_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

build="$root/build-package"
# Debian's hardening: checked buffer functions, stack protector, a read-only GOT.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERROWBY_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" >/dev/null
# Only what the package holds; the tests are not needed for it.
cmake --build "$build" --target merrowby merrowby-cli merrowby_data
rm -f "$build"/merrowby_*.deb
(cd "$build" && cpack >/dev/null)
ls "$build"/merrowby_*.deb
