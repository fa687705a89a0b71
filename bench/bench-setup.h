// What the benchmarks share: the media types that their contexts support,
// and the parse of a request that the benchmark itself wrote, which must
// succeed.
#pragma once

#include "url-option-parser.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

inline const gchar *VIDEO_TYPES[] = { "jpeg", "h264", "h265", nullptr };
inline const gchar *AUDIO_TYPES[] = { "g711", nullptr };

// Parses @request on @context and frees the result; a refusal is the
// benchmark's own fault, so it aborts with the request (its first 200
// bytes) and the message rather than measure a refusal's cost.
inline void
parse_or_abort (UrlOptionParserContext *context, const std::string &request)
{
  GHashTable *result = nullptr;
  GError *error = nullptr;
  if (!url_option_parser_parse (context, request.c_str (), &result, &error)) {
    fprintf (stderr, "benchmark request refused: %.200s: %s\n", request.c_str (), error->message);
    abort ();
  }
  g_hash_table_unref (result);
}

} // namespace bench
