#!/usr/bin/env bash
# Scale benchmark of the maintenance history: time and peak memory of a run
# of RPTHMP over the whole history with its location block and its three
# lists, to "Archivo" and to "MetaFile", on demo databases of growing size.
#   bench/run-rpthmp.sh BUILD_DIR [SCALES...]
#   DESTS="Archivo MetaFile" by default; ROUNDS=3 by default.
# Each item issues its own statements (levels, crews and their members,
# materials, instructions), so the time per item printed is what to watch.
set -euo pipefail
bin=$(cd "${1:-build}/bin" && pwd)
shift || true
sizes=("${@:-20000 200000}")
rounds=${ROUNDS:-3}
dests=(${DESTS:-Archivo MetaFile})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
printf '%-8s %-9s %8s %10s %12s %10s\n' scale run items seconds peak_kib us_item
for n in ${sizes[@]}; do
  "$bin/vartu" demo-db "$work/b$n.sqlite" --scale "$n" >/dev/null
  for dest in "${dests[@]}"; do
    best="" peak=0 items=0
    for ((r = 1; r <= rounds; r++)); do
      find "$work" -maxdepth 1 -name "out*" -delete
      /usr/bin/time -f '%e %M' -o "$work/time" "$bin/vartu" run RPTHMP --db "$work/b$n.sqlite" \
        --set GLO:FECHA_D=1900-01-01 --set GLO:FECHA_H=2999-12-31 --set GLO:INST=1 --set GLO:CUA=1 \
        --set GLO:MAT=1 --dest "$dest" --tmpfile "$work/out" --preview close >/dev/null 2>&1
      read -r secs kib <"$work/time"
      if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
      [ "$kib" -gt "$peak" ] && peak=$kib
      [ -f "$work/out.syt" ] && items=$(wc -l <"$work/out.syt")
    done
    # The page bundle writes no export file: count its items from the last
    # "Archivo" run of this size.
    [ "$dest" = Archivo ] && last=$items
    items=${last:-$items}
    printf '%-8s %-9s %8s %10s %12s %10s\n' "$n" "$dest" "$items" "$best" "$peak" \
      "$(awk -v s="$best" -v i="$items" 'BEGIN { printf "%.0f", (i > 0 ? s * 1e6 / i : 0) }')"
  done
  unset last
  rm -f "$work/b$n.sqlite"*
done
