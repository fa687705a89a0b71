/*
 * Turns a list of option entries into owned rows in two passes. The first gathers the media types
 * of entries that agree in option and description; the second, on request, joins the names of rows
 * that differ only in option. The joining compares finished media type texts, so it has to follow
 * the gathering, and the sort by first name comes last.
 */
#include "option-rows.h"

#include <string.h>

static void
option_row_free (gpointer data)
{
  OptionRow *row = data;
  g_ptr_array_unref (row->options);
  g_string_free (row->media_types, TRUE);
  g_free (row->type);
  g_free (row->accepted);
  g_free (row->summary);
  g_free (row);
}

/* The text is borrowed from the entry and lasts no longer than it; a field that is missing or not
   a string reads as "". */
static const gchar *
field (GVariant *entry, const gchar *key)
{
  const gchar *text = NULL;
  return g_variant_lookup (entry, key, "&s", &text) ? text : "";
}

static gboolean
same_description (const OptionRow *row, const gchar *type, const gchar *accepted, const gchar *summary)
{
  return strcmp (row->type, type) == 0 && strcmp (row->accepted, accepted) == 0 &&
         strcmp (row->summary, summary) == 0;
}

static gint
compare_first_option (gconstpointer a, gconstpointer b)
{
  const OptionRow *row_a = *(const OptionRow *const *) a;
  const OptionRow *row_b = *(const OptionRow *const *) b;
  return strcmp (g_ptr_array_index (row_a->options, 0), g_ptr_array_index (row_b->options, 0));
}

GPtrArray *
option_rows_new (GVariant *list, gboolean merge_options)
{
  GPtrArray *rows = g_ptr_array_new_with_free_func (option_row_free);
  GVariantIter iter;
  GVariant *entry;

  /* One row per option and rule, its media types gathered in list order.
   * A caller's parser has no type and no accepted values: its entries
   * share a row with each other only. */
  g_variant_iter_init (&iter, list);
  while ((entry = g_variant_iter_next_value (&iter))) {
    const gchar *option = field (entry, "option");
    const gchar *media_type = field (entry, "media_type");
    const gchar *type = field (entry, "type");
    const gchar *accepted = strcmp (field (entry, "parser"), "caller") == 0
                                ? "what a parser of the caller's own accepts"
                                : field (entry, "accepted");
    const gchar *summary = field (entry, "summary");
    OptionRow *row = NULL;
    guint i;

    /* Only the first name is compared, which is enough here because each row still holds one
       option until the merge below. */
    for (i = 0; i < rows->len && !row; i++) {
      OptionRow *candidate = g_ptr_array_index (rows, i);
      if (strcmp (g_ptr_array_index (candidate->options, 0), option) == 0 &&
          same_description (candidate, type, accepted, summary))
        row = candidate;
    }
    if (!row) {
      row = g_new0 (OptionRow, 1);
      row->options = g_ptr_array_new_with_free_func (g_free);
      g_ptr_array_add (row->options, g_strdup (option));
      row->media_types = g_string_new (NULL);
      row->type = g_strdup (type);
      row->accepted = g_strdup (accepted);
      row->summary = g_strdup (summary);
      g_ptr_array_add (rows, row);
    }
    if (row->media_types->len > 0)
      g_string_append (row->media_types, ", ");
    g_string_append (row->media_types, *media_type ? media_type : "all");
    /* The row has its own copies by now, so the strings borrowed from the entry may go with it. */
    g_variant_unref (entry);
  }

  if (merge_options) {
    guint i, j;
    for (i = 0; i < rows->len; i++) {
      OptionRow *row = g_ptr_array_index (rows, i);
      for (j = i + 1; j < rows->len;) {
        OptionRow *other = g_ptr_array_index (rows, j);
        if (same_description (row, other->type, other->accepted, other->summary) &&
            strcmp (row->media_types->str, other->media_types->str) == 0) {
          /* A later row has not absorbed others yet, so its first name is its only one. It is
             copied before the removal, which frees the row. */
          g_ptr_array_add (row->options, g_strdup (g_ptr_array_index (other->options, 0)));
          /* Later rows move down one place: with j at 1, the row at 2 is now at 1, so j stays. */
          g_ptr_array_remove_index (rows, j);
        } else {
          j++;
        }
      }
    }
  }
  /* Options are listed by name within a media type, not across them. */
  g_ptr_array_sort (rows, compare_first_option);
  return rows;
}
