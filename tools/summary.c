/* --summary: how many requests a run checked, parsed and refused, its
 * refusals grouped by what their messages say with the value left out,
 * and its unconverted options by name. The counts are added in the order
 * of the requests and written sorted, by count and then by name, so that
 * they are the same whatever --jobs, and counts of several runs (blocks
 * of one log) add up to those of one run. A refusal is counted by its
 * text as the summary writes it, so that no two of its lines look alike. */
#include "summary.h"

#include "escape.h"
#include "unconverted.h"

#include <stdlib.h>
#include <string.h>

struct _Summary {
  guint64 requests;
  guint64 parsed;
  guint64 refused;
  guint64 strict_refused;
  GHashTable *refusals;    /* pattern -> guint64 * */
  GHashTable *unconverted; /* option name -> guint64 * */
};

/* A message with the request's value left out, so that refusals of the
 * same option for the same fault are counted together. The library's
 * messages name the option after "option " and the value either after
 * the option and ": ", or before the words that follow it in the rows
 * below (a keyword, a media type); the option's name is kept. */
gchar *
refusal_pattern (const gchar *message)
{
  /* PREFIX VALUE INFIX REST, REST one word or none: OUT REST. */
  static const struct {
    const gchar *prefix, *infix, *out;
  } VALUE_BEFORE[] = {
    { "invalid value ", " for option ", "invalid value for option " },
    { "", " is not a valid value for option ", "not a valid value for option " },
    { "did not find media type ", " in supported formats", "did not find media type in supported formats" },
  };
  const gchar *option;

  for (gsize i = 0; i < G_N_ELEMENTS (VALUE_BEFORE); i++) {
    const gchar *found = NULL, *at, *rest;

    if (!g_str_has_prefix (message, VALUE_BEFORE[i].prefix))
      continue;
    for (at = message; (at = strstr (at, VALUE_BEFORE[i].infix)); at++)
      found = at;
    rest = found ? found + strlen (VALUE_BEFORE[i].infix) : NULL;
    if (rest && !strchr (rest, ' '))
      return g_strconcat (VALUE_BEFORE[i].out, rest, NULL);
  }
  option = strstr (message, "option ");
  if (option) {
    const gchar *name_end = option + strlen ("option ");
    while (*name_end && *name_end != ':' && *name_end != ' ')
      name_end++;
    if (g_str_has_prefix (name_end, ": "))
      return g_strndup (message, (gsize) (name_end - message));
  }
  return g_strdup (message);
}

/* Taken from the outcome before it is cleared. */
void
summary_item_set (SummaryItem *item, const Config *config, const RequestOutcome *outcome)
{
  item->counted = !outcome->skipped;
  if (!item->counted)
    return;
  item->refused = request_outcome_is_refused (config, outcome);
  item->strict_refused = item->refused && !outcome->error;
  if (outcome->error) {
    g_autofree gchar *pattern = refusal_pattern (outcome->error->message);

    /* Counted by the text that the summary shows. Text escapes each byte
     * that is not UTF-8 as itself (\xff), but JSON writes them all as
     * U+FFFD, as the records' messages do: patterns that differ only
     * there are one message to a reader of JSON. */
    item->refusal = config->json ? escape_json_read_back (pattern) : g_steal_pointer (&pattern);
  }
  if (outcome->unconverted) {
    item->unconverted = g_new (gchar *, outcome->unconverted->len + 1);
    for (guint i = 0; i < outcome->unconverted->len; i++)
      item->unconverted[i] = g_strdup (g_array_index (outcome->unconverted, UnconvertedOption, i).option);
    item->unconverted[outcome->unconverted->len] = NULL;
  }
}

void
summary_item_clear (SummaryItem *item)
{
  g_free (item->refusal);
  g_strfreev (item->unconverted);
  *item = (SummaryItem){ 0 };
}

Summary *
summary_new (void)
{
  Summary *summary = g_new0 (Summary, 1);

  summary->refusals = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  summary->unconverted = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  return summary;
}

/* Counts one more of `name`, which the table takes. */
static void
count_name (GHashTable *table, gchar *name)
{
  guint64 *count = g_hash_table_lookup (table, name);

  if (count) {
    (*count)++;
    g_free (name);
  } else {
    count = g_new (guint64, 1);
    *count = 1;
    g_hash_table_insert (table, name, count);
  }
}

/* Adds the request's counts, and empties `item`. */
void
summary_add (Summary *summary, SummaryItem *item)
{
  if (item->counted) {
    summary->requests++;
    if (item->refused)
      summary->refused++;
    else
      summary->parsed++;
    if (item->strict_refused)
      summary->strict_refused++;
    if (item->refusal)
      count_name (summary->refusals, g_steal_pointer (&item->refusal));
    for (gsize i = 0; item->unconverted && item->unconverted[i]; i++)
      count_name (summary->unconverted, g_steal_pointer (&item->unconverted[i]));
  }
  summary_item_clear (item);
}

/* A line refused in its place (longer than --max-line-length). */
void
summary_add_refused_line (Summary *summary, const gchar *reason)
{
  summary->requests++;
  summary->refused++;
  count_name (summary->refusals, g_strdup (reason));
}

typedef struct {
  const gchar *name;
  guint64 count;
} Counted;

/* The most first; among equal counts, by name (strcmp). */
static int
compare_counted (const void *a, const void *b)
{
  const Counted *x = a, *y = b;

  if (x->count != y->count)
    return x->count > y->count ? -1 : 1;
  return strcmp (x->name, y->name);
}

static Counted *
sorted_counts (GHashTable *table, gsize *n_counted)
{
  Counted *counted = g_new (Counted, g_hash_table_size (table) + 1);
  GHashTableIter iter;
  gpointer name, count;
  gsize n = 0;

  g_hash_table_iter_init (&iter, table);
  while (g_hash_table_iter_next (&iter, &name, &count))
    counted[n++] = (Counted){ name, *(guint64 *) count };
  qsort (counted, n, sizeof (Counted), compare_counted);
  *n_counted = n;
  return counted;
}

/* Option names are written as the records write them
 * (escape_append_json_name()), so that the two can be matched. */
static void
append_json_counts (GString *out, const gchar *member, const gchar *key, gboolean are_names, GHashTable *table)
{
  gsize n, i;
  g_autofree Counted *counted = sorted_counts (table, &n);

  g_string_append (out, member);
  for (i = 0; i < n; i++) {
    g_string_append_printf (out, "%s{\"%s\":", i ? "," : "", key);
    if (are_names)
      escape_append_json_name (out, counted[i].name);
    else
      escape_append_json (out, counted[i].name);
    g_string_append (out, ",\"count\":");
    append_unsigned (out, counted[i].count);
    g_string_append_c (out, '}');
  }
  g_string_append_c (out, ']');
}

/* "  COUNT  NAME" lines under `title`, the counts aligned to the right;
 * nothing for an empty table. */
static void
append_text_counts (GString *out, const gchar *title, GHashTable *table)
{
  gsize n, i, width;
  g_autofree Counted *counted = sorted_counts (table, &n);

  if (n == 0)
    return;
  width = (gsize) g_snprintf (NULL, 0, "%" G_GUINT64_FORMAT, counted[0].count);
  g_string_append_printf (out, "%s\n", title);
  for (i = 0; i < n; i++) {
    g_string_append_printf (out, "  %*" G_GUINT64_FORMAT "  ", (int) width, counted[i].count);
    escape_append_text (out, counted[i].name);
    g_string_append_c (out, '\n');
  }
}

/* The counts as text, or as one JSON object on one line: requests, parsed,
 * refused (strict_refused among them), then "refusals", [{"message",
 * "count"}], and "unconverted", [{"option", "count"}]. The refusals count
 * the requests refused with a message, so that refused is their sum and
 * strict_refused. */
void
summary_write (const Summary *summary, gboolean json, GString *out)
{
  if (json) {
    g_string_append (out, "{\"requests\":");
    append_unsigned (out, summary->requests);
    g_string_append (out, ",\"parsed\":");
    append_unsigned (out, summary->parsed);
    g_string_append (out, ",\"refused\":");
    append_unsigned (out, summary->refused);
    g_string_append (out, ",\"strict_refused\":");
    append_unsigned (out, summary->strict_refused);
    append_json_counts (out, ",\"refusals\":[", "message", FALSE, summary->refusals);
    append_json_counts (out, ",\"unconverted\":[", "option", TRUE, summary->unconverted);
    g_string_append (out, "}\n");
    return;
  }
  g_string_append_printf (out, "%" G_GUINT64_FORMAT " %s, %" G_GUINT64_FORMAT " parsed, %" G_GUINT64_FORMAT
                          " refused (%" G_GUINT64_FORMAT " by --strict)\n",
                          summary->requests, summary->requests == 1 ? "request" : "requests", summary->parsed,
                          summary->refused, summary->strict_refused);
  append_text_counts (out, "refusals:", summary->refusals);
  append_text_counts (out, "unconverted options:", summary->unconverted);
}

void
summary_free (Summary *summary)
{
  g_hash_table_unref (summary->refusals);
  g_hash_table_unref (summary->unconverted);
  g_free (summary);
}
