#!/usr/bin/env bash
# Scale benchmark of the fuel table listing: time and peak memory of a run
# to "Archivo" and to "MetaFile" for several sizes of the fuel table.
#   bench/run-rpttco.sh BUILD_DIR [ROWS...]      (DESTS="Archivo MetaFile" by default)
set -euo pipefail
bin=$(cd "${1:-build}/bin" && pwd)
shift || true
sizes=("${@:-10000 100000 1000000}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
printf '%-9s %-9s %10s %12s\n' rows dest seconds peak_kib
for n in ${sizes[@]}; do
  "$bin/bench_make_db" "$work/b$n.sqlite" TCO "$n"
  for dest in ${DESTS:-Archivo MetaFile}; do
    rm -f "$work"/out*
    /usr/bin/time -f '%e %M' -o "$work/time" "$bin/vartu" run RPTTCO --db "$work/b$n.sqlite" \
      --dest "$dest" --tmpfile "$work/out" >/dev/null 2>&1
    read -r secs kib <"$work/time"
    printf '%-9s %-9s %10s %12s\n' "$n" "$dest" "$secs" "$kib"
  done
  rm -f "$work/b$n.sqlite"*
done
