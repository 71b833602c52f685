#!/usr/bin/env bash
# Scale benchmark of the readings by date: time and peak memory of a run of
# RPTUOMFECH to "Archivo" and to "MetaFile" over a demo database of N
# readings, beside the floor of `sqlite3 -csv` running the same joined and
# ordered query in the same run.
#   bench/run-rptuomfech.sh BUILD_DIR [READINGS...]   (DESTS="Archivo MetaFile" by default)
set -euo pipefail
bin=$(cd "${1:-build}/bin" && pwd)
shift || true
sizes=("${@:-10000 1000000}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
# What the view reads: readings left-joined to their unit and equipment, in
# the window's order with the primary key breaking ties.
query='SELECT U.*, P.*, M.* FROM UOM AS U LEFT JOIN UOP AS P ON P.UO = U.UO
  LEFT JOIN MAQ AS M ON M.NRO_MAQUINA = U.NRO_MAQUINA
  WHERE U.F_REPORTE BETWEEN 0 AND 99999999
  ORDER BY U.F_REPORTE, U.NRO_MAQUINA, U.UO;'
printf '%-9s %-9s %10s %12s %8s\n' readings run seconds peak_kib ratio
for n in ${sizes[@]}; do
  "$bin/vartu" demo-db "$work/b$n.sqlite" --scale "$n" >/dev/null
  /usr/bin/time -f '%e %M' -o "$work/time" sqlite3 -csv "$work/b$n.sqlite" "$query" >"$work/floor.csv"
  read -r floor kib <"$work/time"
  printf '%-9s %-9s %10s %12s %8s\n' "$n" sqlite3 "$floor" "$kib" 1.00
  for dest in ${DESTS:-Archivo MetaFile}; do
    rm -f "$work"/out*
    /usr/bin/time -f '%e %M' -o "$work/time" "$bin/vartu" run RPTUOMFECH --db "$work/b$n.sqlite" \
      --set GLO:FECHA_D=1900-01-01 --set GLO:FECHA_H=2999-12-31 --set GLO:ORDEN=UOM:F_REPORTE,UOM:NRO_MAQUINA \
      --dest "$dest" --tmpfile "$work/out" --preview close >/dev/null 2>&1
    read -r secs kib <"$work/time"
    printf '%-9s %-9s %10s %12s %8s\n' "$n" "$dest" "$secs" "$kib" "$(awk -v a="$secs" -v b="$floor" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  done
  [ "$(wc -l <"$work/floor.csv")" -gt 0 ] || { echo "la consulta no dio filas" >&2; exit 1; }
  rm -f "$work/b$n.sqlite"*
done
