#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARTU_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
# The PostgreSQL variants run against a throwaway server on loopback,
# stopped however the run ends. VARTU_TEST_PG already set means one is given.
if [ -z "${VARTU_TEST_PG:-}" ]; then
  pgdir=$(mktemp -d)
  trap 'bash scripts/pg-test-server.sh stop "$pgdir"' EXIT
  eval "$(bash scripts/pg-test-server.sh start "$pgdir")"
fi
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
