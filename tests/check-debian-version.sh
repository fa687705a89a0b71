#!/usr/bin/env bash
# Checks that the Debian packaging carries the project's version: the
# newest debian/changelog entry is that version, and the symbols file dates
# no symbol after it. dpkg-gensymbols does not refuse a symbol dated after
# the package's version: it dates it to the package's version with a
# warning, so that a program using a new call would depend on a package
# that lacks it.
# Usage: check-debian-version.sh PROJECT-VERSION CHANGELOG SYMBOLS
set -euo pipefail
version=$1 changelog=$2 symbols=$3
status=0

# The first line: "liburl-option-parser (0.2.0) unstable; urgency=medium";
# a Debian revision (0.2.0-1) does not count.
packaged=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
if [ "${packaged%-*}" != "$version" ]; then
  echo "$changelog is at version ${packaged:-(none)}, the project at $version" >&2
  status=1
fi

while read -r symbol dated; do
  if [ "$(printf '%s\n%s\n' "$dated" "$version" | sort -V | tail -n 1)" != "$version" ]; then
    echo "$symbols dates $symbol to $dated, after the project's version $version" >&2
    status=1
  fi
done < <(sed -n 's/^ \([^ ]*@Base\) \([^ ]*\).*/\1 \2/p' "$symbols")

[ "$status" = 0 ] && echo "debian/ is at version $version, and no symbol is dated after it"
exit "$status"
