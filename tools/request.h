/* One request: its query, a fresh context configured as the command line
 * asks, and its parse. */
#pragma once

#include "config.h"
#include "report.h"

G_BEGIN_DECLS

/* Errors of the tool's own, for a request that never reaches the library:
 * raised here and by the reader of log formats. */
#define URL_OPTION_PARSE_ERROR (url_option_parse_error_quark ())
GQuark url_option_parse_error_quark (void);

typedef enum {
  URL_OPTION_PARSE_ERROR_NUL_BYTE, /* the request holds a NUL byte */
  URL_OPTION_PARSE_ERROR_FORMAT,   /* the line is not of the format --format names */
  URL_OPTION_PARSE_N_ERRORS
} UrlOptionParseError;

/* A request and where it came from: its file ("-" for standard input)
 * and line there, or NULL and 0 for one given on the command line. */
typedef struct {
  gchar *text;
  gsize length; /* may hold NUL bytes, which the library cannot take */
  const gchar *file;
  guint64 line;
} Request;

UrlOptionParserContext *configured_context (const Config *config, GError **error);
gboolean config_prepare (Config *config, GError **error);
RequestOutcome request_run (const Config *config, const Request *request);

G_END_DECLS
