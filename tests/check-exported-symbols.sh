#!/usr/bin/env bash
# Compares the dynamic symbols that a shared object defines with a list.
# Usage: check-exported-symbols.sh LIBRARY EXPECTED-LIST
set -euo pipefail
lib=$1 expected=$2
actual=$(nm -D --defined-only --format=posix "$lib" | awk '{print $1}' | LC_ALL=C sort)
if ! diff -u <(LC_ALL=C sort "$expected") <(echo "$actual"); then
  echo "the exported symbols of $lib differ from $expected (- expected, + exported)" >&2
  exit 1
fi
echo "$(echo "$actual" | wc -l) exported symbols, as listed"
