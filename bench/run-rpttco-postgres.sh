#!/usr/bin/env bash
# The fuel table listing to "Archivo" on PostgreSQL beside the same run on
# SQLite, over the same rows: wall time, peak resident memory and the ratio.
#   bench/run-rpttco-postgres.sh BUILD_DIR [ROWS...]     (default 1000000)
# Uses the server of VARTU_TEST_PG when set, else starts a throwaway one on
# loopback (scripts/pg-test-server.sh) and stops it at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-build}/bin" && pwd)
shift || true
sizes=("${@:-1000000}")
source "$root/bench/pg-server.sh"
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
measure() {  # target → "seconds kib"
  rm -f "$work"/out*
  /usr/bin/time -f '%e %M' -o "$work/time" "$bin/vartu" run RPTTCO --db "$1" --dest Archivo \
    --tmpfile "$work/out" >/dev/null 2>&1
  cat "$work/time"
}
printf '%-9s %-10s %10s %12s\n' rows engine seconds peak_kib
for n in "${sizes[@]}"; do
  "$bin/bench_make_db" "$work/b.sqlite" TCO "$n"
  "$bin/bench_make_db" "$uri" TCO "$n"
  read -r s1 k1 <<<"$(measure "$work/b.sqlite")"
  cp "$work/out.syt" "$work/sqlite.syt"
  read -r s2 k2 <<<"$(measure "$uri")"
  cmp -s "$work/out.syt" "$work/sqlite.syt" || echo "export files differ" >&2
  printf '%-9s %-10s %10s %12s\n' "$n" sqlite "$s1" "$k1" "$n" postgresql "$s2" "$k2"
  awk -v a="$s1" -v b="$s2" 'BEGIN { printf "time ratio postgresql/sqlite: %.2f\n", b / a }'
  rm -f "$work/b.sqlite"*
done
