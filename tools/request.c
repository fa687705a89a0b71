/* One request: its query, a fresh context configured as the command line
 * asks, its parse, and the names of the errors that refuse it. */
#include "url-option-parse.h"

#include <string.h>

G_DEFINE_QUARK (url-option-parse-error-quark, url_option_parse_error)

/* The names of the codes of each error domain a record can carry. */
static const gchar *const TOOL_ERROR_NAMES[] = {
  "URL_OPTION_PARSE_ERROR_NUL_BYTE",
};
G_STATIC_ASSERT (G_N_ELEMENTS (TOOL_ERROR_NAMES) == URL_OPTION_PARSE_N_ERRORS);

static const gchar *const LIBRARY_ERROR_NAMES[] = {
  "URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT", "URL_OPTION_PARSER_ERROR_INVALID_OPTION",
  "URL_OPTION_PARSER_ERROR_INVALID_VALUE",    "URL_OPTION_PARSER_ERROR_NO_OPTIONS",
  "URL_OPTION_PARSER_ERROR_MEDIA_TYPE",
};
G_STATIC_ASSERT (G_N_ELEMENTS (LIBRARY_ERROR_NAMES) == URL_OPTION_PARSER_ERROR_MEDIA_TYPE + 1);

static const gchar *const URI_ERROR_NAMES[] = {
  "G_URI_ERROR_FAILED",        "G_URI_ERROR_BAD_SCHEME",      "G_URI_ERROR_BAD_USER",
  "G_URI_ERROR_BAD_PASSWORD",  "G_URI_ERROR_BAD_AUTH_PARAMS", "G_URI_ERROR_BAD_HOST",
  "G_URI_ERROR_BAD_PORT",      "G_URI_ERROR_BAD_PATH",        "G_URI_ERROR_BAD_QUERY",
  "G_URI_ERROR_BAD_FRAGMENT",
};
G_STATIC_ASSERT (G_N_ELEMENTS (URI_ERROR_NAMES) == G_URI_ERROR_BAD_FRAGMENT + 1);

/* The name of the error's code, or NULL for a domain or code not listed. */
const gchar *
error_code_name (const GError *error)
{
  const struct {
    GQuark domain;
    const gchar *const *names;
    gsize n_names;
  } domains[] = {
    { URL_OPTION_PARSER_ERROR, LIBRARY_ERROR_NAMES, G_N_ELEMENTS (LIBRARY_ERROR_NAMES) },
    { URL_OPTION_PARSE_ERROR, TOOL_ERROR_NAMES, G_N_ELEMENTS (TOOL_ERROR_NAMES) },
    { G_URI_ERROR, URI_ERROR_NAMES, G_N_ELEMENTS (URI_ERROR_NAMES) },
  };
  for (gsize i = 0; i < G_N_ELEMENTS (domains); i++)
    if (error->domain == domains[i].domain && error->code >= 0 && (gsize) error->code < domains[i].n_names)
      return domains[i].names[error->code];
  return NULL;
}

UrlOptionParserContext *
configured_context (GError **error)
{
  UrlOptionParserContext *context = url_option_parser_context_new ();

  if (!url_option_parser_set_supported_video_media_types (
          context, config.video.default_type, (const gchar **) config.video.types, error) ||
      (config.audio_enabled &&
       !url_option_parser_set_supported_audio_media_types (
           context, config.audio.default_type, (const gchar **) config.audio.types, error))) {
    g_object_unref (context);
    return NULL;
  }
  if (config.profiles)
    url_option_parser_set_stream_profiles (context, config.profiles);
  return context;
}

/* The query part of a whole URL (or of an absolute path with a query);
 * anything else is taken as a query string already. */
static gchar *
request_query (const gchar *request, GError **error)
{
  gchar *query = NULL;

  if (!g_uri_peek_scheme (request) && request[0] != '/')
    return g_strdup (request);
  if (!g_uri_split (request, G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_PARSE_RELAXED, NULL, NULL,
                    NULL, NULL, NULL, &query, NULL, error))
    return NULL;
  return query ? query : g_strdup ("");
}

/* Parses one request with a fresh context and writes what it prints into
 * `report`. Runs on any thread: it reads the configuration only. */
void
request_run (const Request *request, Report *report)
{
  g_autoptr (GError) error = NULL;
  g_autofree gchar *query = NULL;
  g_autoptr (UrlOptionParserContext) context = NULL;
  GHashTable *parsed = NULL;
  GHashTable *raw = NULL;

  if (memchr (request->text, '\0', request->length))
    g_set_error_literal (&error, URL_OPTION_PARSE_ERROR, URL_OPTION_PARSE_ERROR_NUL_BYTE,
                         "request contains a NUL byte");
  else if ((query = request_query (request->text, &error)) && (context = configured_context (&error))) {
    raw = url_option_parser_get_raw_values (context);
    url_option_parser_parse (context, query, &parsed, &error);
  }

  report->parsed = error == NULL;
  if (config.quiet && !error) {
    /* nothing to show */
  } else if (config.json) {
    report_json (report->out, request, parsed, raw, error);
  } else if (error) {
    report_refusal (report->err, request, error->message);
  } else {
    report_table (report->out, request, parsed, raw);
  }
  g_clear_pointer (&parsed, g_hash_table_unref);
}
