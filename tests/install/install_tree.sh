#!/usr/bin/env bash
# Installs the build into a prefix of its own, as a site would with
# `cmake --install`, for the tests that run the installed program.
#   install_tree.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1 prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
