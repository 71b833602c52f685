#!/usr/bin/env bash
# Runs the printing tests against a CUPS server of their own: a private
# configuration in a temporary folder, reached through its own socket, with
# two queues to files ("Taller" takes jobs, "Rechaza" refuses
# them), stopped however the run ends. Skips (exit 77) only when CUPS is
# not installed.
set -u
test_program=$1
shift
export PATH="$PATH:/usr/sbin:/sbin"
for tool in cupsd lpadmin cupsreject lpstat; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
chmod 755 "$work"
mkdir -p "$work"/{spool,cache,state,logs,out}
chmod 777 "$work/out"
cupsd_pid=""
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cat >"$work/cupsd.conf" <<CONF
Listen $work/cups.sock
LogLevel warn
Browsing Off
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$work/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $work
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
TempDir $work/spool
AccessLog $work/logs/access_log
ErrorLog $work/logs/error_log
PageLog $work/logs/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
SystemGroup root
CONF
cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" >"$work/logs/stdout" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER="$work/cups.sock"
for _ in $(seq 1 300); do
  lpstat -r >/dev/null 2>&1 && break
  kill -0 "$cupsd_pid" 2>/dev/null || break
  sleep 0.1
done
if ! lpstat -r >/dev/null 2>&1; then
  echo "SKIP: cupsd could not start: $(tail -n 3 "$work/logs/error_log" "$work/logs/stdout" 2>/dev/null)"
  exit 77
fi
# Queues that take the job as it comes (Qt sends PDF), to a file.
lpadmin -p Taller -E -v "file://$work/out/taller.pdf" -m raw 2>/dev/null &&
  lpadmin -p Rechaza -E -v "file://$work/out/rechaza.pdf" -m raw 2>/dev/null &&
  cupsreject -r "sin papel" Rechaza || { echo "FAIL: the test queues could not be made"; exit 1; }
VARTU_TEST_CUPS_OUT="$work/out" "$test_program" "$@"
