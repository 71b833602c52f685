# Shared by the readings benchmarks (sourced): the floor's query and the
# keeping of each run's best figures.
# What the view reads: readings left-joined to their unit and equipment, in
# the window's order with the primary key breaking ties.
query='SELECT U.*, P.*, M.* FROM UOM AS U LEFT JOIN UOP AS P ON P.UO = U.UO
  LEFT JOIN MAQ AS M ON M.NRO_MAQUINA = U.NRO_MAQUINA
  WHERE U.F_REPORTE BETWEEN 0 AND 99999999
  ORDER BY U.F_REPORTE, U.NRO_MAQUINA, U.UO;'
# keep KEY SECONDS KIB [CPU]: keeps the lowest time, the highest memory and
# the lowest processor time (user and system seconds) of a run.
declare -A best peak cpu
keep() {
  local key=$1 secs=$2 kib=$3 used=${4:-}
  if [ -z "${best[$key]:-}" ] || awk -v a="$secs" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
    best[$key]=$secs
  fi
  if [ -z "${peak[$key]:-}" ] || [ "$kib" -gt "${peak[$key]}" ]; then peak[$key]=$kib; fi
  if [ -n "$used" ] && { [ -z "${cpu[$key]:-}" ] || awk -v a="$used" -v b="${cpu[$key]}" 'BEGIN { exit !(a < b) }'; }; then
    cpu[$key]=$used
  fi
}
