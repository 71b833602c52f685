#!/usr/bin/env bash
# The example host in C, built against the installed tree alone (with
# CMake's find_package(Vartu), and with pkg-config), loads the installed
# module, lists its entries and runs RPTTCO: the export file is the one
# the installed vartu writes.
#   sdk_example.sh SOURCE_DIR PREFIX [SANITIZER_FLAGS]
# SANITIZER_FLAGS (-fsanitize=…) are those the installed tree was built
# with: the example host is built with them too, or it cannot load it.
set -euo pipefail
src=$(cd "$1" && pwd) prefix=$(cd "$2" && pwd) sanitize=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1766361600
unset LD_LIBRARY_PATH CMAKE_C_COMPILER_LAUNCHER

# CMake: only the installed prefix is searched.
cmake -S "$src/examples/host" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_C_FLAGS="-Werror $sanitize" >"$work/configure.log" || { cat "$work/configure.log"; fail "cmake could not configure the example"; }
cmake --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; fail "the example does not build with CMake"; }

# pkg-config, as the example's own comment says.
export PKG_CONFIG_PATH=$(dirname "$(ls "$prefix"/lib*/pkgconfig/vartu.pc)")
module=$(pkg-config --variable=module vartu)
[ -f "$module" ] || fail "pkg-config names no module: $module"
libdir=$(pkg-config --variable=libdir vartu)
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror $sanitize -o "$work/host-pc" "$src/examples/host/host.c" $(pkg-config --cflags --libs vartu) \
  -ldl -lpthread -Wl,-rpath,"$libdir" -DVARTU_MODULE="\"$module\"" || fail "the example does not build with pkg-config"

cd "$work"
"$prefix/bin/vartu" demo-db demo.sqlite
"$prefix/bin/vartu" run RPTTCO --db demo.sqlite --dest Archivo --tmpfile vartu
for host in cmake/vartu-example-host host-pc; do
  rm -f example.syt
  status=0
  "./$host" demo.sqlite RPTTCO Archivo example >out.txt 2>err.txt || status=$?
  [ "$status" -eq 0 ] || { cat out.txt err.txt; fail "$host ended with $status"; }
  grep -q $'^VARTU:RPTTCO\tTabla de Combustibles' out.txt || { cat out.txt; fail "$host listed no entries"; }
  grep -q '^VARTU:RPTTCO: terminado$' out.txt || { cat out.txt err.txt; fail "$host did not finish the report"; }
  cmp example.syt vartu.syt || fail "$host wrote another export file than vartu"
  # Both the module and the host library it uses are the installed ones.
  LD_DEBUG=libs "./$host" demo.sqlite RPTTCO Archivo example >/dev/null 2>loaded.txt
  grep -o 'calling init: [^ ]*libvartu[^ ]*' loaded.txt | sed 's/calling init: //' | while read -r lib; do
    case $(readlink -f "$lib") in "$prefix"/*) ;; *) fail "$host loaded $lib" ;; esac
  done
  # The host's own dialog cancels: the report stops quietly, writes nothing.
  rm -f example.syt
  status=0
  "./$host" demo.sqlite RPTTCO cancel example >out.txt 2>err.txt || status=$?
  [ "$status" -eq 2 ] || { cat out.txt err.txt; fail "$host ended a cancelled dialog with $status"; }
  grep -q '^VARTU:RPTTCO: cancelado$' out.txt || { cat out.txt; fail "$host did not say it was cancelled"; }
  [ ! -e example.syt ] || fail "a cancelled dialog left an export file"
done
echo "example host: $(grep -c $'^VARTU:' out.txt) entries listed, RPTTCO as vartu writes it"
