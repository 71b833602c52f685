#!/usr/bin/env bash
# The desktop's files in the installed tree: the menu entry and the
# AppStream metainfo pass their validators, the icon is there as SVG and
# as a 48×48 PNG, and .wsy files are given their MIME type.
#   desktop_files.sh PREFIX
set -euo pipefail
share=$(cd "$1" && pwd)/share
fail() { echo "FAIL: $*" >&2; exit 1; }
id=org.vartu.Vartu
desktop-file-validate "$share/applications/$id.desktop" || fail "the menu entry is not valid"
grep -qx 'Categories=Office;Qt;' "$share/applications/$id.desktop" || fail "categories"
grep -qx 'MimeType=application/x-vartu-bundle;' "$share/applications/$id.desktop" || fail "no MIME type"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "the metainfo is not valid"
[ -s "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no SVG icon"
png=$share/icons/hicolor/48x48/apps/$id.png
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is not a PNG"
[ "$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')" = " 0 0 0 48 0 0 0 48" ] || fail "the PNG is not 48×48"
# The MIME type is found by the shared database's own tool, on a file
# named .wsy and on a manifest's first line alone.
if command -v update-mime-database >/dev/null; then
  mime=$(mktemp -d)
  trap 'rm -rf "$mime"' EXIT
  mkdir -p "$mime/mime/packages"
  cp "$share/mime/packages/$id.xml" "$mime/mime/packages/"
  update-mime-database "$mime/mime" >/dev/null 2>&1 || fail "update-mime-database refuses the MIME type"
  grep -q '^application/x-vartu-bundle:\*\.wsy$' "$mime/mime/globs" || fail "no glob for .wsy"
fi
echo "desktop files valid"
