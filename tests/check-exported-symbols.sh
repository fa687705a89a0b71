#!/usr/bin/env bash
# Compares the dynamic symbols that a shared object defines with the list
# of documented symbols and with the Debian symbols file, so that no symbol
# can be exported, or lost, without both of them changing.
# Usage: check-exported-symbols.sh LIBRARY EXPECTED-LIST [DEBIAN-SYMBOLS]
set -euo pipefail
lib=$1 expected=$2 debian_symbols=${3:-}
actual=$(nm -D --defined-only --format=posix "$lib" | awk '{print $1}' | LC_ALL=C sort)
if ! diff -u <(LC_ALL=C sort "$expected") <(echo "$actual"); then
  echo "the exported symbols of $lib differ from $expected (- expected, + exported)" >&2
  exit 1
fi
echo "$(echo "$actual" | wc -l) exported symbols, as listed"
if [ -n "$debian_symbols" ]; then
  packaged=$(sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$debian_symbols" | LC_ALL=C sort)
  if ! diff -u <(echo "$packaged") <(echo "$actual"); then
    echo "the exported symbols of $lib differ from $debian_symbols (- listed, + exported)" >&2
    exit 1
  fi
  echo "and as $debian_symbols lists them"
fi
