#!/usr/bin/env bash
# A call of url_option_parser_set_capabilites() compiles with -Werror as C
# and as C++ by default and with URL_OPTION_PARSER_VERSION_MIN_REQUIRED at
# 0.2, and is refused as deprecated once the program asks for the warnings
# of 0.3.
# Usage: check-deprecation-opt-in.sh SOURCE INCLUDE-DIR...
set -euo pipefail
source=$1
shift
flags=(-fsyntax-only -Wall -Werror $(pkg-config --cflags gobject-2.0))
for dir in "$@"; do flags+=(-I"$dir"); done
for compiler in "${CC:-cc} -x c -std=c99" "${CXX:-c++} -x c++ -std=c++20"; do
  for level in "" -DURL_OPTION_PARSER_VERSION_MIN_REQUIRED=URL_OPTION_PARSER_VERSION_0_2; do
    $compiler "${flags[@]}" $level "$source" ||
      { echo "$compiler ${level:-(default)}: the deprecated call warns" >&2; exit 1; }
  done
  if output=$($compiler "${flags[@]}" -DURL_OPTION_PARSER_VERSION_MIN_REQUIRED=URL_OPTION_PARSER_VERSION_0_3 \
                "$source" 2>&1); then
    echo "$compiler: no warning of the deprecated call with the warnings of 0.3 asked for" >&2
    exit 1
  fi
  grep -q "url_option_parser_set_capabilites.*deprecated" <<<"$output" ||
    { echo "$compiler: not the expected warning:" >&2; echo "$output" >&2; exit 1; }
done
echo "no warning by default or at 0.2; a deprecation warning at 0.3, in C and C++"
