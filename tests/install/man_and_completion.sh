#!/usr/bin/env bash
# The installed manual page says every verb and option of vartu --help,
# reads without a warning, and the installed bash completion completes
# verbs, entry names, options and their values.
#   man_and_completion.sh PREFIX
set -euo pipefail
prefix=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
vartu=$prefix/bin/vartu
page=$prefix/share/man/man1/vartu.1.gz
completion=$prefix/share/bash-completion/completions/vartu
[ -f "$page" ] || fail "no manual page at $page"
[ -f "$completion" ] || fail "no completion at $completion"

man_text=$(zcat "$page" | sed 's/\\-/-/g; s/\\f[BIR]//g')
help_text=$("$vartu" --help)
for word in $(grep -o -- '--[a-z][a-z-]*' <<<"$help_text" | sort -u) $(sed -n 's/^  vartu \([a-z-]*\).*/\1/p' <<<"$help_text"); do
  grep -qF -- "$word" <<<"$man_text" || fail "the manual page does not say $word"
done
for verb in run demo-db schema entries help desk; do
  grep -q "^.SS vartu $verb" <<<"$man_text" || fail "the manual page has no section for $verb"
done
if command -v man >/dev/null; then
  warnings=$(LANG=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns: $warnings"
fi

# shellcheck disable=SC1090
source "$completion"
complete_line() {  # the words of a command line, the last one being typed
  # As bash hands them over: the line, and its words broken at ':' as well.
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"${COMP_LINE//:/ : }"
  [[ $COMP_LINE == *' ' || $COMP_LINE == *: ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vartu
  printf '%s\n' "${COMPREPLY[@]}"
}
expect() {  # expect WANTED NOT_WANTED -- WORDS...
  local want=$1 unwanted=$2
  shift 3
  local got
  got=$(complete_line "$@")
  for w in $want; do grep -qxF -- "$w" <<<"$got" || fail "'$*' does not offer $w: $got"; done
  for w in $unwanted; do ! grep -qxF -- "$w" <<<"$got" || fail "'$*' offers $w"; done
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
expect "run" "desk" -- "$vartu" r
expect "demo-db desk" "run" -- "$vartu" d
expect "RPTTCO RPTTCT" "WNDNRPCOSTOS INIT" -- "$vartu" run RPTT
expect "RPTTCO" "" -- "$vartu" help rpttc
expect "--preview" "--db" -- "$vartu" run RPTTCO --pre
expect "pdf= png= print" "close" -- "$vartu" run RPTTCO --preview p
expect "MetaFile" "Disco" -- "$vartu" run RPTTCO --dest M
# Past the ':' bash replaces only what follows it.
expect "FECHA_H=" "GLO:FECHA_H=" -- "$vartu" run RPTNRPVENC --set GLO:F
expect "GLO:FECHA_H=" "" -- "$vartu" run RPTNRPVENC --set G
# What a window's controls hold, and the entry of a subscription being added.
expect "GLO:FECHA_H=" "GLO:FECHA_D=" -- "$vartu" run WNDNRPVENC --set G
expect "GLO:FECHA_D= GLO:FECHA_H=" "GLO:CLASIFICADO=" -- "$vartu" subscribe add diario RPTNRPFECHAS --set G
expect "--scale" "" -- "$vartu" demo-db x.sqlite --
expect "" "--db" -- "$vartu" run RPTTCO --user A
# A subscription's own words: its verbs, its entry, the destinations it takes.
expect "add change list pause resume remove" "--db" -- "$vartu" subscribe ""
expect "list get expire" "" -- "$vartu" outputs ""
expect "RPTNRPFECHAS" "" -- "$vartu" subscribe add mes RPTNRPF
expect "Archivo MetaFile Disco" "Email" -- "$vartu" subscribe add mes RPTTCO --dest ""
expect "GLO:FECHA_H=" "" -- "$vartu" subscribe add mes RPTNRPFECHAS --set G
expect "--schedule" "add" -- "$vartu" subscribe add mes RPTTCO --sch
touch tco.wsy tco.syt
expect "tco.wsy" "tco.syt" -- "$vartu" desk t
echo "manual page and completion agree with vartu --help"
