#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, in a folder of its own,
# listening on 127.0.0.1 only, on a free port, with password logins.
#   pg-test-server.sh start DIR   starts it; prints the shell lines that export
#                                 VARTU_TEST_PG (the URI) and PGPASSFILE
#   pg-test-server.sh stop DIR    stops it and removes DIR
# The server refuses to run as root: as root it runs as the unprivileged
# user vartu-pg, created when missing.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}
bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}
[ -x "$bin/initdb" ] || { echo "pg-test-server: no PostgreSQL server binaries" >&2; exit 1; }

as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u vartu-pg -- "$@"; else "$@"; fi
}

case "$cmd" in
  start)
    if [ "$(id -u)" -eq 0 ] && ! id vartu-pg >/dev/null 2>&1; then
      useradd --system --no-create-home --shell /usr/sbin/nologin vartu-pg
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chmod 755 "$dir"
    mkdir -p "$dir/data"
    if [ "$(id -u)" -eq 0 ]; then chown vartu-pg "$dir/data"; fi
    chmod 700 "$dir/data"
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    pwfile=$(mktemp "$dir/pw.XXXXXX")
    printf '%s\n' "$password" >"$pwfile"
    if [ "$(id -u)" -eq 0 ]; then chown vartu-pg "$pwfile"; fi
    as_server "$bin/initdb" -D "$dir/data" -U vartu --pwfile="$pwfile" --auth=scram-sha-256 \
      --encoding=UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$pwfile"
    # A free port: the server itself tells us whether it could bind.
    port=""
    for _ in $(seq 1 20); do
      try=$((20000 + RANDOM % 40000))
      if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/data/server.log" -w -t 30 -s \
        -o "-c listen_addresses=127.0.0.1 -p $try -c unix_socket_directories='' -c max_connections=200 -c fsync=off" \
        start >/dev/null 2>&1; then
        port=$try
        break
      fi
    done
    [ -n "$port" ] || { cat "$dir/data/server.log" >&2 || true; echo "pg-test-server: could not start" >&2; exit 1; }
    printf '127.0.0.1:%s:*:vartu:%s\n' "$port" "$password" >"$dir/pgpass"
    chmod 600 "$dir/pgpass"
    echo "export VARTU_TEST_PG='postgresql://vartu@127.0.0.1:$port/postgres'"
    echo "export PGPASSFILE='$dir/pgpass'"
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -s stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *) echo "usage: pg-test-server.sh start|stop DIR" >&2; exit 1 ;;
esac
