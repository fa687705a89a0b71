/* What one request prints: its table, its JSON record or the line that
 * says why it was refused; and the names of the errors that refuse it. */
#include "report.h"

#include "escape.h"
#include "request.h"
#include "unconverted.h"

#include <stdlib.h>
#include <string.h>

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
static const gchar *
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

void
request_outcome_clear (RequestOutcome *outcome)
{
  g_clear_pointer (&outcome->parsed, g_hash_table_unref);
  g_clear_object (&outcome->context);
  g_clear_error (&outcome->error);
  g_clear_pointer (&outcome->target, g_free);
  g_clear_pointer (&outcome->unconverted, g_array_unref);
}

/* Refused by the library or the tool, or with --strict for an option that
 * no table converts. */
gboolean
request_outcome_is_refused (const Config *config, const RequestOutcome *outcome)
{
  return outcome->error || (config->strict && outcome->unconverted);
}

void
append_unsigned (GString *out, guint64 number)
{
  gchar digits[24];
  gsize i = sizeof digits;

  do {
    digits[--i] = (gchar) ('0' + number % 10);
    number /= 10;
  } while (number);
  g_string_append_len (out, digits + i, (gssize) (sizeof digits - i));
}

void
append_signed (GString *out, gint number)
{
  if (number < 0)
    g_string_append_c (out, '-');
  append_unsigned (out, number < 0 ? -(guint64) number : (guint64) number);
}

/* Escapes `text` a piece of about REPORT_PIECE bytes at a time, as
 * escape_append() would escape it at once, and hands each piece to
 * `take`: a piece ends before a byte that starts a character, or past
 * four bytes that continue one, which no character of the text then holds
 * whole. */
void
report_escape_pieces (const gchar *text, gsize length, EscapeMode mode,
                      void (*take) (const GString *piece, gpointer data), gpointer data)
{
  g_autoptr (GString) piece = g_string_sized_new (REPORT_PIECE);
  gsize start = 0;

  while (start < length) {
    const gsize end = MIN (length, start + REPORT_PIECE);
    gsize cut = end;

    while (cut < length && cut > end - 3 && ((guchar) text[cut] & 0xc0) == 0x80)
      cut--;
    if (cut < length && ((guchar) text[cut] & 0xc0) == 0x80)
      cut = end;
    g_string_truncate (piece, 0);
    escape_append (piece, text + start, cut - start, mode);
    take (piece, data);
    start = cut;
  }
}

/* `text` escaped into `out`, or, with `holes` and when it is long, left
 * out of it for the writer of the report. */
static void
append_long_text (GString *out, GArray *holes, const gchar *text, gsize length, EscapeMode mode)
{
  if (holes && length >= REPORT_LONG_TEXT) {
    const ReportHole hole = { out->len, text, length, mode };
    g_array_append_val (holes, hole);
  } else {
    escape_append (out, text, length, mode);
  }
}

/* The entries of a table, sorted by name (strcmp). A request has a few
 * names, which insertion sort puts in order quickest; but the request
 * chooses how many, so past a few it is qsort, whose cost grows as
 * n log n, not as n squared. */
#define INSERTION_SORT_MAX 16

typedef struct {
  const gchar *name;
  gpointer value;
} Entry;

static int
compare_entries (const void *a, const void *b)
{
  return strcmp (((const Entry *) a)->name, ((const Entry *) b)->name);
}

static Entry *
sorted_entries (GHashTable *table, gsize *n_entries)
{
  const gsize size = g_hash_table_size (table);
  Entry *entries = g_new (Entry, size + 1);
  GHashTableIter iter;
  gpointer name, value;
  gsize n = 0, j;

  g_hash_table_iter_init (&iter, table);
  while (g_hash_table_iter_next (&iter, &name, &value)) {
    for (j = n++; size <= INSERTION_SORT_MAX && j > 0 && strcmp (entries[j - 1].name, name) > 0; j--)
      entries[j] = entries[j - 1];
    entries[j] = (Entry){ name, value };
  }
  if (size > INSERTION_SORT_MAX)
    qsort (entries, n, sizeof (Entry), compare_entries);
  *n_entries = n;
  return entries;
}

/* A value as a person reads it: a fraction as 30000/1001, a pair with the
 * separator its raw value used (640,480 or 640x480). */
static void
append_table_value (GString *out, const GValue *value, const gchar *raw_value)
{
  const GType type = G_VALUE_TYPE (value);
  gint num, denom;
  guint a, b;

  if (type == G_TYPE_STRING) {
    escape_append_text (out, g_value_get_string (value) ? g_value_get_string (value) : "(null)");
  } else if (type == G_TYPE_BOOLEAN) {
    g_string_append (out, g_value_get_boolean (value) ? "true" : "false");
  } else if (type == G_TYPE_INT) {
    append_signed (out, g_value_get_int (value));
  } else if (type == G_TYPE_UINT) {
    append_unsigned (out, g_value_get_uint (value));
  } else if (G_VALUE_HOLDS_FRACTION (value) && g_value_get_fraction (value, &num, &denom)) {
    append_signed (out, num);
    g_string_append_c (out, '/');
    append_signed (out, denom);
  } else if (G_VALUE_HOLDS_UNSIGNED_PAIR (value) && g_value_get_unsigned_pair (value, &a, &b)) {
    const gchar *sep = raw_value ? strpbrk (raw_value, ",x") : NULL;
    append_unsigned (out, a);
    g_string_append_c (out, sep ? *sep : ',');
    append_unsigned (out, b);
  } else {
    g_autofree gchar *contents = g_strdup_value_contents (value);
    escape_append_text (out, contents);
  }
}

/* The columns of a terminal that `text` takes: two for a wide character
 * (CJK), none for a combining mark or another zero-width character, one
 * for any other; ASCII is counted without decoding. Cells are UTF-8, as
 * escaping leaves them. */
gsize
screen_width (const gchar *text, gsize length)
{
  const gchar *const end = text + length;
  gsize width = 0;

  while (text < end) {
    gunichar c;

    if ((guchar) *text < 0x80) {
      width++;
      text++;
      continue;
    }
    c = g_utf8_get_char (text);
    width += g_unichar_iszerowidth (c) ? 0 : g_unichar_iswide (c) ? 2 : 1;
    text = g_utf8_next_char (text);
  }
  return width;
}

/* Whether the cells from `cell` to `end` are empty. */
static gboolean
rest_is_empty (const GString *cells, const gsize *starts, const gchar *const *long_cells, gsize cell, gsize end)
{
  for (; cell < end; cell++)
    if ((long_cells && long_cells[cell]) || cells->str[starts[cell]] != '\0')
      return FALSE;
  return TRUE;
}

/* A long run of `n` spaces before a cell, left out of `out` as a hole
 * without text, unless the cells after it are all empty: the line's end
 * would take the spaces off. */
static void
append_long_padding (GString *out, GArray *holes, gsize n, gboolean rest_empty)
{
  const ReportHole hole = { out->len, NULL, n, ESCAPE_TEXT };

  if (!rest_empty)
    g_array_append_val (holes, hole);
}

static void
add_screen_width (const GString *piece, gpointer width)
{
  *(gsize *) width += screen_width (piece->str, piece->len);
}

/* `n_cells` cells, `n_columns` a row, kept one after the other in `cells`,
 * each ended by a NUL, cell i starting at starts[i] (starts[n_cells] is
 * the end): a line a row after `indent`, each cell but a row's last padded
 * with spaces to its column's width on a screen and two more, and no
 * white space at the end of a line. */
static inline G_ALWAYS_INLINE void write_columns (GString *out, GArray *holes, const gchar *indent,
                                                   const GString *cells, const gsize *starts,
                                                   const gchar *const *long_cells, gsize n_cells,
                                                   guint n_columns);

void
report_columns (GString *out, const gchar *indent, const GString *cells, const gsize *starts,
                gsize n_cells, guint n_columns)
{
  write_columns (out, NULL, indent, cells, starts, NULL, n_cells, n_columns);
}

/* As report_columns(); a cell i whose long_cells[i] is not NULL is that
 * text escaped, not held in `cells` (where it is empty): it is escaped
 * straight into `out`, or with `holes` left out of it, and its width
 * measured a piece at a time. The white space that a long cell ends
 * with stays, as it may be written after the line's end is trimmed. */
void
report_columns_with_long_cells (GString *out, GArray *holes, const gchar *indent, const GString *cells,
                                const gsize *starts, const gchar *const *long_cells, gsize n_cells,
                                guint n_columns)
{
  /* Written out twice, so that a table without long cells (nearly every
   * one) looks for none. */
  if (long_cells)
    write_columns (out, holes, indent, cells, starts, long_cells, n_cells, n_columns);
  else
    write_columns (out, holes, indent, cells, starts, NULL, n_cells, n_columns);
}

static inline void
write_columns (GString *out, GArray *holes, const gchar *indent, const GString *cells, const gsize *starts,
               const gchar *const *long_cells, gsize n_cells, guint n_columns)
{
  g_autofree gsize *cell_widths = g_new (gsize, n_cells);
  gsize widths[REPORT_MAX_COLUMNS] = { 0 };
  gsize i;

  g_return_if_fail (n_columns <= REPORT_MAX_COLUMNS);
  /* A row's last cell is not padded: its width is not needed. */
  for (i = 0; i < n_cells; i += n_columns) {
    cell_widths[i + n_columns - 1] = 0;
    for (guint column = 0; column + 1 < n_columns; column++) {
      const gsize cell = i + column;
      if (long_cells && long_cells[cell]) {
        cell_widths[cell] = 0;
        report_escape_pieces (long_cells[cell], strlen (long_cells[cell]), ESCAPE_TEXT, add_screen_width,
                              &cell_widths[cell]);
      } else {
        cell_widths[cell] = screen_width (cells->str + starts[cell], starts[cell + 1] - starts[cell] - 1);
      }
      widths[column] = MAX (widths[column], cell_widths[cell]);
    }
  }
  for (i = 0; i < n_cells; i += n_columns) {
    gsize line_start = out->len;
    gsize line_end;
    guint column;

    g_string_append (out, indent);
    for (column = 0; column < n_columns; column++) {
      const gsize cell = i + column;
      if (long_cells && long_cells[cell]) {
        append_long_text (out, holes, long_cells[cell], strlen (long_cells[cell]), ESCAPE_TEXT);
        line_start = out->len;
      } else {
        g_string_append_len (out, cells->str + starts[cell], (gssize) (starts[cell + 1] - starts[cell] - 1));
      }
      if (column + 1 < n_columns) {
        const gsize pad = widths[column] - cell_widths[cell] + 2;
        if (holes && pad >= REPORT_LONG_TEXT)
          append_long_padding (out, holes, pad, rest_is_empty (cells, starts, long_cells, cell + 1, i + n_columns));
        else
          for (gsize left = pad; left > 0; left--)
            g_string_append_c (out, ' ');
      }
    }
    for (line_end = out->len; line_end > line_start && out->str[line_end - 1] == ' '; line_end--)
      ;
    g_string_truncate (out, line_end);
    g_string_append_c (out, '\n');
  }
}

/* The text of a row's cell in `column` when it is long: a text value or
 * a raw value; NULL otherwise. */
static const gchar *
long_cell_text (guint column, const GValue *value, const gchar *raw_value)
{
  const gchar *text = column == 2 && value && G_VALUE_TYPE (value) == G_TYPE_STRING ? g_value_get_string (value)
                      : column == 3                                                  ? raw_value
                                                                                     : NULL;

  return text && strlen (text) >= REPORT_LONG_TEXT ? text : NULL;
}

/* The request, then the header and one row a name: the names of the
 * parsed values, and with --raw those of the raw values too. */
static void
report_table (GString *out, GArray *holes, const RequestOutcome *outcome, gboolean show_raw)
{
  GHashTable *const parsed = outcome->parsed, *const raw = outcome->raw;
  const guint n_columns = show_raw ? 4 : 3;
  gsize n_parsed, n_raw, p = 0, r = 0;
  g_autofree Entry *parsed_entries = sorted_entries (parsed, &n_parsed);
  g_autofree Entry *raw_entries = sorted_entries (raw, &n_raw);
  const gsize max_cells = (gsize) n_columns * (n_parsed + n_raw + 1);
  g_autoptr (GString) cells = g_string_sized_new (256);
  g_autofree gsize *starts = g_new (gsize, max_cells + 1);
  g_autofree const gchar **long_cells = NULL; /* made for the first long value */
  /* A value is no longer than the request it was decoded from, but for a
   * profile's: one that is long and not looked for is held in `cells`. */
  const gboolean may_be_long = outcome->shown_length >= REPORT_LONG_TEXT;
  gsize n_cells = 0;
  gboolean header = TRUE;

  while (header || p < n_parsed || r < n_raw) {
    /* The two lists in step: a name in both gives one row. */
    const gint order = header ? 0 : p == n_parsed ? 1 : r == n_raw ? -1
                                : strcmp (parsed_entries[p].name, raw_entries[r].name);
    const gchar *name = header ? NULL : order <= 0 ? parsed_entries[p].name : raw_entries[r].name;
    const GValue *value = !header && order <= 0 ? parsed_entries[p++].value : NULL;
    const gchar *raw_value = !header && order >= 0 ? raw_entries[r++].value : NULL;
    guint column;

    if (!header && !value && !show_raw)
      continue;
    for (column = 0; column < n_columns; column++, n_cells++) {
      const gchar *long_text = NULL;

      starts[n_cells] = cells->len;
      if (may_be_long && !header)
        long_text = long_cell_text (column, value, raw_value);
      if (long_text) {
        if (!long_cells)
          long_cells = g_new0 (const gchar *, max_cells);
        long_cells[n_cells] = long_text;
      } else if (header)
        g_string_append (cells, (const gchar *[]){ "option", "type", "value", "raw" }[column]);
      else if (column == 0)
        escape_append_text (cells, name);
      else if (column == 1)
        g_string_append (cells, value ? G_VALUE_TYPE_NAME (value) : "(ignored)");
      else if (column == 2 && value)
        append_table_value (cells, value, raw_value);
      else if (column == 3 && raw_value)
        escape_append_text (cells, raw_value);
      g_string_append_c (cells, '\0');
    }
    header = FALSE;
  }
  starts[n_cells] = cells->len;

  append_long_text (out, holes, outcome->shown, outcome->shown_length, ESCAPE_TEXT);
  g_string_append_c (out, '\n');
  report_columns_with_long_cells (out, holes, "  ", cells, starts, long_cells, n_cells, n_columns);
}

/* "url-option-parse: access.log:12: REQUEST: MESSAGE", escaped; "-:12"
 * for standard input. */
static void
report_refusal (GString *err, const RequestOutcome *outcome, const gchar *message)
{
  g_string_append (err, PROGRAM ": ");
  if (outcome->file) {
    escape_append_text (err, outcome->file);
    g_string_append_c (err, ':');
    append_unsigned (err, outcome->line);
    g_string_append (err, ": ");
  }
  escape_append (err, outcome->shown, outcome->shown_length, ESCAPE_TEXT);
  g_string_append (err, ": ");
  escape_append_text (err, message);
  g_string_append_c (err, '\n');
}

/* The lines that one request's unconverted options take at most: a client
 * sends a few by mistake, and each line repeats the request, so a line of
 * many names would print its length times their number. */
#define REPORT_MAX_UNCONVERTED_LINES 16

/* One line for each option of the request that no table converts, after
 * its table, as a refusal names the request; past the most, one line that
 * counts the rest. */
static void
report_unconverted (GString *err, const RequestOutcome *outcome)
{
  g_autoptr (GString) message = NULL;
  guint n_lines, more;

  if (!outcome->unconverted)
    return;
  n_lines = MIN (outcome->unconverted->len, REPORT_MAX_UNCONVERTED_LINES);
  more = outcome->unconverted->len - n_lines;
  message = g_string_new (NULL);
  for (guint i = 0; i < n_lines; i++) {
    g_string_truncate (message, 0);
    unconverted_option_describe (message, &g_array_index (outcome->unconverted, UnconvertedOption, i));
    report_refusal (err, outcome, message->str);
  }
  if (more > 0) {
    g_string_printf (message, more == 1 ? "%u more option is not converted" : "%u more options are not converted",
                     more);
    report_refusal (err, outcome, message->str);
  }
}

/* A JSON string of `text`, left out of `out` as append_long_text() says. */
static void
append_json_string (GString *out, GArray *holes, const gchar *text)
{
  g_string_append_c (out, '"');
  append_long_text (out, holes, text, strlen (text), ESCAPE_JSON);
  g_string_append_c (out, '"');
}

static void
append_json_value (GString *out, GArray *holes, gconstpointer data)
{
  const GValue *value = data;
  const GType type = G_VALUE_TYPE (value);
  gint num, denom;
  guint a, b;

  g_string_append (out, "{\"type\":");
  escape_append_json (out, G_VALUE_TYPE_NAME (value));
  g_string_append (out, ",\"value\":");
  if (type == G_TYPE_STRING && g_value_get_string (value)) {
    append_json_string (out, holes, g_value_get_string (value));
  } else if (type == G_TYPE_STRING) {
    g_string_append (out, "null");
  } else if (type == G_TYPE_BOOLEAN) {
    g_string_append (out, g_value_get_boolean (value) ? "true" : "false");
  } else if (type == G_TYPE_INT) {
    append_signed (out, g_value_get_int (value));
  } else if (type == G_TYPE_UINT) {
    append_unsigned (out, g_value_get_uint (value));
  } else if (G_VALUE_HOLDS_FRACTION (value) && g_value_get_fraction (value, &num, &denom)) {
    g_string_append (out, "{\"numerator\":");
    append_signed (out, num);
    g_string_append (out, ",\"denominator\":");
    append_signed (out, denom);
    g_string_append_c (out, '}');
  } else if (G_VALUE_HOLDS_UNSIGNED_PAIR (value) && g_value_get_unsigned_pair (value, &a, &b)) {
    g_string_append_c (out, '[');
    append_unsigned (out, a);
    g_string_append_c (out, ',');
    append_unsigned (out, b);
    g_string_append_c (out, ']');
  } else {
    g_autofree gchar *contents = g_strdup_value_contents (value);
    escape_append_json (out, contents);
  }
  g_string_append_c (out, '}');
}

static void
append_json_raw (GString *out, GArray *holes, gconstpointer raw_value)
{
  append_json_string (out, holes, raw_value);
}

/* A table as a JSON object, its names in strcmp order. */
static void
append_json_table (GString *out, GArray *holes, const gchar *start, GHashTable *table,
                   void (*append_value) (GString *out, GArray *holes, gconstpointer value))
{
  gsize n_entries, i;
  g_autofree Entry *entries = sorted_entries (table, &n_entries);

  g_string_append (out, start);
  for (i = 0; i < n_entries; i++) {
    if (i)
      g_string_append_c (out, ',');
    escape_append_json_name (out, entries[i].name);
    g_string_append_c (out, ':');
    append_value (out, holes, entries[i].value);
  }
  g_string_append_c (out, '}');
}

/* The fields of a log line, each that it has: strings as written, the
 * referer and the agent with the log's escapes undone as in the target,
 * the status and the byte count as numbers, and "-" bytes as null. */
static void
append_log_fields (GString *out, const LogFields *fields)
{
  enum { AS_WRITTEN, UNESCAPED, NUMBER };
  const struct {
    const gchar *member;
    const LogField *field;
    gint kind;
  } members[] = {
    { ",\"host\":", &fields->host, AS_WRITTEN },       { ",\"user\":", &fields->user, AS_WRITTEN },
    { ",\"time\":", &fields->time, AS_WRITTEN },       { ",\"method\":", &fields->method, AS_WRITTEN },
    { ",\"protocol\":", &fields->protocol, AS_WRITTEN }, { ",\"status\":", &fields->status, NUMBER },
    { ",\"bytes\":", &fields->bytes, NUMBER },         { ",\"referer\":", &fields->referer, UNESCAPED },
    { ",\"agent\":", &fields->agent, UNESCAPED },
  };

  for (gsize i = 0; i < G_N_ELEMENTS (members); i++) {
    const LogField *field = members[i].field;
    gsize skip = 0;

    if (!field->text)
      continue;
    g_string_append (out, members[i].member);
    if (members[i].kind == NUMBER) {
      if (field->text[0] == '-') {
        g_string_append (out, "null");
        continue;
      }
      /* JSON has no leading zeros; the digits are kept, however many. */
      while (skip + 1 < field->length && field->text[skip] == '0')
        skip++;
      g_string_append_len (out, field->text + skip, (gssize) (field->length - skip));
    } else if (members[i].kind == UNESCAPED && memchr (field->text, '\\', field->length)) {
      gsize length;
      g_autofree gchar *text = unescape_field (field->text, field->length, &length);
      g_string_append_c (out, '"');
      escape_append (out, text, length, ESCAPE_JSON);
      g_string_append_c (out, '"');
    } else {
      g_string_append_c (out, '"');
      escape_append (out, field->text, field->length, ESCAPE_JSON);
      g_string_append_c (out, '"');
    }
  }
}

/* One JSON object on one line. Names are written as
 * escape_append_json_name() says, so a record never holds one key twice.
 * "parsed" says what the library did; a request that it parsed and
 * --strict refuses says so in "strict_refused", so that the records
 * refused, by either, are the ones that make the exit status 1. */
static void
report_json (GString *out, GArray *holes, const RequestOutcome *outcome, gboolean show_raw,
             gboolean unconverted_shown, gboolean strict)
{
  GHashTable *const parsed = outcome->parsed, *const raw = outcome->raw;
  const GError *const error = outcome->error;

  g_string_append (out, "{\"request\":\"");
  append_long_text (out, holes, outcome->shown, outcome->shown_length, ESCAPE_JSON);
  g_string_append_c (out, '"');
  if (outcome->file) {
    g_string_append (out, ",\"file\":");
    escape_append_json (out, outcome->file);
    g_string_append (out, ",\"line\":");
    append_unsigned (out, outcome->line);
  }
  append_log_fields (out, &outcome->fields);
  g_string_append (out, error ? ",\"parsed\":false" : ",\"parsed\":true");
  if (strict && !error && outcome->unconverted)
    g_string_append (out, ",\"strict_refused\":true");
  if (parsed && !error)
    append_json_table (out, holes, ",\"values\":{", parsed, append_json_value);
  if (raw && show_raw)
    append_json_table (out, holes, ",\"raw\":{", raw, append_json_raw);
  if (unconverted_shown && !error) {
    g_string_append (out, ",\"unconverted\":[");
    for (guint i = 0; outcome->unconverted && i < outcome->unconverted->len; i++) {
      const UnconvertedOption *unconverted = &g_array_index (outcome->unconverted, UnconvertedOption, i);
      g_string_append (out, i ? ",{\"option\":" : "{\"option\":");
      escape_append_json_name (out, unconverted->option);
      if (unconverted->suggestion) {
        g_string_append (out, ",\"suggestion\":");
        escape_append_json (out, unconverted->suggestion);
      }
      if (unconverted->media_type) {
        g_string_append (out, ",\"media_type\":");
        escape_append_json (out, unconverted->media_type);
      }
      g_string_append_c (out, '}');
    }
    g_string_append_c (out, ']');
  }
  if (error) {
    const gchar *code_name = error_code_name (error);
    g_string_append (out, ",\"error\":{\"domain\":");
    escape_append_json (out, g_quark_to_string (error->domain));
    g_string_append (out, ",\"code\":");
    append_signed (out, error->code);
    g_string_append (out, ",\"code_name\":");
    code_name ? escape_append_json (out, code_name) : g_string_append (out, "null");
    g_string_append (out, ",\"message\":");
    escape_append_json (out, error->message);
    g_string_append_c (out, '}');
  }
  g_string_append (out, "}\n");
}

/* What the outcome prints, to `out` or to `err`: nothing for a request
 * that --path left out or, with --quiet, for one that parsed and names no
 * option that --unconverted reports; with --quiet such a request gives
 * its lines of those options, and no table. */
void
report_write (const Config *config, const RequestOutcome *outcome, GString *out, GString *err)
{
  report_write_with_holes (config, outcome, out, err, NULL);
}

/* As report_write(); with `holes`, the long texts of `out` are left out
 * of it (ReportHole). */
void
report_write_with_holes (const Config *config, const RequestOutcome *outcome, GString *out, GString *err,
                         GArray *holes)
{
  if (outcome->skipped || (config->quiet && !outcome->error && !outcome->unconverted))
    return;
  if (config->json) {
    report_json (out, holes, outcome, config->show_raw, config->unconverted, config->strict);
  } else if (outcome->error) {
    report_refusal (err, outcome, outcome->error->message);
  } else {
    if (!config->quiet)
      report_table (out, holes, outcome, config->show_raw);
    report_unconverted (err, outcome);
  }
}
