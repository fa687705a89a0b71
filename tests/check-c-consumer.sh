#!/usr/bin/env bash
# Installs the build into a staging directory, then compiles a C99 program
# against the installed header and library through pkg-config alone, with
# warnings as errors, and runs it.
# Usage: check-c-consumer.sh BUILD-DIR SOURCE [SANITIZE]
set -euo pipefail
build=$(cd "$1" && pwd) source=$2 sanitize=${3:-none}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

meson install -C "$build" --destdir "$stage" --no-rebuild --quiet >/dev/null

pc=$(find "$stage" -name url-option-parser.pc)
[ -n "$pc" ] || { echo "url-option-parser.pc was not installed" >&2; exit 1; }
# The staged package is relocated: its prefix moves under the staging root.
prefix=$(sed -n 's/^prefix=//p' "$pc")
sed -i "s|^prefix=.*|prefix=$stage$prefix|" "$pc"
export PKG_CONFIG_PATH=$(dirname "$pc")

# The headers live in the directory of the interface's major version, and
# pkg-config points there.
includedir=$(pkg-config --variable=includedir url-option-parser)
for header in url-option-parser.h url-option-parser-version.h url-option-parser.hpp; do
  [ -f "$includedir/url-option-parser-0/$header" ] ||
    { echo "$header is not installed in $includedir/url-option-parser-0" >&2; exit 1; }
done
pkg-config --cflags url-option-parser | grep -q -- "-I$includedir/url-option-parser-0" ||
  { echo "pkg-config's Cflags miss $includedir/url-option-parser-0" >&2; exit 1; }

flags=()
[ "$sanitize" != none ] && flags+=("-fsanitize=$sanitize")
cc -std=c99 -Wall -Wextra -Werror -pedantic "${flags[@]}" "$source" -o "$stage/consumer" \
  $(pkg-config --cflags --libs url-option-parser)
LD_LIBRARY_PATH=$(pkg-config --variable=libdir url-option-parser) "$stage/consumer"
