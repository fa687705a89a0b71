#!/usr/bin/env bash
# Compiles a Vala program against the build tree's .vapi with valac, which
# finds the library through the build tree's uninstalled pkg-config file,
# as in `meson devenv`. The C compiler's warning about incompatible pointer
# types is an error here: meson compiles the C of its own Vala targets with
# -w, which hides it, and a .vapi that passes a gchar ** where the header
# wants a const gchar ** gives one in every program that calls it.
# Usage: check-vala-c-warnings.sh VALAC BUILD-DIR SOURCE
set -euo pipefail
valac=$1 build=$2 source=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
PKG_CONFIG_PATH=$build/meson-uninstalled "$valac" --vapidir "$build/src" --pkg url-option-parser \
  --directory "$out" -X -Werror=incompatible-pointer-types "$source" -o "$out/consumer"
