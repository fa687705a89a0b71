/* --list-options: the request options that the configured media types and
 * the generic table hold, from url_option_parser_list_options(), as
 * columns for people or as one JSON object per entry. */
#include "url-option-parse.h"

#include "option-rows.h"

#include <string.h>

static gboolean
is_listed (const gchar *const *media_types, const gchar *media_type)
{
  return media_types && g_strv_contains (media_types, media_type);
}

/* The entries of the context's list that a request to this configuration
 * can use: those of the configured video and audio media types and the
 * generic ones (media type ""). The context lists every table it has,
 * the built-in media types that are not configured included. */
static GVariant *
configured_entries (UrlOptionParserContext *context)
{
  g_autoptr (GVariant) list = url_option_parser_list_options (context);
  GVariantBuilder builder;
  GVariantIter iter;
  GVariant *entry;

  g_variant_builder_init (&builder, G_VARIANT_TYPE ("aa{sv}"));
  g_variant_iter_init (&iter, list);
  while ((entry = g_variant_iter_next_value (&iter))) {
    const gchar *media_type = "";
    g_variant_lookup (entry, "media_type", "&s", &media_type);
    if (*media_type == '\0' || is_listed ((const gchar *const *) config.video.types, media_type) ||
        (config.audio_enabled && is_listed ((const gchar *const *) config.audio.types, media_type)))
      g_variant_builder_add_value (&builder, entry);
    g_variant_unref (entry);
  }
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

enum { N_COLUMNS = 4 };

/* A header and one line a row, each cell escaped as the tool's tables
 * are and padded to its column's width in characters; the last column is
 * not padded. */
static void
append_columns (GString *out, GVariant *entries)
{
  g_autoptr (GPtrArray) rows = option_rows_new (entries, FALSE);
  g_autoptr (GPtrArray) cells = g_ptr_array_new_with_free_func (g_free);
  gsize widths[N_COLUMNS] = { 0 };
  guint i, column;

  for (column = 0; column < N_COLUMNS; column++)
    g_ptr_array_add (cells, g_strdup ((const gchar *[]){ "option", "media types", "type",
                                                         "accepted" }[column]));
  for (i = 0; i < rows->len; i++) {
    const OptionRow *row = g_ptr_array_index (rows, i);
    /* Without merged options a row holds one; a caller's parser, which
     * the tool never registers, has no type. */
    const gchar *texts[N_COLUMNS] = { g_ptr_array_index (row->options, 0), row->media_types->str,
                                      *row->type ? row->type : "-", row->accepted };
    for (column = 0; column < N_COLUMNS; column++) {
      GString *cell = g_string_new (NULL);
      escape_append_text (cell, texts[column]);
      g_ptr_array_add (cells, g_string_free (cell, FALSE));
    }
  }
  for (i = 0; i < cells->len; i++)
    widths[i % N_COLUMNS] = MAX (widths[i % N_COLUMNS],
                                 (gsize) g_utf8_strlen (g_ptr_array_index (cells, i), -1));
  for (i = 0; i < cells->len; i++) {
    const gchar *cell = g_ptr_array_index (cells, i);
    g_string_append (out, cell);
    if (i % N_COLUMNS == N_COLUMNS - 1) {
      g_string_append_c (out, '\n');
    } else {
      for (gsize pad = widths[i % N_COLUMNS] - (gsize) g_utf8_strlen (cell, -1) + 2; pad > 0; pad--)
        g_string_append_c (out, ' ');
    }
  }
}

/* What --list-options prints for `context`: with --json one record per
 * entry of the list, else one row per option and rule. */
void
list_options_append (GString *out, UrlOptionParserContext *context)
{
  g_autoptr (GVariant) entries = configured_entries (context);

  if (config.json)
    append_json_records (out, entries);
  else
    append_columns (out, entries);
}
