# Sourced by the benchmarks that run on PostgreSQL, after `root` (the
# source tree) is set: makes a scratch folder `work` and sets `uri` to the
# server of VARTU_TEST_PG when set, else to a throwaway one it starts on
# loopback (scripts/pg-test-server.sh); the server stops and the folder
# goes when the script exits, however it ends.
work=$(mktemp -d)
pgdir=""
bench_pg_cleanup() {
  if [ -n "$pgdir" ]; then bash "$root/scripts/pg-test-server.sh" stop "$pgdir"; fi
  rm -rf "$work"
}
trap bench_pg_cleanup EXIT
if [ -z "${VARTU_TEST_PG:-}" ]; then
  pgdir=$(mktemp -d)
  eval "$(bash "$root/scripts/pg-test-server.sh" start "$pgdir")"
fi
uri=$VARTU_TEST_PG
