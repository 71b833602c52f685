#!/usr/bin/env bash
# Fuzzes the filter, order and statement parsers, the page-file reader and
# the print file made from a page file (pdf) with libFuzzer, each for a
# bounded time, under ASan and UBSan; "dialects" runs each filter the
# parser takes on SQLite and on a throwaway PostgreSQL server (VARTU_FUZZ_PG
# names another database to use instead).
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]   (default 60 s; filter order statement page pdf dialects)
# Each target starts from its kept corpus, fuzz/corpus/TARGET/, which is
# then replaced by the smallest set of inputs that keeps everything reached. A crash
# leaves its input in build-fuzz/crashes/TARGET/ and the script fails.
# Opt-in only: neither CI nor scripts/test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(filter order statement page pdf dialects)

# clang and its libFuzzer runtime are this script's own needs, not the build's.
bash scripts/install-deps.sh clang libclang-rt-dev

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARTU_FUZZ=ON -DVARTU_TESTS=OFF -DVARTU_BENCH=OFF >/dev/null
cmake --build build-fuzz -j6 --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
if [[ " ${targets[*]} " == *" dialects "* && -z "${VARTU_FUZZ_PG:-}" ]]; then
  pgdir=$(mktemp -d)
  trap 'bash scripts/pg-test-server.sh stop "$pgdir"' EXIT
  eval "$(bash scripts/pg-test-server.sh start "$pgdir")"
  psql "$VARTU_TEST_PG" -qc "CREATE DATABASE vartu_fuzz ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"
  export VARTU_FUZZ_PG=${VARTU_TEST_PG%/postgres}/vartu_fuzz
fi
# A deep but legal nesting must not overflow; leaks are not what is sought here.
export ASAN_OPTIONS=detect_leaks=0:${ASAN_OPTIONS:-}
status=0
for t in "${targets[@]}"; do
  corpus=fuzz/corpus/$t
  work=$(mktemp -d)
  crashes=build-fuzz/crashes/$t
  mkdir -p "$corpus" "$crashes"
  echo "== fuzz_$t: $seconds s"
  if ! build-fuzz/bin/fuzz_$t "$work" "$corpus" -max_total_time="$seconds" -max_len=12000 \
      -artifact_prefix="$crashes/" -print_final_stats=1 2>build-fuzz/fuzz_$t.log; then
    status=1
    tail -40 build-fuzz/fuzz_$t.log
  fi
  grep -E "^stat::(number_of_executed_units|new_units_added)" build-fuzz/fuzz_$t.log || true
  # The smallest set of inputs that reaches every edge reached replaces the
  # corpus (hit counts aside, which would keep it several times larger).
  kept=$(mktemp -d)
  if build-fuzz/bin/fuzz_$t -merge=1 -use_counters=0 "$kept" "$corpus" "$work" >/dev/null 2>&1; then
    rm -rf "$corpus" && mkdir -p "$corpus" && cp "$kept"/* "$corpus"/
  else
    status=1
  fi
  rm -rf "$work" "$kept"
done
exit $status
