#!/usr/bin/env bash
# Throughput of subscription workers on PostgreSQL: RUNS runs of the fuel
# table listing (to "MetaFile") due at once, taken by 1, 2, 4 and 8
# `vartu run-due` processes sharing the queue. Prints the wall time, runs a
# minute and the ratio to one worker, and checks that every run was done once.
#   bench/run-workers.sh BUILD_DIR [RUNS] [WORKERS...]     (default 500; 1 2 4 8)
# Uses the server of VARTU_TEST_PG when set, else starts a throwaway one on
# loopback (scripts/pg-test-server.sh) and stops it at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-build}/bin" && pwd)
runs=${2:-500}
shift 2 || shift $# || true
counts=("${@:-1 2 4 8}")
read -r -a counts <<<"${counts[*]}"
source "$root/bench/pg-server.sh"
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600 TMPDIR=$work
psql_() { psql -X -q -t -A -d "$uri" -c "$1"; }
"$bin/vartu" demo-db "$uri" >/dev/null
"$bin/vartu" subscribe remove lote --db "$uri" >/dev/null 2>&1 || true
"$bin/vartu" subscribe add lote RPTTCO --schedule "diaria 07:00" --zone UTC --dest MetaFile --db "$uri" >/dev/null
printf '%-8s %10s %12s %8s\n' workers seconds runs_a_min ratio
one=""
for n in "${counts[@]}"; do
  psql_ "DELETE FROM sus_salida; DELETE FROM sus_cola;
         INSERT INTO sus_cola (suscripcion, vence, mensaje)
         SELECT 'lote', 4000000000 + g * 86400, '<' || g || '@bench>' FROM generate_series(1, $runs) g;"
  start=$(date +%s.%N)
  for ((i = 0; i < n; i++)); do
    "$bin/vartu" run-due --db "$uri" --now 2000-01-01T00:00:00Z >"$work/w$i.log" 2>&1 &
  done
  wait
  end=$(date +%s.%N)
  done_=$(psql_ "SELECT COUNT(*) FROM sus_cola WHERE estado = 'hecha' AND intentos = 1")
  [ "$done_" = "$runs" ] || echo "only $done_ of $runs runs done once" >&2
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  [ -n "$one" ] || one=$secs
  awk -v n="$n" -v s="$secs" -v r="$runs" -v o="$one" \
    'BEGIN { printf "%-8s %10.2f %12.0f %7.2fx\n", n, s, r * 60 / s, o / s }'
done
