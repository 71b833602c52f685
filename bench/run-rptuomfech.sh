#!/usr/bin/env bash
# Scale benchmark of the readings by date: time and peak memory of a run of
# RPTUOMFECH to "Archivo" and to "MetaFile" over a demo database of N
# readings, beside the floor of `sqlite3 -csv` running the same joined and
# ordered query in the same run.
#   bench/run-rptuomfech.sh BUILD_DIR [READINGS...]
#   DESTS="Archivo MetaFile" by default; ROUNDS=3 by default.
# Each round runs the floor and every destination one after the other, so a
# busy spell of the machine touches them alike; the table gives each one's
# best wall time over the rounds, its largest peak memory, and the ratio of
# the best times.
set -euo pipefail
bin=$(cd "${1:-build}/bin" && pwd)
shift || true
sizes=("${@:-10000 1000000}")
rounds=${ROUNDS:-3}
dests=(${DESTS:-Archivo MetaFile})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
source "$(dirname "$0")/readings-floor.sh"
printf '%-9s %-9s %10s %12s %8s\n' readings run seconds peak_kib ratio
for n in ${sizes[@]}; do
  "$bin/vartu" demo-db "$work/b$n.sqlite" --scale "$n" >/dev/null
  for ((r = 1; r <= rounds; r++)); do
    /usr/bin/time -f '%e %M' -o "$work/time" sqlite3 -csv "$work/b$n.sqlite" "$query" >"$work/floor.csv"
    read -r secs kib <"$work/time"
    keep "$n sqlite3" "$secs" "$kib"
    [ "$(wc -l <"$work/floor.csv")" -gt 0 ] || { echo "la consulta no dio filas" >&2; exit 1; }
    for dest in "${dests[@]}"; do
      rm -f "$work"/out*
      /usr/bin/time -f '%e %M' -o "$work/time" "$bin/vartu" run RPTUOMFECH --db "$work/b$n.sqlite" \
        --set GLO:FECHA_D=1900-01-01 --set GLO:FECHA_H=2999-12-31 --set GLO:ORDEN=UOM:F_REPORTE,UOM:NRO_MAQUINA \
        --dest "$dest" --tmpfile "$work/out" --preview close >/dev/null 2>&1
      read -r secs kib <"$work/time"
      keep "$n $dest" "$secs" "$kib"
    done
  done
  floor=${best[$n sqlite3]}
  for run in sqlite3 "${dests[@]}"; do
    printf '%-9s %-9s %10s %12s %8s\n' "$n" "$run" "${best[$n $run]}" "${peak[$n $run]}" \
      "$(awk -v a="${best[$n $run]}" -v b="$floor" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  done
  rm -f "$work/b$n.sqlite"*
done
