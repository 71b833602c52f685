#!/usr/bin/env bash
# Makes the Debian packages of a build, vartu_VERSION_ARCH.deb and
# vartu-dev_VERSION_ARCH.deb (the host SDK), in BUILD/package.
#   bash scripts/package.sh [BUILD]      (default build; configured and built first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"${JOBS:-$(nproc)}" >/dev/null
(cd "$build" && cpack -G DEB -B "$PWD/package" >/dev/null)
ls "$build"/package/*.deb
