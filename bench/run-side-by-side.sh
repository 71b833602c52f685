#!/usr/bin/env bash
# The readings by date on every output, side by side with the floor, in one
# run: builds a Release tree (or takes the one BIN names), makes the demo
# databases, and for each size prints seconds, processor seconds (user and
# system, /usr/bin/time), peak memory, pages, bytes a page and the ratios of
# time and of processor time to the floor's (`sqlite3 -csv` on the query the
# report's view sends), pinned to two cores and on every core (CPUS=3 for
# one core).
#   bench/run-side-by-side.sh [READINGS...]     (10000 200000 1000000 unless given)
#   ROUNDS=3 rounds; BUILD=build-bench the Release tree; JOBS=6 build jobs;
#   BIN=DIR the bin folder of a build to measure as it stands (nothing is
#   built), so that a figure can be taken again from the same binaries;
#   OUTPUTS="Archivo MetaFile Disco"; CPUS="0,1 all" (a taskset list, or all);
#   BEFORE=DIR the bin folder of an earlier build: each round also runs every
#   output with its vartu, as "OUTPUT<" (before and after in the same rounds).
# Each round runs the floor and every output one after the other, so a busy
# spell of this shared machine touches them alike; a figure is the best time
# over the rounds (and the lowest processor time) and the largest peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${BIN:-}" ]; then
  bin=$(cd "$BIN" && pwd)
  [ -x "$bin/vartu" ] || { echo "no hay vartu en $bin" >&2; exit 1; }
else
  build=${BUILD:-$root/build-bench}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARTU_TESTS=OFF -DVARTU_BENCH=OFF >/dev/null
  cmake --build "$build" -j"${JOBS:-6}" >/dev/null
  bin=$build/bin
fi
sizes=("${@:-10000 200000 1000000}")
rounds=${ROUNDS:-3}
outputs=(${OUTPUTS:-Archivo MetaFile Disco})
runs=("${outputs[@]}")
[ -n "${BEFORE:-}" ] && for dest in "${outputs[@]}"; do runs+=("$dest<"); done
cpus=(${CPUS:-0,1 all})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
source "$(dirname "$0")/readings-floor.sh"
declare -A pages bytes
pin() { if [ "$1" = all ]; then "${@:2}"; else taskset -c "$1" "${@:2}"; fi; }
# What an output left: its pages and their bytes.
measure() {
  local key=$1 dest=$2
  case "$dest" in
    Disco)
      pages[$key]=$(pdfinfo "$work/out" | awk '/^Pages:/ { print $2 }')
      bytes[$key]=$(stat -c %s "$work/out") ;;
    MetaFile | Email)
      pages[$key]=$(find "$work" -maxdepth 1 -name 'out[0-9]*.wmf' | wc -l)
      bytes[$key]=$(find "$work" -maxdepth 1 -name 'out[0-9]*.wmf' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }') ;;
    *) pages[$key]=-; bytes[$key]=- ;;
  esac
}
printf '%-9s %-6s %-9s %8s %7s %10s %7s %10s %7s %7s\n' readings cpus run seconds cpu_s peak_kib pages bytes/pg ratio cpu_x
for n in ${sizes[@]}; do
  "$bin/vartu" demo-db "$work/b$n.sqlite" --scale "$n" >/dev/null
  for c in "${cpus[@]}"; do
    for ((r = 1; r <= rounds; r++)); do
      pin "$c" /usr/bin/time -f '%e %M %U %S' -o "$work/time" sqlite3 -csv "$work/b$n.sqlite" "$query" >"$work/floor.csv"
      read -r secs kib user sys <"$work/time"
      keep "$n $c sqlite3" "$secs" "$kib" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
      [ -s "$work/floor.csv" ] || { echo "la consulta no dio filas" >&2; exit 1; }
      for run in "${runs[@]}"; do
        dest=${run%<}
        vartu=$bin/vartu
        [ "$run" != "$dest" ] && vartu=$BEFORE/vartu
        rm -rf "$work"/out*
        preview=close
        [ "$dest" = Disco ] && preview=print  # the print file is written when the pages are printed
        pin "$c" /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$vartu" run RPTUOMFECH --db "$work/b$n.sqlite" \
          --set GLO:FECHA_D=1900-01-01 --set GLO:FECHA_H=2999-12-31 \
          --set GLO:ORDEN=UOM:F_REPORTE,UOM:NRO_MAQUINA \
          --dest "$dest" --tmpfile "$work/out" --preview "$preview" >/dev/null 2>&1
        read -r secs kib user sys <"$work/time"
        keep "$n $c $run" "$secs" "$kib" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
        measure "$n $c $run" "$dest"
      done
    done
    floor=${best[$n $c sqlite3]} floorCpu=${cpu[$n $c sqlite3]}
    pages[$n $c sqlite3]=-
    bytes[$n $c sqlite3]=-
    for run in sqlite3 "${runs[@]}"; do
      k="$n $c $run"
      per=-
      [ "${pages[$k]}" != - ] && [ "${pages[$k]}" -gt 0 ] && per=$((${bytes[$k]} / ${pages[$k]}))
      printf '%-9s %-6s %-9s %8s %7s %10s %7s %10s %7s %7s\n' "$n" "$c" "$run" "${best[$k]}" "${cpu[$k]}" "${peak[$k]}" \
        "${pages[$k]}" "$per" "$(awk -v a="${best[$k]}" -v b="$floor" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
        "$(awk -v a="${cpu[$k]}" -v b="$floorCpu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    done
  done
  rm -f "$work/b$n.sqlite"*
done
