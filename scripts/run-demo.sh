#!/usr/bin/env bash
# The main job: the fuel table listing on the embedded demo database, to
# the export file, the page bundle and the print file.
#   run-demo.sh BIN_DIR OUT_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
cd "$out"
export QT_QPA_PLATFORM=offscreen
# The demo base of this folder is the script's own, made anew each time
# (demo-db replaces only a base it marked; one from before the mark goes here).
rm -f vartu-demo.sqlite vartu-demo.sqlite-wal vartu-demo.sqlite-shm
"$bin/vartu" demo-db vartu-demo.sqlite
"$bin/vartu" run RPTTCO --db vartu-demo.sqlite --dest Archivo --tmpfile "$out/tco" \
  --preview "pdf=$out/tco-vista.pdf" --journal "$out/servicios.txt"
"$bin/vartu" run RPTTCO --db vartu-demo.sqlite --dest MetaFile --tmpfile "$out/tco"
"$bin/vartu" run RPTTCO --db vartu-demo.sqlite --dest Disco --tmpfile "$out/tco.pdf" --preview print
echo "Listo: $out/tco.syt, $out/tco.pdf, $out/tco.wsy y sus páginas $out/tco001.wmf …"
