#!/usr/bin/env bash
# The installed program runs the demo from the installed places alone: its
# libraries and module come from the prefix (never the build tree), and its
# export file is the build tree's, byte for byte.
#   installed_demo.sh BUILD_DIR PREFIX
set -euo pipefail
build=$(cd "$1" && pwd) prefix=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for f in bin/vartu "$libdir"/vartu/libvartu.so "$libdir"/libvartu-runtime.so "$libdir"/libvartu-host.so \
  "$libdir"/libvartu-desk.so; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# The build tree's own search path is gone: each file finds the others
# relative to its own place.
for f in bin/vartu "$libdir"/vartu/libvartu.so "$libdir"/libvartu-desk.so; do
  rpath=$(readelf -d "$prefix/$f" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
  case $rpath in '$ORIGIN'*) ;; *) fail "$f searches $rpath" ;; esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
unset LD_LIBRARY_PATH
mkdir "$work/installed" "$work/built"
cd "$work/installed"
LD_DEBUG=libs "$prefix/bin/vartu" entries >entries.txt 2>loaded.txt
grep -q $'^VARTU:RPTTCO\t' entries.txt || fail "the installed vartu lists no RPTTCO"
# Every library of ours that was loaded came from the prefix.
grep -o 'calling init: [^ ]*libvartu[^ ]*' loaded.txt | sed 's/calling init: //' >ours.txt
[ "$(wc -l <ours.txt)" -ge 4 ] || fail "not every library of ours was loaded: $(cat ours.txt)"
while read -r lib; do
  case $(readlink -f "$lib") in "$prefix"/*) ;; *) fail "loaded $lib from outside the prefix" ;; esac
done <ours.txt
"$prefix/bin/vartu" demo-db demo.sqlite
"$prefix/bin/vartu" run RPTTCO --db demo.sqlite --dest Archivo --tmpfile tco
[ -s tco.syt ] || fail "the installed vartu wrote no export file"
cd "$work/built"
"$build/bin/vartu" demo-db demo.sqlite
"$build/bin/vartu" run RPTTCO --db demo.sqlite --dest Archivo --tmpfile tco
cmp "$work/installed/tco.syt" "$work/built/tco.syt" || fail "the installed and the built vartu differ"
echo "installed vartu: $(wc -l <"$work/installed/tco.syt") export lines, as the build tree's"
