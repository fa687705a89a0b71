#!/usr/bin/env bash
# Builds the C++ interface's test with a compiler other than the build's
# (clang++ in a g++ build), at -std=c++20 -Wall -Wextra -Werror, once with
# exceptions and once with -fno-exceptions, against the built library, and
# runs both.
# Usage: check-cpp-compiler.sh CXX SOURCE LIBRARY INCLUDE-DIR...
set -euo pipefail
cxx=$1 source=$2 library=$3
shift 3
includes=()
for dir; do includes+=("-I$dir"); done
libdir=$(cd "$(dirname "$library")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for exceptions in -fexceptions -fno-exceptions; do
  echo "== $cxx $exceptions"
  "$cxx" -std=c++20 -Wall -Wextra -Werror "$exceptions" "${includes[@]}" "$source" -o "$work/test" \
    -L"$libdir" -Wl,-rpath,"$libdir" -lurl-option-parser $(pkg-config --cflags --libs gobject-2.0 gtest_main)
  G_DEBUG=gc-friendly "$work/test" || status=1
done
exit $status
