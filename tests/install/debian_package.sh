#!/usr/bin/env bash
# The Debian packages of the build, vartu and vartu-dev: made by CPack,
# lintian finds no error in them, and they install and run the demo from
# the installed paths (and, installed, build the example host).
#   debian_package.sh BUILD_DIR
# Installed system-wide only on a machine made to be thrown away (CI's
# fresh root says so with VARTU_THROWAWAY_ROOT=1, as root); elsewhere the
# package is unpacked into a folder of its own, run from there, and apt
# only simulates its installation, so a developer's system is not touched.
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/package/vartu_*.deb)
dev=$(ls "$work"/package/vartu-dev_*.deb)
lintian --tag-display-limit 0 "$deb" "$dev" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
! grep -q '^E: ' "$work/lintian.txt" || fail "lintian finds errors"
dpkg-deb -I "$deb" >"$work/control.txt"
grep -q '^ Depends: .*libqt6core6' "$work/control.txt" || fail "no dependency computed from the binaries"
dpkg-deb -c "$deb" >"$work/files.txt"
for f in usr/share/doc/vartu/copyright usr/share/doc/vartu/changelog.gz usr/bin/vartu usr/lib/vartu/libvartu.so \
  usr/share/man/man1/vartu.1.gz usr/share/applications/org.vartu.Vartu.desktop; do
  grep -q " \./$f\$" "$work/files.txt" || fail "vartu has no /$f"
done
dpkg-deb -c "$dev" >"$work/dev-files.txt"
for f in usr/share/doc/vartu-dev/copyright usr/include/vartu/vartu.h usr/lib/pkgconfig/vartu.pc \
  usr/lib/cmake/Vartu/VartuConfig.cmake usr/share/doc/vartu-dev/examples/host/host.c; do
  grep -q " \./$f\$" "$work/dev-files.txt" || fail "vartu-dev has no /$f"
done

export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
unset LD_LIBRARY_PATH
mkdir "$work/run"
if [ "${VARTU_THROWAWAY_ROOT:-}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" "$dev" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt could not install the packages"; }
  vartu=$(command -v vartu)
  [ "$vartu" = /usr/bin/vartu ] || fail "vartu is at $vartu"
  where="installed system-wide"
else
  dpkg-deb -x "$deb" "$work/root"
  dpkg-deb -x "$dev" "$work/root"
  vartu=$work/root/usr/bin/vartu
  if command -v apt-get >/dev/null; then
    apt-get install -s "$deb" "$dev" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt could not install the packages"; }
  fi
  where="unpacked into a folder (apt: simulated)"
fi
cd "$work/run"
"$vartu" demo-db demo.sqlite
"$vartu" run RPTTCO --db demo.sqlite --dest Archivo --tmpfile tco
"$build/bin/vartu" run RPTTCO --db demo.sqlite --dest Archivo --tmpfile built
cmp tco.syt built.syt || fail "the packaged vartu writes another export file"
"$vartu" run RPTTCO --db demo.sqlite --dest MetaFile --tmpfile paginas
[ -s paginas.wsy ] && [ -s paginas001.wmf ] || fail "the packaged vartu wrote no bundle"
if [ "$where" = "installed system-wide" ]; then
  # The SDK as installed: the example host builds with pkg-config alone.
  # shellcheck disable=SC2046
  cc -o host /usr/share/doc/vartu-dev/examples/host/host.c $(pkg-config --cflags --libs vartu) -ldl -lpthread \
    -DVARTU_MODULE="\"$(pkg-config --variable=module vartu)\"" || fail "the example does not build on the installed SDK"
  ./host demo.sqlite RPTTCO Archivo ejemplo >/dev/null || fail "the example host failed"
  cmp ejemplo.syt tco.syt || fail "the example host wrote another export file"
fi
echo "packages $(basename "$deb") ($(stat -c %s "$deb") bytes), $(basename "$dev"): no lintian error, $where, demo run"
