/* One request: its query, a fresh context configured as the command line
 * asks, and its parse. */
#pragma once

#include "config.h"
#include "report.h"

G_BEGIN_DECLS

/* A request and where it came from: its file ("-" for standard input)
 * and line there, or NULL and 0 for one given on the command line. */
typedef struct {
  gchar *text;
  gsize length; /* may hold NUL bytes, which the library cannot take */
  const gchar *file;
  guint64 line;
} Request;

UrlOptionParserContext *configured_context (const Config *config, GError **error);
RequestOutcome request_run (const Config *config, const Request *request);

G_END_DECLS
