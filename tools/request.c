/* One request: its query, a fresh context configured as the command line
 * asks, its parse, and the names of the errors that refuse it. */
#include "url-option-parse.h"

#include <string.h>

G_DEFINE_QUARK (url-option-parse-error-quark, url_option_parse_error)

/* The names of the codes of each error domain a record can carry. */
static const gchar *const TOOL_ERROR_NAMES[] = {
  "URL_OPTION_PARSE_ERROR_NUL_BYTE",
  "URL_OPTION_PARSE_ERROR_FORMAT",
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
 * anything else is taken as a query string already. The other parts stay
 * as written, so that a path or a fragment whose escapes are not UTF-8
 * does not refuse the query. */
static gchar *
request_query (const gchar *request, GError **error)
{
  gchar *query = NULL;

  if (!g_uri_peek_scheme (request) && request[0] != '/')
    return g_strdup (request);
  if (!g_uri_split (request, G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED, NULL, NULL, NULL,
                    NULL, NULL, &query, NULL, error))
    return NULL;
  return query ? query : g_strdup ("");
}

/* The path and the query of a request target, both as sent: a path with
 * an optional query ("*" is one), or an absolute URL. The query is NULL
 * when the target has none. */
static gboolean
split_target (const gchar *target, gchar **path, gchar **query, GError **error)
{
  if (target[0] == '/' || strcmp (target, "*") == 0) {
    const gsize path_length = strcspn (target, "?#");
    *path = g_strndup (target, path_length);
    *query = target[path_length] == '?'
                 ? g_strndup (target + path_length + 1, strcspn (target + path_length + 1, "#"))
                 : NULL;
    return TRUE;
  }
  if (!g_uri_peek_scheme (target)) {
    g_set_error_literal (error, URL_OPTION_PARSE_ERROR, URL_OPTION_PARSE_ERROR_FORMAT,
                         "request target is not a path or an absolute URL");
    return FALSE;
  }
  return g_uri_split (target, G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED, NULL, NULL, NULL,
                      NULL, path, query, NULL, error);
}

/* Whether --path lets the target's path be checked. The pattern is
 * matched as UTF-8; other bytes of a path count as U+FFFD. */
static gboolean
path_is_checked (const gchar *path)
{
  g_autofree gchar *valid = NULL;

  if (!config.path)
    return TRUE;
  if (!g_utf8_validate (path, -1, NULL))
    path = valid = g_utf8_make_valid (path, -1);
  return g_pattern_match_string (config.path, path);
}

/* TRUE, with `error` set, when `text` holds a NUL byte: the library would
 * read the request only up to it. */
static gboolean
holds_nul_byte (const gchar *text, gsize length, GError **error)
{
  if (!memchr (text, '\0', length))
    return FALSE;
  g_set_error_literal (error, URL_OPTION_PARSE_ERROR, URL_OPTION_PARSE_ERROR_NUL_BYTE,
                       "request contains a NUL byte");
  return TRUE;
}

/* The query of a request, or NULL with `error` set. In the request and
 * combined formats, `*target` is set to the request target when the line
 * has one, and `*skipped` when --path leaves it out. */
static gchar *
read_query (const Request *request, gchar **target, gsize *target_length, gboolean *skipped,
            GError **error)
{
  g_autofree gchar *path = NULL;
  gchar *query = NULL;
  const gchar *unread;

  if (holds_nul_byte (request->text, request->length, error))
    return NULL;
  if (config.format == INPUT_FORMAT_QUERY)
    return request_query (request->text, error);
  if ((unread = log_format_read (config.format, request->text, request->length, target, target_length))) {
    g_set_error_literal (error, URL_OPTION_PARSE_ERROR, URL_OPTION_PARSE_ERROR_FORMAT, unread);
    return NULL;
  }
  /* A NUL byte that an escape of the log wrote. */
  if (holds_nul_byte (*target, *target_length, error))
    return NULL;
  if (!split_target (*target, &path, &query, error))
    return NULL;
  if (!path_is_checked (path)) {
    *skipped = TRUE;
    g_free (query);
    return NULL;
  }
  /* A target without a query is the empty request. */
  return query ? query : g_strdup ("");
}

/* Parses one request with a fresh context and writes what it prints into
 * `report`. Runs on any thread: it reads the configuration only. A
 * request read from a log line is shown as its target. */
void
request_run (const Request *request, Report *report)
{
  g_autoptr (GError) error = NULL;
  g_autofree gchar *query = NULL;
  g_autofree gchar *target = NULL;
  g_autoptr (UrlOptionParserContext) context = NULL;
  GHashTable *parsed = NULL;
  GHashTable *raw = NULL;
  Request shown = *request;
  gsize target_length = 0;
  gboolean skipped = FALSE;

  query = read_query (request, &target, &target_length, &skipped, &error);
  if (skipped) {
    report->parsed = TRUE;
    return;
  }
  if (target) {
    shown.text = target;
    shown.length = target_length;
  }
  if (query && (context = configured_context (&error))) {
    raw = url_option_parser_get_raw_values (context);
    url_option_parser_parse (context, query, &parsed, &error);
  }

  report->parsed = error == NULL;
  if (config.quiet && !error) {
    /* nothing to show */
  } else if (config.json) {
    report_json (report->out, &shown, parsed, raw, error);
  } else if (error) {
    report_refusal (report->err, &shown, error->message);
  } else {
    report_table (report->out, &shown, parsed, raw);
  }
  g_clear_pointer (&parsed, g_hash_table_unref);
}
