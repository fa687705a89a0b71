/* --list-options: the request options that the configured media types and
 * the generic table hold, from url_option_parser_list_options(), as
 * columns for people or as one JSON object per entry. */
#include "list-options.h"

#include "escape.h"
#include "option-rows.h"
#include "report.h"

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
configured_entries (const Config *config, UrlOptionParserContext *context)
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
    if (*media_type == '\0' || is_listed ((const gchar *const *) config->video.types, media_type) ||
        (config->audio_enabled && is_listed ((const gchar *const *) config->audio.types, media_type)))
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
 * are, in the tool's columns (report_columns). */
static void
append_columns (GString *out, GVariant *entries)
{
  g_autoptr (GPtrArray) rows = option_rows_new (entries, FALSE);
  g_autoptr (GString) cells = g_string_sized_new (4096);
  g_autofree gsize *starts = g_new (gsize, (gsize) N_COLUMNS * (rows->len + 1) + 1);
  gsize n_cells = 0;
  guint i, column;

  for (column = 0; column < N_COLUMNS; column++, n_cells++) {
    starts[n_cells] = cells->len;
    g_string_append (cells, (const gchar *[]){ "option", "media types", "type", "accepted" }[column]);
    g_string_append_c (cells, '\0');
  }
  for (i = 0; i < rows->len; i++) {
    const OptionRow *row = g_ptr_array_index (rows, i);
    /* Without merged options a row holds one; a caller's parser, which
     * the tool never registers, has no type. */
    const gchar *texts[N_COLUMNS] = { g_ptr_array_index (row->options, 0), row->media_types->str,
                                      *row->type ? row->type : "-", row->accepted };
    for (column = 0; column < N_COLUMNS; column++, n_cells++) {
      starts[n_cells] = cells->len;
      escape_append_text (cells, texts[column]);
      g_string_append_c (cells, '\0');
    }
  }
  starts[n_cells] = cells->len;
  report_columns (out, "", cells, starts, n_cells, N_COLUMNS);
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
