#!/usr/bin/env bash
# Builds tests/subproject-consumer with a copy of this checkout as its
# subproject and checks that the consumer's `meson test` runs its own test
# alone, and that none of our tests, tools, docs, introspection data or
# examples were built for it.
# Usage: check-subproject.sh SOURCE-ROOT
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$source/tests/subproject-consumer" "$work/consumer"
mkdir -p "$work/consumer/subprojects/url-option-parser"
tar -C "$source" --exclude='./build*' --exclude='./obj-*' --exclude=./debian --exclude=./.git -cf - . |
  tar -C "$work/consumer/subprojects/url-option-parser" -xf -

cd "$work/consumer"
meson setup build > setup.log 2>&1 || { cat setup.log; exit 1; }
meson compile -C build > compile.log 2>&1 || { cat compile.log; exit 1; }
meson test -C build > test.log 2>&1 || { cat test.log; exit 1; }

tests_run=$(wc -l < build/meson-logs/testlog.json)
if [ "$tests_run" != 1 ] || ! grep -q '"name": "consumer"' build/meson-logs/testlog.json; then
  echo "the consumer's meson test ran $tests_run tests, not its own one" >&2
  exit 1
fi
extra=$(find build/subprojects -name 'test-*' -o -name 'url-option-parse' -o -name '*.gir' \
          -o -name '*.typelib' -o -name 'fuzz-*' -o -name 'bench-*' -o -name 'rtsp-server' | head -5)
if [ -n "$extra" ]; then
  echo "built for a subproject, though nobody asked: $extra" >&2
  exit 1
fi
echo "the consumer built and ran its one test against the subproject"
