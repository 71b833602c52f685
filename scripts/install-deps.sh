#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need,
# and the extra packages named as arguments (a script's own needs).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins fonts-liberation fonts-dejavu-core fontconfig
  libsqlite3-dev sqlite3
  libpq-dev postgresql
  libcurl4-openssl-dev libcups2-dev cups-daemon cups-client
  tzdata
  libcairo2-dev libharfbuzz-dev zlib1g-dev libdeflate-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev time
  libwmf-bin fonts-urw-base35 poppler-utils qpdf
  qt6-translations-l10n adwaita-icon-theme
  xvfb openbox x11-utils libxcb1-dev
  librsvg2-bin dpkg-dev file lintian appstream desktop-file-utils shared-mime-info
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
