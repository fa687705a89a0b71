#!/bin/sh
# The tool with --jobs 8 over a log of 4,000 typical requests, in the
# ThreadSanitizer pass, with the library TSAN_GLIB_LOCKS names preloaded:
# any report fails it (TSan's exit status).
#   check-tool-jobs.sh TOOL REQUESTS-FILE
set -eu
log=$(mktemp)
trap 'rm -f "$log"' EXIT
grep -v '^#' "$2" > "$log.one"
for i in $(seq 1 800); do cat "$log.one"; done | head -n 4000 > "$log"
rm -f "$log.one"
LD_PRELOAD=${TSAN_GLIB_LOCKS:-} "$1" --jobs 8 --json -f "$log" > /dev/null
