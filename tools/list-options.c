/* --list-options: the request options that the configured media types and
 * the generic table hold, from url_option_parser_list_options(), as
 * columns for people or as one JSON object per entry. */
#include "list-options.h"

#include "command-line.h"
#include "escape.h"
#include "option-rows.h"
#include "report.h"
#include "request.h"

#include <string.h>

static gboolean
is_listed (const gchar *const *media_types, const gchar *media_type)
{
  return media_types && g_strv_contains (media_types, media_type);
}

/* The entry with its media type replaced. */
static GVariant *
with_media_type (GVariant *entry, const gchar *media_type)
{
  GVariantBuilder builder;
  GVariantIter fields;
  const gchar *key;
  GVariant *value;

  g_variant_builder_init (&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_iter_init (&fields, entry);
  while (g_variant_iter_next (&fields, "{&sv}", &key, &value)) {
    g_variant_builder_add (&builder, "{sv}", key,
                           strcmp (key, "media_type") == 0 ? g_variant_new_string (media_type) : value);
    g_variant_unref (value);
  }
  return g_variant_builder_end (&builder);
}

/* The media types of a set that is configured, or NULL. */
static const gchar *const *
configured_set (const Config *config, const gchar *kind)
{
  if (strcmp (kind, "video") == 0)
    return (const gchar *const *) config->video.types;
  if (strcmp (kind, "audio") == 0 && config->audio_enabled)
    return (const gchar *const *) config->audio.types;
  return NULL;
}

/* A string field of an entry, or "". */
static const gchar *
entry_field (GVariant *entry, const gchar *key)
{
  const gchar *text = "";
  g_variant_lookup (entry, key, "&s", &text);
  return text;
}

/* The entry of `option` in `entries`, or NULL. */
static GVariant *
find_entry (GPtrArray *entries, const gchar *option)
{
  for (guint i = 0; i < entries->len; i++)
    if (strcmp (entry_field (g_ptr_array_index (entries, i), "option"), option) == 0)
      return g_ptr_array_index (entries, i);
  return NULL;
}

/* Whether `name` is among the first `n` names of `names`. */
static gboolean
is_among_first (const gchar *const *names, gsize n, const gchar *name)
{
  for (gsize i = 0; i < n; i++)
    if (strcmp (names[i], name) == 0)
      return TRUE;
  return FALSE;
}

static gint
compare_entries (gconstpointer a, gconstpointer b)
{
  GVariant *entry_a = *(GVariant *const *) a, *entry_b = *(GVariant *const *) b;
  const gint order = strcmp (entry_field (entry_a, "media_type"), entry_field (entry_b, "media_type"));

  return order ? order : strcmp (entry_field (entry_a, "option"), entry_field (entry_b, "option"));
}

/* The entries of the context's list that a request to this configuration
 * can use, in the list's order (by media type, then option): those of the
 * configured video and audio media types and the generic ones (media type
 * ""), and the selectors (videocodec, audiocodec) of each configured set,
 * one for each of its media types. The context lists every table it has,
 * the built-in media types that are not configured included, and holds a
 * selector in each built-in table only; a selector's entry says what its
 * set accepts, the same in each table, so one stands for all. */
static GVariant *
configured_entries (const Config *config, UrlOptionParserContext *context)
{
  g_autoptr (GVariant) list = url_option_parser_list_options (context);
  g_autoptr (GPtrArray) entries = g_ptr_array_new_with_free_func ((GDestroyNotify) g_variant_unref);
  g_autoptr (GPtrArray) selectors = g_ptr_array_new_with_free_func ((GDestroyNotify) g_variant_unref);
  GVariantBuilder builder;
  GVariantIter iter;
  GVariant *entry;
  guint i;

  g_variant_iter_init (&iter, list);
  while ((entry = g_variant_iter_next_value (&iter))) {
    const gchar *media_type = entry_field (entry, "media_type");
    if (*entry_field (entry, "selects")) {
      if (!find_entry (selectors, entry_field (entry, "option")))
        g_ptr_array_add (selectors, g_variant_ref (entry));
    } else if (*media_type == '\0' || is_listed ((const gchar *const *) config->video.types, media_type) ||
               (config->audio_enabled && is_listed ((const gchar *const *) config->audio.types, media_type))) {
      g_ptr_array_add (entries, g_variant_ref (entry));
    }
    g_variant_unref (entry);
  }
  for (i = 0; i < selectors->len; i++) {
    GVariant *selector = g_ptr_array_index (selectors, i);
    const gchar *const *set = configured_set (config, entry_field (selector, "selects"));
    for (gsize t = 0; set && set[t]; t++)
      if (!is_among_first (set, t, set[t]))
        g_ptr_array_add (entries, g_variant_ref_sink (with_media_type (selector, set[t])));
  }
  g_ptr_array_sort (entries, compare_entries);

  g_variant_builder_init (&builder, G_VARIANT_TYPE ("aa{sv}"));
  for (i = 0; i < entries->len; i++)
    g_variant_builder_add_value (&builder, g_ptr_array_index (entries, i));
  return g_variant_ref_sink (g_variant_builder_end (&builder));
}

/* A field of the list as JSON: numbers as numbers, a boolean as true or
 * false, strings escaped as in the tool's other records, arrays as arrays.
 * The list holds no other kind of value; one would be written as its
 * GVariant text, as a string. */
static void
append_json_variant (GString *out, GVariant *value)
{
  if (g_variant_is_of_type (value, G_VARIANT_TYPE_BOOLEAN)) {
    g_string_append (out, g_variant_get_boolean (value) ? "true" : "false");
  } else if (g_variant_is_of_type (value, G_VARIANT_TYPE_UINT32)) {
    append_unsigned (out, g_variant_get_uint32 (value));
  } else if (g_variant_is_of_type (value, G_VARIANT_TYPE_INT32)) {
    append_signed (out, g_variant_get_int32 (value));
  } else if (g_variant_is_of_type (value, G_VARIANT_TYPE_STRING)) {
    escape_append_json (out, g_variant_get_string (value, NULL));
  } else if (g_variant_is_of_type (value, G_VARIANT_TYPE_ARRAY) &&
             !g_variant_is_of_type (value, G_VARIANT_TYPE_DICTIONARY)) {
    gsize n = g_variant_n_children (value), i;
    g_string_append_c (out, '[');
    for (i = 0; i < n; i++) {
      g_autoptr (GVariant) element = g_variant_get_child_value (value, i);
      if (i)
        g_string_append_c (out, ',');
      append_json_variant (out, element);
    }
    g_string_append_c (out, ']');
  } else {
    g_autofree gchar *text = g_variant_print (value, FALSE);
    escape_append_json (out, text);
  }
}

/* One object a line, its members in the order of the entry's fields. */
static void
append_json_records (GString *out, GVariant *entries)
{
  GVariantIter iter;
  GVariant *entry;

  g_variant_iter_init (&iter, entries);
  while ((entry = g_variant_iter_next_value (&iter))) {
    GVariantIter fields;
    const gchar *key;
    GVariant *value;
    gboolean first = TRUE;

    g_string_append_c (out, '{');
    g_variant_iter_init (&fields, entry);
    while (g_variant_iter_next (&fields, "{&sv}", &key, &value)) {
      if (!first)
        g_string_append_c (out, ',');
      first = FALSE;
      escape_append_json_name (out, key);
      g_string_append_c (out, ':');
      append_json_variant (out, value);
      g_variant_unref (value);
    }
    g_string_append (out, "}\n");
    g_variant_unref (entry);
  }
}

enum { ACCEPTED_COLUMN = 3, N_COLUMNS = 5 };

/* The accepted values are wrapped at word boundaries to this width, so
 * that the summary, the last column, stays on the row's first line and in
 * view: the table of the built-in media types then takes at most 131
 * columns. A word wider than the column stays whole; --json gives the
 * text as it is. */
#define ACCEPTED_WIDTH 24

/* The accepted values as a terminal shows them: without the backquotes
 * around literal text, which are Markdown's and which the table of
 * docs/options.md keeps. */
static gchar *
without_backquotes (const gchar *text)
{
  GString *plain = g_string_sized_new (strlen (text));
  for (; *text; text++)
    if (*text != '`')
      g_string_append_c (plain, *text);
  return g_string_free (plain, FALSE);
}

/* `text`, escaped as the tool's tables are, in lines of at most `width`
 * screen columns, broken at spaces. Escaping comes first, so that the widths
 * are those shown; it leaves spaces as they are. */
static GPtrArray *
wrapped_lines (const gchar *text, gsize width)
{
  GPtrArray *lines = g_ptr_array_new_with_free_func (g_free);
  g_autoptr (GString) escaped = g_string_new (NULL);
  g_autoptr (GString) line = g_string_new (NULL);
  g_auto (GStrv) words = NULL;
  gsize line_width = 0;

  escape_append_text (escaped, text);
  words = g_strsplit (escaped->str, " ", -1);
  for (gchar **word = words; *word; word++) {
    gsize word_width = screen_width (*word, strlen (*word));
    if (line->len > 0 && line_width + 1 + word_width > width) {
      g_ptr_array_add (lines, g_strdup (line->str));
      g_string_truncate (line, 0);
      line_width = 0;
    }
    if (line->len > 0) {
      g_string_append_c (line, ' ');
      line_width++;
    }
    g_string_append (line, *word);
    line_width += word_width;
  }
  g_ptr_array_add (lines, g_strdup (line->str));
  return lines;
}

/* A cell of `text` as it is (`escape` FALSE: it is escaped already), or
 * escaped as the tool's tables are. */
static void
add_cell (GString *cells, GArray *starts, const gchar *text, gboolean escape)
{
  gsize start = cells->len;
  g_array_append_val (starts, start);
  if (escape)
    escape_append_text (cells, text);
  else
    g_string_append (cells, text);
  g_string_append_c (cells, '\0');
}

/* A header and one line a row, and more where its accepted values wrap,
 * each cell escaped as the tool's tables are, in the tool's columns
 * (report_columns). */
static void
append_columns (GString *out, GVariant *entries)
{
  static const gchar *const header[N_COLUMNS] = { "option", "media types", "type", "accepted", "summary" };
  g_autoptr (GPtrArray) rows = option_rows_new (entries, FALSE);
  g_autoptr (GString) cells = g_string_sized_new (4096);
  g_autoptr (GArray) starts = g_array_new (FALSE, FALSE, sizeof (gsize));
  guint i, column;

  for (column = 0; column < N_COLUMNS; column++)
    add_cell (cells, starts, header[column], FALSE);
  for (i = 0; i < rows->len; i++) {
    const OptionRow *row = g_ptr_array_index (rows, i);
    g_autofree gchar *accepted = without_backquotes (row->accepted);
    g_autoptr (GPtrArray) accepted_lines = wrapped_lines (accepted, ACCEPTED_WIDTH);

    /* Without merged options a row holds one; a caller's parser, which
     * the tool never registers, has no type. */
    add_cell (cells, starts, g_ptr_array_index (row->options, 0), TRUE);
    add_cell (cells, starts, row->media_types->str, TRUE);
    add_cell (cells, starts, *row->type ? row->type : "-", TRUE);
    add_cell (cells, starts, g_ptr_array_index (accepted_lines, 0), FALSE);
    add_cell (cells, starts, row->summary, TRUE);
    for (guint line = 1; line < accepted_lines->len; line++)
      for (column = 0; column < N_COLUMNS; column++)
        add_cell (cells, starts, column == ACCEPTED_COLUMN ? g_ptr_array_index (accepted_lines, line) : "",
                  FALSE);
  }
  g_array_append_val (starts, cells->len);
  report_columns (out, "", cells, (const gsize *) starts->data, starts->len - 1, N_COLUMNS);
}

/* What --list-options prints for `context`: with --json one record per
 * entry of the list, else one row per option and rule. */
void
list_options_append (GString *out, const Config *config, UrlOptionParserContext *context)
{
  g_autoptr (GVariant) entries = configured_entries (config, context);

  if (config->json)
    append_json_records (out, entries);
  else
    append_columns (out, entries);
}

/* --list-options as a mode of its own: it takes no request, and checks
 * the configuration as the requests would. The list goes to `out`. */
gboolean
list_options_mode (const Config *config, gboolean has_requests, GString *out, GError **error)
{
  g_autoptr (UrlOptionParserContext) context = NULL;

  if (has_requests) {
    g_set_error_literal (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                         "--list-options takes no REQUEST or --file");
    return FALSE;
  }
  if (!config_check (config, error) || !(context = configured_context (config, error)))
    return FALSE;
  list_options_append (out, config, context);
  return TRUE;
}
