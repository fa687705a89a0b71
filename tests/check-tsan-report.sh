#!/bin/sh
# Runs PROGRAM (with the library TSAN_GLIB_LOCKS names preloaded), which
# races on purpose, and passes when ThreadSanitizer
# reports that race in FUNCTION: the ThreadSanitizer pass would see one.
#   check-tsan-report.sh FUNCTION PROGRAM [ARG...]
set -u
function=$1
shift
output=$(LD_PRELOAD=${TSAN_GLIB_LOCKS:-} "$@" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "no report: $* exited 0"
  exit 1
fi
if ! printf '%s\n' "$output" | grep -q 'WARNING: ThreadSanitizer: data race' ||
   ! printf '%s\n' "$output" | grep -q "#0 $function "; then
  printf '%s\n' "$output"
  echo "no data race reported in $function"
  exit 1
fi
printf '%s\n' "$output" | sed -n '/WARNING: ThreadSanitizer/,/SUMMARY/p'
