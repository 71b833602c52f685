#!/usr/bin/env bash
# The whole suite under a sanitizer, in a build folder of its own, with a
# throwaway PostgreSQL on loopback:
#   bash scripts/sanitize.sh asan [ctest args]   AddressSanitizer with
#        UndefinedBehaviorSanitizer and LeakSanitizer (build-asan)
#   bash scripts/sanitize.sh tsan [ctest args]   ThreadSanitizer (build-tsan)
# JOBS (default 6) sets the build's and ctest's parallelism.
#
# Every sanitized process of the run (the test programs and every `vartu`
# they start) writes its reports to a file of its own under
# BUILD/sanitizer-logs/; the run fails when a test fails or when any
# report was written, even by a child whose exit status no test looked at.
# Suppressions for the libraries that are not built with the sanitizer
# are in scripts/lsan.supp and scripts/tsan.supp, each entry explained.
set -euo pipefail
kind=${1:?asan|tsan}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ -f /work/tools/env.sh ] && source /work/tools/env.sh
case "$kind" in
  asan)
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ;;
  tsan)
    flags="-fsanitize=thread -fno-omit-frame-pointer" ;;
  *) echo "sanitize: asan o tsan, no «$kind»" >&2; exit 2 ;;
esac
build=$root/build-$kind
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARTU_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j"${JOBS:-6}"

logs=$build/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
# The fault tests preload a small library of their own ahead of the
# program's: ASan must not insist on coming first. GCC 12's runtime keeps
# a wrong record of the thread-local block of a library loaded at run time
# (libjpeg, under Qt's image plugin: a range from 0x574 over 32 GB), and
# LeakSanitizer's check at exit then crashes ("Tracer caught signal 11")
# after the page tests; not following __tls_get_addr avoids it, and leaks
# are still found (glibc keeps those blocks on the heap, reached from the
# thread's own vector).
export ASAN_OPTIONS="log_path=$logs/asan:verify_asan_link_order=0:detect_leaks=1:intercept_tls_get_addr=0:detect_stack_use_after_return=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# Qt starts a program (QProcess: the on-screen tests' xprop) with
# clone(CLONE_VM | CLONE_VFORK), the child in the parent's memory until it
# executes the program: ThreadSanitizer takes the parent for a forked child
# and would kill it at its next thread (see scripts/tsan.sh).
export TSAN_OPTIONS="log_path=$logs/tsan:suppressions=$root/scripts/tsan.supp:halt_on_error=0:second_deadlock_stack=1:die_after_fork=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

if [ -z "${VARTU_TEST_PG:-}" ]; then
  pgdir=$(mktemp -d)
  trap 'bash scripts/pg-test-server.sh stop "$pgdir"' EXIT
  eval "$(bash scripts/pg-test-server.sh start "$pgdir")"
fi
rc=0
ctest --test-dir "$build" --output-on-failure --timeout 900 -j"${JOBS:-6}" "$@" || rc=$?
reports=$(find "$logs" -type f -size +0 | sort)
if [ -n "$reports" ]; then
  echo "sanitize: $(echo "$reports" | wc -l) informe(s) de $kind en $logs:"
  for f in $reports; do
    echo "== $f"
    head -60 "$f"
  done
  rc=1
fi
[ "$rc" = 0 ] && echo "sanitize: $kind sin informes, todas las pruebas pasan"
exit "$rc"
