/* One request: its query, a fresh context configured as the command line
 * asks, and its parse. */
#include "request.h"

#include "log-format.h"
#include "unconverted.h"

#include <string.h>

/* Not G_DEFINE_QUARK, whose cached copy the first threads that refuse a
 * request at the same moment would write at once: GLib's quark table
 * takes its lock on every call, as the library's own quark relies on. */
GQuark
url_option_parse_error_quark (void)
{
  return g_quark_from_static_string ("url-option-parse-error-quark");
}

UrlOptionParserContext *
configured_context (const Config *config, GError **error)
{
  UrlOptionParserContext *context = url_option_parser_context_new ();

  if (!url_option_parser_set_supported_video_media_types (
          context, config->video.default_type, (const gchar **) config->video.types, error) ||
      (config->audio_enabled &&
       !url_option_parser_set_supported_audio_media_types (
           context, config->audio.default_type, (const gchar **) config->audio.types, error))) {
    g_object_unref (context);
    return NULL;
  }
  if (config->profiles)
    url_option_parser_set_stream_profiles (context, config->profiles);
  return context;
}

/* Checks that the library takes the configuration, and lists once what
 * --unconverted compares a request's options with. FALSE with the
 * library's error otherwise: a usage error, not a refused request. */
gboolean
config_prepare (Config *config, GError **error)
{
  g_autoptr (UrlOptionParserContext) check = configured_context (config, error);

  if (!check)
    return FALSE;
  if (config->unconverted && !config->known_options)
    config->known_options = known_options_new (config, check);
  return TRUE;
}

/* Whether `text` starts with a URL's scheme and its colon, as GLib reads
 * one. Not g_uri_peek_scheme(), which interns the scheme: each scheme of
 * a log would stay in GLib's quark table for the whole run, some hundreds
 * of bytes apiece, and every request would take the table's lock. */
static gboolean
has_scheme (const gchar *text)
{
  g_autofree gchar *scheme = g_uri_parse_scheme (text);

  return scheme != NULL;
}

/* The query of a request in the query format: a query string as it is, or
 * the query part of a whole URL (or of an absolute path with a query),
 * which is set in `*owned`. The other parts stay as written, so that a
 * path or a fragment whose escapes are not UTF-8 does not refuse the
 * query. */
static const gchar *
request_query (const gchar *request, gchar **owned, GError **error)
{
  if (!has_scheme (request) && request[0] != '/')
    return request;
  if (!g_uri_split (request, G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED, NULL, NULL, NULL,
                    NULL, NULL, owned, NULL, error))
    return NULL;
  return *owned ? *owned : "";
}

/* HOST:PORT, the authority form that CONNECT sends. A host name can pass
 * for a URL's scheme ("cam.example:554" would be the scheme cam.example
 * and the path 554), so a colon followed by a port alone, with no path,
 * marks the authority form; a query or fragment after it does not make
 * it a URL, as it does not for "127.0.0.1:554?fps=1". */
static gboolean
is_authority_form (const gchar *target)
{
  const gsize length = strcspn (target, "?#");
  const gchar *colon = g_strrstr_len (target, (gssize) length, ":");

  return colon && colon + 1 < target + length &&
         colon + 1 + strspn (colon + 1, "0123456789") == target + length &&
         !memchr (target, '/', length);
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
  if (!has_scheme (target) || is_authority_form (target)) {
    g_set_error_literal (error, URL_OPTION_PARSE_ERROR, URL_OPTION_PARSE_ERROR_FORMAT,
                         "request target is not a path or an absolute URL");
    return FALSE;
  }
  return g_uri_split (target, G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED, NULL, NULL, NULL,
                      NULL, path, query, NULL, error);
}

/* Whether --path lets the target's path be checked: it matches one of
 * the patterns, as UTF-8; other bytes of a path count as U+FFFD. */
static gboolean
path_is_checked (const Config *config, const gchar *path)
{
  g_autofree gchar *valid = NULL;

  if (!config->paths)
    return TRUE;
  if (!g_utf8_validate (path, -1, NULL))
    path = valid = g_utf8_make_valid (path, -1);
  for (guint i = 0; i < config->paths->len; i++)
    if (g_pattern_match_string (g_ptr_array_index (config->paths, i), path))
      return TRUE;
  return FALSE;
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

/* The query of a request, or NULL with `error` set; `*owned` holds it
 * when it is not the request itself. In the request and combined
 * formats, `*target` and `*fields` are set when the line could be read,
 * and `*skipped` when --path leaves the target out. */
static const gchar *
read_query (const Config *config, const Request *request, gchar **owned, LogFields *fields,
            gchar **target, gsize *target_length, gboolean *skipped, GError **error)
{
  g_autofree gchar *path = NULL;

  if (holds_nul_byte (request->text, request->length, error))
    return NULL;
  if (config->format == INPUT_FORMAT_QUERY)
    return request_query (request->text, owned, error);
  if (!log_format_read (config->format, request->text, request->length, fields, target, target_length,
                        error))
    return NULL;
  /* A NUL byte that an escape of the log wrote. */
  if (holds_nul_byte (*target, *target_length, error))
    return NULL;
  if (!split_target (*target, &path, owned, error))
    return NULL;
  if (!path_is_checked (config, path)) {
    *skipped = TRUE;
    return NULL;
  }
  /* A target without a query is the empty request. */
  return *owned ? *owned : "";
}

/* Parses one request with a fresh context. Runs on any thread: it reads
 * the configuration only. A request read from a log line is shown as its
 * target. */
RequestOutcome
request_run (const Config *config, const Request *request)
{
  RequestOutcome outcome = {
    .file = request->file, .line = request->line, .shown = request->text, .shown_length = request->length,
  };
  g_autofree gchar *owned = NULL;
  const gchar *query;
  gsize target_length = 0;

  query = read_query (config, request, &owned, &outcome.fields, &outcome.target, &target_length,
                      &outcome.skipped, &outcome.error);
  if (outcome.skipped)
    return outcome;
  if (outcome.target) {
    outcome.shown = outcome.target;
    outcome.shown_length = target_length;
  }
  if (query && (outcome.context = configured_context (config, &outcome.error))) {
    outcome.raw = url_option_parser_get_raw_values (outcome.context);
    if (url_option_parser_parse (outcome.context, query, &outcome.parsed, &outcome.error) &&
        config->unconverted)
      outcome.unconverted = unconverted_options (config, query, outcome.raw, outcome.parsed);
  }
  return outcome;
}
