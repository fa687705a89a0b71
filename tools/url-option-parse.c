/* url-option-parse: shows what stream requests parse into, and why a bad
 * one is refused. Uses only the library's public interface. */
#include <url-option-parser.h>

#include <errno.h>
#include <poll.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PROGRAM "url-option-parse"

/* 2 also for an input or output error. */
enum { EXIT_PARSED = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2 };

typedef struct {
  gchar *default_type;
  gchar **types; /* NULL-terminated, includes what the caller listed */
} MediaTypeConfig;

typedef struct {
  MediaTypeConfig video;
  MediaTypeConfig audio;
  gboolean audio_enabled;
  GHashTable *profiles; /* NULL when none was given */
  gboolean show_raw;
  gboolean json;
  gboolean quiet;
  gint jobs; /* 0: the number of processors for standard input */
} Config;

static void
media_type_config_clear (MediaTypeConfig *config)
{
  g_clear_pointer (&config->default_type, g_free);
  g_clear_pointer (&config->types, g_strfreev);
}

/* "DEFAULT[:TYPE,...]": without a list, the default is the one supported
 * media type. */
static gboolean
media_type_config_parse (MediaTypeConfig *config, const gchar *option, const gchar *text,
                         GError **error)
{
  const gchar *colon = strchr (text, ':');
  gchar *default_type = colon ? g_strndup (text, colon - text) : g_strdup (text);
  gchar **types;

  if (*default_type == '\0') {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                 "%s needs a default media type: %s", option, text);
    g_free (default_type);
    return FALSE;
  }
  if (colon) {
    types = g_strsplit (colon + 1, ",", -1);
  } else {
    types = g_new0 (gchar *, 2);
    types[0] = g_strdup (default_type);
  }
  media_type_config_clear (config);
  config->default_type = default_type;
  config->types = types;
  return TRUE;
}

static Config config;

static gboolean
on_video (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  (void) data;
  return media_type_config_parse (&config.video, option, value, error);
}

static gboolean
on_audio (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  (void) data;
  return media_type_config_parse (&config.audio, option, value, error);
}

static GHashTable *
profiles_table (void)
{
  if (!config.profiles)
    config.profiles = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  return config.profiles;
}

static gboolean
on_profile (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  const gchar *equals = strchr (value, '=');

  (void) data;
  if (!equals || equals == value) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                 "%s expects NAME=OPTIONS: %s", option, value);
    return FALSE;
  }
  g_hash_table_insert (profiles_table (), g_strndup (value, equals - value), g_strdup (equals + 1));
  return TRUE;
}

static gboolean
on_profiles_file (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  g_autoptr (GKeyFile) file = g_key_file_new ();
  g_auto (GStrv) names = NULL;
  GError *local_error = NULL;
  gsize i;

  (void) option;
  (void) data;
  if (!g_key_file_load_from_file (file, value, G_KEY_FILE_NONE, &local_error) ||
      !(names = g_key_file_get_keys (file, "profiles", NULL, &local_error))) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: %s", value,
                 local_error->message);
    g_error_free (local_error);
    return FALSE;
  }
  /* Installed even when the group holds no profile: with a table, an
   * unknown profile is dropped, not kept as an option. */
  profiles_table ();
  for (i = 0; names[i]; i++) {
    gchar *options = g_key_file_get_string (file, "profiles", names[i], &local_error);
    if (!options) {
      g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: %s", value,
                   local_error->message);
      g_error_free (local_error);
      return FALSE;
    }
    g_hash_table_insert (profiles_table (), g_strdup (names[i]), options);
  }
  return TRUE;
}

/* ------------------------------------------------------------------------
 * Escaping
 * ------------------------------------------------------------------------ */

/* `length` bytes of text as a terminal may show them: control bytes and
 * the backslash escaped (\n, \t, \x1b, \\), so that text that a client
 * chose cannot end a line, move the cursor or forge another line. Other
 * bytes are kept. */
static gboolean
needs_escape (guchar c)
{
  return c < 0x20 || c == 0x7f || c == '\\';
}

static void
append_escaped_len (GString *out, const gchar *text, gsize length)
{
  gsize i = 0;

  while (i < length) {
    gsize run = i;
    while (run < length && !needs_escape ((guchar) text[run]))
      run++;
    g_string_append_len (out, text + i, (gssize) (run - i));
    if (run == length)
      break;
    guchar c = (guchar) text[run];
    if (c == '\\')
      g_string_append (out, "\\\\");
    else if (c == '\n')
      g_string_append (out, "\\n");
    else if (c == '\r')
      g_string_append (out, "\\r");
    else if (c == '\t')
      g_string_append (out, "\\t");
    else
      g_string_append_printf (out, "\\x%02x", c);
    i = run + 1;
  }
}

static void
append_escaped (GString *out, const gchar *text)
{
  append_escaped_len (out, text, strlen (text));
}

/* A table cell: names are taken as written and may not be UTF-8, which the
 * column widths are counted in; names and values may hold control bytes. */
static void
append_table_text (GString *out, const gchar *text)
{
  if (g_utf8_validate (text, -1, NULL)) {
    append_escaped (out, text);
  } else {
    g_autofree gchar *valid = g_utf8_make_valid (text, -1);
    append_escaped (out, valid);
  }
}

/* A JSON string (RFC 8259): the text made valid UTF-8, with the quote, the
 * backslash and every control character escaped (DEL too, which a terminal
 * would otherwise receive). */
static gboolean
needs_json_escape (guchar c)
{
  return c < 0x20 || c == 0x7f || c == '"' || c == '\\';
}

static void
append_json_string (GString *out, const gchar *text)
{
  g_autofree gchar *valid = g_utf8_validate (text, -1, NULL) ? NULL : g_utf8_make_valid (text, -1);
  const gchar *p = valid ? valid : text;

  g_string_append_c (out, '"');
  while (*p) {
    const gchar *run = p;
    while (*run && !needs_json_escape ((guchar) *run))
      run++;
    g_string_append_len (out, p, run - p);
    if (!*run)
      break;
    switch (*run) {
    case '"': g_string_append (out, "\\\""); break;
    case '\\': g_string_append (out, "\\\\"); break;
    case '\b': g_string_append (out, "\\b"); break;
    case '\f': g_string_append (out, "\\f"); break;
    case '\n': g_string_append (out, "\\n"); break;
    case '\r': g_string_append (out, "\\r"); break;
    case '\t': g_string_append (out, "\\t"); break;
    default: g_string_append_printf (out, "\\u%04x", (guchar) *run);
    }
    p = run + 1;
  }
  g_string_append_c (out, '"');
}

static void
append_json_member (GString *out, gboolean *first, const gchar *name)
{
  if (!*first)
    g_string_append_c (out, ',');
  *first = FALSE;
  append_json_string (out, name);
  g_string_append_c (out, ':');
}

/* ------------------------------------------------------------------------
 * One request
 * ------------------------------------------------------------------------ */

/* A request and where it came from: its line on standard input, or 0 for
 * one given on the command line. */
typedef struct {
  gchar *text;
  gsize length; /* may hold NUL bytes, which the library cannot take */
  guint64 line;
} Request;

/* What one request prints, kept until it is its turn to be written. */
typedef struct {
  GString *out;
  GString *err;
  gboolean parsed;
} Report;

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

static UrlOptionParserContext *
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

static gint
compare_names (gconstpointer a, gconstpointer b)
{
  return strcmp (*(const gchar *const *) a, *(const gchar *const *) b);
}

/* The names of both tables, sorted, each once. */
static GPtrArray *
sorted_names (GHashTable *parsed, GHashTable *raw)
{
  GPtrArray *names = g_ptr_array_new ();
  GHashTableIter iter;
  gpointer key;

  g_hash_table_iter_init (&iter, parsed);
  while (g_hash_table_iter_next (&iter, &key, NULL))
    g_ptr_array_add (names, key);
  if (raw) {
    g_hash_table_iter_init (&iter, raw);
    while (g_hash_table_iter_next (&iter, &key, NULL))
      if (!g_hash_table_contains (parsed, key))
        g_ptr_array_add (names, key);
  }
  g_ptr_array_sort (names, compare_names);
  return names;
}

/* A value as a person reads it: a fraction as 30000/1001, a pair with the
 * separator its raw value used (640,480 or 640x480). */
static void
append_table_value (GString *out, const GValue *value, const gchar *raw_value)
{
  gint num, denom;
  guint a, b;

  if (G_VALUE_HOLDS_STRING (value)) {
    append_table_text (out, g_value_get_string (value) ? g_value_get_string (value) : "(null)");
  } else if (G_VALUE_HOLDS_BOOLEAN (value)) {
    g_string_append (out, g_value_get_boolean (value) ? "true" : "false");
  } else if (G_VALUE_HOLDS_FRACTION (value) && g_value_get_fraction (value, &num, &denom)) {
    g_string_append_printf (out, "%d/%d", num, denom);
  } else if (G_VALUE_HOLDS_UNSIGNED_PAIR (value) && g_value_get_unsigned_pair (value, &a, &b)) {
    const gchar *sep = raw_value ? strpbrk (raw_value, ",x") : NULL;
    g_string_append_printf (out, "%u%c%u", a, sep ? *sep : ',', b);
  } else {
    g_autofree gchar *contents = g_strdup_value_contents (value);
    append_table_text (out, contents);
  }
}

/* The cells of a table, kept one after the other in one string. */
typedef struct {
  GString *text;
  GArray *starts; /* gsize: where each cell begins in `text` */
} Cells;

static void
cells_end_cell (Cells *cells)
{
  g_string_append_c (cells->text, '\0');
}

static void
cells_begin_cell (Cells *cells)
{
  gsize start = cells->text->len;
  g_array_append_val (cells->starts, start);
}

static const gchar *
cells_get (const Cells *cells, guint index)
{
  return cells->text->str + g_array_index (cells->starts, gsize, index);
}

static void
cells_add (Cells *cells, const gchar *text)
{
  cells_begin_cell (cells);
  append_table_text (cells->text, text);
  cells_end_cell (cells);
}

static void
report_table (GString *out, const Request *request, GHashTable *parsed, GHashTable *raw)
{
  g_autoptr (GPtrArray) names = sorted_names (parsed, config.show_raw ? raw : NULL);
  const guint n_columns = config.show_raw ? 4 : 3;
  const guint n_cells = n_columns * (names->len + 1);
  Cells cells = { g_string_sized_new (256), g_array_sized_new (FALSE, FALSE, sizeof (gsize), n_cells) };
  gint widths[4] = { 0 };
  g_autofree gint *cell_widths = g_new (gint, n_cells);
  guint row, column, i;

  cells_add (&cells, "option");
  cells_add (&cells, "type");
  cells_add (&cells, "value");
  if (config.show_raw)
    cells_add (&cells, "raw");
  for (row = 0; row < names->len; row++) {
    const gchar *name = names->pdata[row];
    const GValue *value = g_hash_table_lookup (parsed, name);
    const gchar *raw_value = g_hash_table_lookup (raw, name);

    cells_add (&cells, name);
    cells_add (&cells, value ? G_VALUE_TYPE_NAME (value) : "(ignored)");
    cells_begin_cell (&cells);
    if (value)
      append_table_value (cells.text, value, raw_value);
    cells_end_cell (&cells);
    if (config.show_raw)
      cells_add (&cells, raw_value ? raw_value : "");
  }
  for (i = 0; i < n_cells; i++) {
    cell_widths[i] = (gint) g_utf8_strlen (cells_get (&cells, i), -1);
    widths[i % n_columns] = MAX (widths[i % n_columns], cell_widths[i]);
  }

  append_escaped_len (out, request->text, request->length);
  g_string_append_c (out, '\n');
  for (row = 0; row * n_columns < n_cells; row++) {
    gsize line_start = out->len;
    g_string_append (out, "  ");
    for (column = 0; column < n_columns; column++) {
      i = row * n_columns + column;
      g_string_append (out, cells_get (&cells, i));
      if (column + 1 < n_columns)
        for (gint pad = widths[column] - cell_widths[i] + 2; pad > 0; pad--)
          g_string_append_c (out, ' ');
    }
    while (out->len > line_start && out->str[out->len - 1] == ' ')
      g_string_truncate (out, out->len - 1);
    g_string_append_c (out, '\n');
  }
  g_string_free (cells.text, TRUE);
  g_array_unref (cells.starts);
}

/* "url-option-parse: -:12: REQUEST: MESSAGE", escaped. */
static void
report_refusal (GString *err, const Request *request, const gchar *message)
{
  g_string_append (err, PROGRAM ": ");
  if (request->line)
    g_string_append_printf (err, "-:%" G_GUINT64_FORMAT ": ", request->line);
  append_escaped_len (err, request->text, request->length);
  g_string_append (err, ": ");
  append_escaped (err, message);
  g_string_append_c (err, '\n');
}

static void
append_json_value (GString *out, const GValue *value)
{
  gboolean first = TRUE;
  gint num, denom;
  guint a, b;

  g_string_append_c (out, '{');
  append_json_member (out, &first, "type");
  append_json_string (out, G_VALUE_TYPE_NAME (value));
  append_json_member (out, &first, "value");
  if (G_VALUE_HOLDS_STRING (value)) {
    if (g_value_get_string (value))
      append_json_string (out, g_value_get_string (value));
    else
      g_string_append (out, "null");
  } else if (G_VALUE_HOLDS_BOOLEAN (value)) {
    g_string_append (out, g_value_get_boolean (value) ? "true" : "false");
  } else if (G_VALUE_HOLDS_INT (value)) {
    g_string_append_printf (out, "%d", g_value_get_int (value));
  } else if (G_VALUE_HOLDS_UINT (value)) {
    g_string_append_printf (out, "%u", g_value_get_uint (value));
  } else if (G_VALUE_HOLDS_FRACTION (value) && g_value_get_fraction (value, &num, &denom)) {
    g_string_append_printf (out, "{\"numerator\":%d,\"denominator\":%d}", num, denom);
  } else if (G_VALUE_HOLDS_UNSIGNED_PAIR (value) && g_value_get_unsigned_pair (value, &a, &b)) {
    g_string_append_printf (out, "[%u,%u]", a, b);
  } else {
    g_autofree gchar *contents = g_strdup_value_contents (value);
    append_json_string (out, contents);
  }
  g_string_append_c (out, '}');
}

static const gchar *
error_code_name (const GError *error)
{
  static const gchar *const names[] = {
    "URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT", "URL_OPTION_PARSER_ERROR_INVALID_OPTION",
    "URL_OPTION_PARSER_ERROR_INVALID_VALUE",    "URL_OPTION_PARSER_ERROR_NO_OPTIONS",
    "URL_OPTION_PARSER_ERROR_MEDIA_TYPE",
  };
  if (error->domain == URL_OPTION_PARSER_ERROR && error->code >= 0 &&
      (gsize) error->code < G_N_ELEMENTS (names))
    return names[error->code];
  return NULL;
}

static void
report_json (GString *out, const Request *request, GHashTable *parsed, GHashTable *raw,
             const GError *error)
{
  gboolean first = TRUE;
  guint i;

  g_string_append_c (out, '{');
  append_json_member (out, &first, "request");
  if (memchr (request->text, '\0', request->length)) {
    /* A NUL byte shows as U+FFFD, as bytes that are not UTF-8 do. */
    g_autofree gchar *shown = g_memdup2 (request->text, request->length + 1);
    for (i = 0; i < request->length; i++)
      if (shown[i] == '\0')
        shown[i] = '\xff';
    append_json_string (out, shown);
  } else {
    append_json_string (out, request->text);
  }
  if (request->line) {
    append_json_member (out, &first, "line");
    g_string_append_printf (out, "%" G_GUINT64_FORMAT, request->line);
  }
  append_json_member (out, &first, "parsed");
  g_string_append (out, error ? "false" : "true");
  if (parsed && !error) {
    g_autoptr (GPtrArray) names = sorted_names (parsed, NULL);
    gboolean first_value = TRUE;
    append_json_member (out, &first, "values");
    g_string_append_c (out, '{');
    for (i = 0; i < names->len; i++) {
      append_json_member (out, &first_value, names->pdata[i]);
      append_json_value (out, g_hash_table_lookup (parsed, names->pdata[i]));
    }
    g_string_append_c (out, '}');
  }
  if (raw && config.show_raw) {
    g_autoptr (GPtrArray) names = sorted_names (raw, NULL);
    gboolean first_raw = TRUE;
    append_json_member (out, &first, "raw");
    g_string_append_c (out, '{');
    for (i = 0; i < names->len; i++) {
      append_json_member (out, &first_raw, names->pdata[i]);
      append_json_string (out, g_hash_table_lookup (raw, names->pdata[i]));
    }
    g_string_append_c (out, '}');
  }
  if (error) {
    const gchar *code_name = error_code_name (error);
    gboolean first_error = TRUE;
    append_json_member (out, &first, "error");
    g_string_append_c (out, '{');
    append_json_member (out, &first_error, "code");
    g_string_append_printf (out, "%d", error->code);
    append_json_member (out, &first_error, "code_name");
    if (code_name)
      append_json_string (out, code_name);
    else
      g_string_append (out, "null");
    append_json_member (out, &first_error, "message");
    append_json_string (out, error->message);
    g_string_append_c (out, '}');
  }
  g_string_append (out, "}\n");
}

/* Parses one request with a fresh context and writes what it prints into
 * `report`. Runs on any thread: it reads the configuration only. */
static void
run_request (const Request *request, Report *report)
{
  g_autoptr (GError) error = NULL;
  g_autofree gchar *query = NULL;
  g_autoptr (UrlOptionParserContext) context = NULL;
  GHashTable *parsed = NULL;
  GHashTable *raw = NULL;

  if (memchr (request->text, '\0', request->length))
    g_set_error_literal (&error, g_quark_from_static_string ("url-option-parse-error-quark"), 0,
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

/* ------------------------------------------------------------------------
 * Output
 * ------------------------------------------------------------------------ */

/* Ends the program when standard output could not take what was written:
 * a full disk, a closed descriptor, a reader that went away. */
static void
check_output (void)
{
  if (fflush (stdout) == 0 && !ferror (stdout))
    return;
  fprintf (stderr, PROGRAM ": write error: %s\n", g_strerror (errno));
  exit (EXIT_USAGE);
}

/* Writes a report, in the order of the requests, and empties it. */
static void
write_report (Report *report)
{
  if (report->out->len)
    fwrite (report->out->str, 1, report->out->len, stdout);
  if (report->err->len) {
    /* Standard error is unbuffered: what came before it goes first. */
    check_output ();
    fwrite (report->err->str, 1, report->err->len, stderr);
  }
  g_string_truncate (report->out, 0);
  g_string_truncate (report->err, 0);
}

/* ------------------------------------------------------------------------
 * Batches of requests, parsed on several threads
 * ------------------------------------------------------------------------ */

/* Requests per thread in one batch: enough to keep the threads busy, few
 * enough that memory stays bounded whatever the length of the log. */
#define BATCH_PER_THREAD 256

typedef struct {
  Request *requests;
  Report *reports;
  guint n_requests;
  guint capacity;
  GThreadPool *pool; /* NULL: one thread */
  guint jobs;
  gint next;         /* the next request to take, shared by the workers */
  guint pending;     /* workers still running */
  GMutex lock;
  GCond done;
} Batch;

/* Each worker takes the next request until none is left, so that no
 * thread waits while another has many left. */
static void
batch_worker (gpointer data, gpointer user_data)
{
  Batch *batch = user_data;
  gint index;

  (void) data;
  while ((index = g_atomic_int_add (&batch->next, 1)) < (gint) batch->n_requests)
    run_request (&batch->requests[index], &batch->reports[index]);
  g_mutex_lock (&batch->lock);
  if (--batch->pending == 0)
    g_cond_signal (&batch->done);
  g_mutex_unlock (&batch->lock);
}

static void
batch_init (Batch *batch, guint jobs)
{
  guint i;

  memset (batch, 0, sizeof *batch);
  batch->jobs = jobs;
  batch->capacity = jobs * BATCH_PER_THREAD;
  batch->requests = g_new0 (Request, batch->capacity);
  batch->reports = g_new0 (Report, batch->capacity);
  for (i = 0; i < batch->capacity; i++) {
    batch->reports[i].out = g_string_new (NULL);
    batch->reports[i].err = g_string_new (NULL);
  }
  g_mutex_init (&batch->lock);
  g_cond_init (&batch->done);
  if (jobs > 1)
    batch->pool = g_thread_pool_new (batch_worker, batch, (gint) jobs, TRUE, NULL);
}

/* Parses the requests of the batch, writes their reports in order and
 * empties it. FALSE when any request was refused. */
static gboolean
batch_flush (Batch *batch)
{
  gboolean all_parsed = TRUE;
  guint i;

  if (batch->pool && batch->n_requests > 1) {
    g_atomic_int_set (&batch->next, 0);
    batch->pending = batch->jobs;
    for (i = 0; i < batch->jobs; i++)
      g_thread_pool_push (batch->pool, GUINT_TO_POINTER (i + 1), NULL);
    g_mutex_lock (&batch->lock);
    while (batch->pending > 0)
      g_cond_wait (&batch->done, &batch->lock);
    g_mutex_unlock (&batch->lock);
  } else {
    for (i = 0; i < batch->n_requests; i++)
      run_request (&batch->requests[i], &batch->reports[i]);
  }
  for (i = 0; i < batch->n_requests; i++) {
    all_parsed &= batch->reports[i].parsed;
    write_report (&batch->reports[i]);
    g_clear_pointer (&batch->requests[i].text, g_free);
  }
  batch->n_requests = 0;
  check_output ();
  return all_parsed;
}

/* Adds a copy of the request; parses the batch when it is full. */
static gboolean
batch_add (Batch *batch, const gchar *text, gsize length, guint64 line)
{
  Request *request = &batch->requests[batch->n_requests++];

  request->text = g_memdup2 (text, length + 1);
  request->length = length;
  request->line = line;
  return batch->n_requests < batch->capacity ? TRUE : batch_flush (batch);
}

static void
batch_clear (Batch *batch)
{
  guint i;

  if (batch->pool)
    g_thread_pool_free (batch->pool, FALSE, TRUE);
  for (i = 0; i < batch->capacity; i++) {
    g_string_free (batch->reports[i].out, TRUE);
    g_string_free (batch->reports[i].err, TRUE);
  }
  g_free (batch->requests);
  g_free (batch->reports);
  g_mutex_clear (&batch->lock);
  g_cond_clear (&batch->done);
}

/* Standard input, read in large blocks; lines are handed out where they
 * lie in the buffer. */
typedef struct {
  gchar *buffer;
  gsize start;    /* first byte not handed out yet */
  gsize end;      /* end of what was read */
  gsize capacity;
  gboolean at_end;
} LineReader;

/* The next line without its LF, NUL-terminated in the buffer, or FALSE at
 * the end of the input or on a read error (then `*read_errno` is set).
 * Before it would wait for more input, the batch is parsed and written, so
 * that a person typing requests, or a log followed as it grows, sees each
 * answer at once. */
static gboolean
line_reader_next (LineReader *reader, Batch *batch, gboolean *all_parsed, gchar **line,
                  gsize *length, int *read_errno)
{
  for (;;) {
    gchar *newline = reader->end > reader->start
                         ? memchr (reader->buffer + reader->start, '\n', reader->end - reader->start)
                         : NULL;
    if (newline || (reader->at_end && reader->start < reader->end)) {
      gsize line_end = newline ? (gsize) (newline - reader->buffer) : reader->end;
      *line = reader->buffer + reader->start;
      *length = line_end - reader->start;
      reader->buffer[line_end] = '\0';
      reader->start = newline ? line_end + 1 : line_end;
      return TRUE;
    }
    if (reader->at_end)
      return FALSE;

    /* Keep the start of a line that is not complete yet; room for its NUL. */
    if (reader->start > 0) {
      memmove (reader->buffer, reader->buffer + reader->start, reader->end - reader->start);
      reader->end -= reader->start;
      reader->start = 0;
    }
    if (reader->capacity - reader->end < 4096) {
      reader->capacity = MAX (reader->capacity * 2, 65536);
      reader->buffer = g_realloc (reader->buffer, reader->capacity);
    }

    struct pollfd ready = { 0, POLLIN, 0 };
    if (batch->n_requests > 0 && poll (&ready, 1, 0) == 0 && !batch_flush (batch))
      *all_parsed = FALSE;
    ssize_t got = read (0, reader->buffer + reader->end, reader->capacity - reader->end - 1);
    if (got > 0) {
      reader->end += (gsize) got;
    } else if (got == 0) {
      reader->at_end = TRUE;
    } else if (errno != EINTR) {
      *read_errno = errno;
      return FALSE;
    }
  }
}

/* A line that holds nothing but spaces and tabs. */
static gboolean
is_blank (const gchar *line, gsize length)
{
  gsize i;

  for (i = 0; i < length; i++)
    if (line[i] != ' ' && line[i] != '\t')
      return FALSE;
  return TRUE;
}

/* One request a line; blank lines and lines starting with "#" skipped. A
 * line ends at LF alone, a CR right before it is dropped, and the rest is
 * the request exactly as written. FALSE when standard input could not be
 * read. */
static gboolean
run_stdin (Batch *batch, gboolean *all_parsed)
{
  LineReader reader = { NULL, 0, 0, 0, FALSE };
  guint64 number = 0;
  int read_errno = 0;
  gchar *line;
  gsize length;

  while (line_reader_next (&reader, batch, all_parsed, &line, &length, &read_errno)) {
    number++;
    if (length > 0 && line[length - 1] == '\r')
      line[--length] = '\0';
    if (!is_blank (line, length) && line[0] != '#' && !batch_add (batch, line, length, number))
      *all_parsed = FALSE;
  }
  g_free (reader.buffer);
  if (!batch_flush (batch))
    *all_parsed = FALSE;
  if (read_errno) {
    fprintf (stderr, PROGRAM ": standard input: %s\n", g_strerror (read_errno));
    return FALSE;
  }
  return TRUE;
}

static const gchar *DESCRIPTION =
  "Each REQUEST is a query string, with or without its leading \"?\", or a\n"
  "whole URL whose query part is taken; \"-\" reads requests from standard\n"
  "input, one a line (blank lines and lines starting with \"#\" are skipped).\n"
  "Each request is parsed with a fresh context.\n"
  "\n"
  "Without --video and --audio the context supports the video media types\n"
  "jpeg, h264 and h265 with the default h264, and the audio media type g711.\n"
  "\n"
  "Exit status: 0 when every request parsed, 1 when any was refused,\n"
  "2 for a usage error or when standard input or output failed.\n"
  "\n"
  "Examples:\n"
  "  " PROGRAM " 'videocodec=h264&resolution=1920x1080&fps=30000/1001'\n"
  "  " PROGRAM " 'rtsp://camera.example/stream?videocodec=jpeg&compression=30'\n"
  "  " PROGRAM " --video jpeg:jpeg,mjpeg --no-audio 'fps=15'\n"
  "  " PROGRAM " --profile hd='resolution=1920x1080&fps=30' 'streamprofile=hd'\n"
  "  " PROGRAM " --json - < requests.log\n"
  "  " PROGRAM " --quiet --jobs 4 - < access.log\n";

int
main (int argc, char **argv)
{
  /* Requests and profiles are taken as bytes, not converted from the
   * locale's character set: the library decodes them itself. */
  g_auto (GStrv) requests = NULL;
  gboolean show_version = FALSE;
  GOptionEntry entries[] = {
    { "video", 0, 0, G_OPTION_ARG_CALLBACK, (gpointer) on_video,
      "Video media types: the default, then the supported ones", "DEFAULT[:TYPE,...]" },
    { "audio", 0, 0, G_OPTION_ARG_CALLBACK, (gpointer) on_audio,
      "Audio media types: the default, then the supported ones", "DEFAULT[:TYPE,...]" },
    { "no-audio", 0, G_OPTION_FLAG_REVERSE, G_OPTION_ARG_NONE, &config.audio_enabled,
      "Leave the audio media types unconfigured", NULL },
    { "profile", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_profile,
      "Install a stream profile (repeatable)", "NAME=OPTIONS" },
    { "profiles", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_profiles_file,
      "Read stream profiles from the [profiles] group of a key file", "FILE" },
    { "raw", 0, 0, G_OPTION_ARG_NONE, &config.show_raw,
      "Also show the decoded raw values, ignored options included", NULL },
    { "json", 0, 0, G_OPTION_ARG_NONE, &config.json,
      "Print one JSON object per request (JSON Lines)", NULL },
    { "quiet", 'q', 0, G_OPTION_ARG_NONE, &config.quiet,
      "Print only the refused requests", NULL },
    { "jobs", 'j', 0, G_OPTION_ARG_INT, &config.jobs,
      "Parse on N threads (default: one per processor for -, else 1)", "N" },
    { "version", 0, 0, G_OPTION_ARG_NONE, &show_version, "Print the version and exit", NULL },
    { G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &requests, NULL, "REQUEST..." },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options = g_option_context_new (NULL);
  g_autoptr (GError) error = NULL;
  gboolean all_parsed = TRUE;
  gboolean input_failed = FALSE;
  gboolean reads_stdin = FALSE;
  Batch batch;
  gsize i;

  setlocale (LC_ALL, "");
  g_set_prgname (PROGRAM);

  config.audio_enabled = TRUE;
  media_type_config_parse (&config.video, "--video", "h264:jpeg,h264,h265", NULL);
  media_type_config_parse (&config.audio, "--audio", "g711:g711", NULL);

  g_option_context_set_summary (options, "Show what media stream requests parse into.");
  g_option_context_set_description (options, DESCRIPTION);
  g_option_context_add_main_entries (options, entries, NULL);
  if (!g_option_context_parse (options, &argc, &argv, &error)) {
    fprintf (stderr, PROGRAM ": %s\nTry \"" PROGRAM " --help\".\n", error->message);
    return EXIT_USAGE;
  }
  if (show_version) {
    printf (PROGRAM " %s\n", PACKAGE_VERSION);
    check_output ();
    return EXIT_PARSED;
  }
  if (!requests || !requests[0]) {
    fprintf (stderr, PROGRAM ": no REQUEST given\nTry \"" PROGRAM " --help\".\n");
    return EXIT_USAGE;
  }

  /* A configuration that the library refuses is a usage error, not a
   * refused request. */
  {
    g_autoptr (UrlOptionParserContext) check = configured_context (&error);
    if (!check) {
      fprintf (stderr, PROGRAM ": %s\n", error->message);
      return EXIT_USAGE;
    }
  }

  if (config.jobs < 0) {
    fprintf (stderr, PROGRAM ": --jobs needs a number of threads from 1 on\nTry \"" PROGRAM " --help\".\n");
    return EXIT_USAGE;
  }
  for (i = 0; requests[i]; i++)
    reads_stdin |= strcmp (requests[i], "-") == 0;
  batch_init (&batch, config.jobs ? (guint) config.jobs : reads_stdin ? g_get_num_processors () : 1);
  for (i = 0; requests[i]; i++) {
    if (strcmp (requests[i], "-") == 0) {
      if (!batch_flush (&batch))
        all_parsed = FALSE;
      if (!run_stdin (&batch, &all_parsed))
        input_failed = TRUE;
    } else if (!batch_add (&batch, requests[i], strlen (requests[i]), 0)) {
      all_parsed = FALSE;
    }
  }
  if (!batch_flush (&batch))
    all_parsed = FALSE;
  batch_clear (&batch);

  media_type_config_clear (&config.video);
  media_type_config_clear (&config.audio);
  g_clear_pointer (&config.profiles, g_hash_table_unref);
  if (fclose (stdout) != 0) {
    fprintf (stderr, PROGRAM ": write error: %s\n", g_strerror (errno));
    return EXIT_USAGE;
  }
  if (input_failed)
    return EXIT_USAGE;
  return all_parsed ? EXIT_PARSED : EXIT_REFUSED;
}
