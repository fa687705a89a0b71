#!/bin/sh
# The tool with --jobs 8 over a log of 4,000 typical requests, one in seven
# refused, in the ThreadSanitizer pass, with the library TSAN_GLIB_LOCKS
# names preloaded: a report fails it (TSan's exit status, 66), as does any
# status but the tool's 0 or 1 (some request refused).
#   check-tool-jobs.sh TOOL REQUESTS-FILE
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for i in $(seq 1 200); do
  for j in 1 2 3; do grep -v '^#' "$2"; done
  printf 'fps=abc\nvideocodec=mjpeg&fps=25\nresolution=x640\n'
done | head -n 4000 > "$log"
LD_PRELOAD=${TSAN_GLIB_LOCKS:-} "$1" --jobs 8 --json -f "$log" > /dev/null
status=$?
[ "$status" -le 1 ] || { echo "url-option-parse exited $status"; exit 1; }
