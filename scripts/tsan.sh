#!/usr/bin/env bash
# The runtime's tests under ThreadSanitizer, each test in a process of its
# own: builds a copy of the tree with -fsanitize=thread (build-tsan) and
# runs every test the filter names, failing if any reports a race.
#   bash scripts/tsan.sh ['PageFiles.*']      (JOBS=6 build jobs)
#
# One process a test, because a test that starts a program (QProcess, as
# the wmf2svg checks do) starts it with clone(CLONE_VM | CLONE_VFORK): the
# child runs in the parent's memory until it executes the program, through
# ThreadSanitizer's own bookkeeping of the calling thread, which that
# bookkeeping cannot follow. Afterwards the locks that thread takes are no
# longer recorded, and every hand-off under a mutex between it and another
# thread is reported as a race (the print file's page pipeline showed 6 to
# 9 such reports when the page tests ran in one process, none when each
# ran alone). Uninstrumented libraries are suppressed in scripts/tsan.supp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-tsan
filter=${1:-PageFiles.*}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARTU_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target test_runtime >/dev/null
export QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp halt_on_error=0"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
for t in $("$build/bin/test_runtime" --gtest_list_tests --gtest_filter="$filter" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'); do
  if ! "$build/bin/test_runtime" --gtest_filter="$t" >"$log" 2>&1 || grep -q "WARNING: ThreadSanitizer" "$log"; then
    echo "== $t"
    grep -A30 "WARNING: ThreadSanitizer\|FAILED" "$log" | head -60
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "ThreadSanitizer: sin carreras en $filter"
exit "$failed"
