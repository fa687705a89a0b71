#!/bin/sh
# The tool of the ThreadSanitizer pass, TSAN_TOOL, with the library that
# TSAN_GLIB_LOCKS names preloaded, for a test that runs it as
# $URL_OPTION_PARSE: the test itself does not preload it.
#   TSAN_TOOL=... tsan-preloaded-tool.sh [ARGUMENT...]
LD_PRELOAD=${TSAN_GLIB_LOCKS:-} exec "$TSAN_TOOL" "$@"
