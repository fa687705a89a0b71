/* The options of a request that no table converts: an option of another
 * media type (compression in an h264 request) or a typo (resolutoin),
 * which the library ignores by design and the client never learns of. */
#include "unconverted.h"

#include <string.h>

/* A typo within this many edits of an option is suggested: two catch a
 * swapped pair and a missing letter, and few options are that close to
 * each other. A short name must be closer (allowed_distance()). */
#define SUGGESTION_MAX_DISTANCE 2

/* Longer than any option of the library's: a longer name is no typo of
 * one, and the distance is measured on the stack. */
#define SUGGESTION_MAX_LENGTH 64

/* The options of a media type's table, or of the generic one. */
typedef struct {
  gchar *media_type;  /* "" for the generic options */
  gboolean is_video;  /* of the video set; FALSE for audio and the generic */
  GPtrArray *options; /* of gchar *, in the order of the list */
  GPtrArray *folded;  /* the same names in lower case, which suggestions compare */
  GArray *lengths;    /* of gsize: their lengths */
  gconstpointer same_options; /* the first table of the same options (h264's for h265's), or itself */
} TableOptions;

/* The tables of the configured media types and the generic one, in the
 * order of url_option_parser_list_options(): by media type name, the
 * generic first, then by option name. */
struct _KnownOptions {
  GPtrArray *tables; /* of TableOptions */
  gchar *video_selector; /* the options that choose the media types: */
  gchar *audio_selector; /* NULL for a set that is not configured */
};

static void
table_options_free (gpointer data)
{
  TableOptions *table = data;

  g_free (table->media_type);
  g_ptr_array_unref (table->options);
  g_ptr_array_unref (table->folded);
  g_array_unref (table->lengths);
  g_free (table);
}

static gboolean
is_configured (const MediaTypeConfig *media, const gchar *media_type)
{
  return g_strv_contains ((const gchar *const *) media->types, media_type);
}

static gboolean
same_options (const TableOptions *a, const TableOptions *b)
{
  if (a->options->len != b->options->len)
    return FALSE;
  for (guint i = 0; i < a->options->len; i++)
    if (strcmp (g_ptr_array_index (a->options, i), g_ptr_array_index (b->options, i)) != 0)
      return FALSE;
  return TRUE;
}

/* The option names of the tables that a request to `config` may reach,
 * from the list of `context`, which `config` configured. */
KnownOptions *
known_options_new (const Config *config, UrlOptionParserContext *context)
{
  g_autoptr (GVariant) list = url_option_parser_list_options (context);
  KnownOptions *known = g_new0 (KnownOptions, 1);
  TableOptions *table = NULL;
  GVariantIter entries;
  GVariant *entry;

  known->tables = g_ptr_array_new_with_free_func (table_options_free);
  g_variant_iter_init (&entries, list);
  while ((entry = g_variant_iter_next_value (&entries))) {
    const gchar *option = NULL, *media_type = NULL;
    const gboolean has_fields = g_variant_lookup (entry, "option", "&s", &option) &&
                                g_variant_lookup (entry, "media_type", "&s", &media_type);
    const gboolean is_video = has_fields && is_configured (&config->video, media_type);
    const gchar *selects = NULL;

    /* A selector is listed in every table of its set: the first names it. */
    if (has_fields && g_variant_lookup (entry, "selects", "&s", &selects)) {
      if (strcmp (selects, "video") == 0 && !known->video_selector)
        known->video_selector = g_strdup (option);
      else if (strcmp (selects, "audio") == 0 && !known->audio_selector && config->audio_enabled)
        known->audio_selector = g_strdup (option);
    }
    if (has_fields && (*media_type == '\0' || is_video ||
                       (config->audio_enabled && is_configured (&config->audio, media_type)))) {
      if (!table || strcmp (table->media_type, media_type) != 0) {
        table = g_new0 (TableOptions, 1);
        table->media_type = g_strdup (media_type);
        table->is_video = is_video;
        table->options = g_ptr_array_new_with_free_func (g_free);
        table->folded = g_ptr_array_new_with_free_func (g_free);
        table->lengths = g_array_new (FALSE, FALSE, sizeof (gsize));
        g_ptr_array_add (known->tables, table);
      }
      const gsize length = strlen (option);
      g_ptr_array_add (table->options, g_strdup (option));
      g_ptr_array_add (table->folded, g_ascii_strdown (option, -1));
      g_array_append_val (table->lengths, length);
    }
    g_variant_unref (entry);
  }
  for (guint i = 0; i < known->tables->len; i++) {
    TableOptions *later = g_ptr_array_index (known->tables, i);

    for (guint j = 0; j <= i && !later->same_options; j++)
      if (same_options (g_ptr_array_index (known->tables, j), later))
        later->same_options = g_ptr_array_index (known->tables, j);
  }
  return known;
}

void
known_options_free (KnownOptions *known)
{
  g_ptr_array_unref (known->tables);
  g_free (known->video_selector);
  g_free (known->audio_selector);
  g_free (known);
}

/* The most edits that a typo of a name of `length` bytes may be from an
 * option: none for one or two letters (a case difference only), one for
 * three to five, two from six on. As other tools' suggestions scale with
 * the name, a short name must be closer: short names are many, and most
 * are one or two edits from some short option (ts, fp and fs from fps). */
static guint
allowed_distance (gsize length)
{
  return (guint) MIN (length / 3, SUGGESTION_MAX_DISTANCE);
}

/* The optimal string alignment distance of `a` and `b`, the
 * Damerau-Levenshtein distance in which no part is edited twice (a
 * letter inserted, deleted or replaced, or two next to each other
 * swapped); `bound` + 1 for any larger one. Only the cells within
 * `bound` of the diagonal can stay within it, so only they are worked
 * out; the cell on each side of a row's band holds `bound` + 1. */
static guint
edit_distance (const gchar *a, gsize a_length, const gchar *b, gsize b_length, guint bound)
{
  const guint past = bound + 1;
  guint rows[3][SUGGESTION_MAX_LENGTH + 2];

  if (a_length > SUGGESTION_MAX_LENGTH || b_length > SUGGESTION_MAX_LENGTH ||
      a_length > b_length + bound || b_length > a_length + bound)
    return past;
  for (gsize j = 0; j <= b_length; j++)
    rows[0][j] = MIN ((guint) j, past);
  rows[0][b_length + 1] = past;
  for (gsize i = 1; i <= a_length; i++) {
    guint *row = rows[i % 3];
    const guint *above = rows[(i - 1) % 3], *two_above = rows[(i + 1) % 3];
    const gsize first = i > bound ? i - bound : 1, last = MIN (b_length, i + bound);
    guint smallest;

    row[first - 1] = first == 1 ? MIN ((guint) i, past) : past;
    row[last + 1] = past;
    smallest = row[first - 1];
    for (gsize j = first; j <= last; j++) {
      guint d = MIN (above[j], row[j - 1]) + 1;
      d = MIN (d, above[j - 1] + (a[i - 1] != b[j - 1]));
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d = MIN (d, two_above[j - 2] + 1);
      row[j] = MIN (d, past);
      smallest = MIN (smallest, row[j]);
    }
    /* A row only grows downwards: past the bound it stays past it. */
    if (smallest > bound)
      return past;
  }
  return rows[a_length % 3][b_length];
}

/* What a request reaches: its media types, from its selectors or the
 * defaults, and the tables that convert its options. */
typedef struct {
  const KnownOptions *known;
  const gchar *video;
  const gchar *audio; /* NULL without audio */
} RequestTables;

static gboolean
is_request_table (const RequestTables *tables, const TableOptions *table)
{
  return *table->media_type == '\0' || strcmp (table->media_type, tables->video) == 0 ||
         (tables->audio && strcmp (table->media_type, tables->audio) == 0);
}

/* The closest option to `unconverted` within the distance its length
 * allows, case ignored (FPS is fps), of the request's own tables or,
 * with `of_request` FALSE, of the other configured media types' tables,
 * but those of the same options as the request's (h265's in an h264
 * request, whose options were compared already): the first in the
 * list's order among the closest, with its table in `*found`; NULL for
 * none. */
static const gchar *
closest_option (const RequestTables *tables, const UnconvertedOption *unconverted, gboolean of_request,
                const TableOptions **found)
{
  const gsize length = strlen (unconverted->option);
  const guint bound = allowed_distance (length);
  gchar folded[SUGGESTION_MAX_LENGTH + 1];
  gconstpointer own[2] = { NULL, NULL };
  const gchar *closest = NULL;
  guint best = bound + 1;
  guint i, j, n_own = 0;

  if (length > SUGGESTION_MAX_LENGTH)
    return NULL;
  for (i = 0; i <= length; i++)
    folded[i] = g_ascii_tolower (unconverted->option[i]);
  for (i = 0; i < tables->known->tables->len && !of_request && n_own < 2; i++) {
    const TableOptions *table = g_ptr_array_index (tables->known->tables, i);
    if (*table->media_type != '\0' && is_request_table (tables, table))
      own[n_own++] = table->same_options;
  }

  for (i = 0; i < tables->known->tables->len && best > 0; i++) {
    const TableOptions *table = g_ptr_array_index (tables->known->tables, i);

    if (of_request ? !is_request_table (tables, table)
                   : *table->media_type == '\0' || is_request_table (tables, table) ||
                         table->same_options == own[0] || table->same_options == own[1])
      continue;
    for (j = 0; j < table->options->len && best > 0; j++) {
      const guint distance = edit_distance (folded, length, g_ptr_array_index (table->folded, j),
                                            g_array_index (table->lengths, gsize, j), bound);

      if (distance < best) {
        best = distance;
        closest = g_ptr_array_index (table->options, j);
        *found = table;
      }
    }
  }
  return closest;
}

/* What the request may have meant by `option`: first another configured
 * media type of the same kind whose table has it, as it is sure; else the
 * closest option of the request's own tables; else the closest of
 * another configured media type's table, said as that media type's. */
static void
explain (const RequestTables *tables, UnconvertedOption *unconverted)
{
  const TableOptions *table = NULL;
  guint i, j;

  for (i = 0; i < tables->known->tables->len; i++) {
    table = g_ptr_array_index (tables->known->tables, i);

    if (*table->media_type == '\0' || is_request_table (tables, table))
      continue;
    for (j = 0; j < table->options->len; j++) {
      if (strcmp (g_ptr_array_index (table->options, j), unconverted->option) == 0) {
        unconverted->media_type = table->media_type;
        unconverted->request_media_type = table->is_video ? tables->video : tables->audio;
        return;
      }
    }
  }
  if ((unconverted->suggestion = closest_option (tables, unconverted, TRUE, &table)))
    return;
  if ((unconverted->suggestion = closest_option (tables, unconverted, FALSE, &table))) {
    unconverted->media_type = table->media_type;
    unconverted->request_media_type = table->is_video ? tables->video : tables->audio;
  }
}

static void
unconverted_option_clear (gpointer data)
{
  g_free (((UnconvertedOption *) data)->option);
}

/* Walks the options of `options` as the library splits them, expanding
 * stream profiles when `expand`, and adds each name that `raw` holds and
 * `parsed` and `seen` do not, once, until `n_unconverted` are found.
 * Names are taken exactly as written, as the library takes them, so the
 * walk meets every name of the raw table. */
static void
collect (const Config *config, const RequestTables *tables, const gchar *options, gboolean expand,
         GHashTable *raw, GHashTable *parsed, guint n_unconverted, GHashTable *seen, GString *name,
         GArray *found)
{
  const gchar *token = options;

  while (found->len < n_unconverted) {
    const gchar *end = strchrnul (token, '&');
    const gchar *equals = memchr (token, '=', (gsize) (end - token));
    gpointer key;

    if (expand && strncmp (token, "streamprofile=", 14) == 0 && end - token >= 14) {
      g_autofree gchar *profile_name = g_strndup (token + 14, (gsize) (end - token - 14));
      const gchar *profile = g_hash_table_lookup (config->profiles, profile_name);
      if (profile)
        collect (config, tables, profile[0] == '&' ? profile + 1 : profile, FALSE, raw, parsed,
                 n_unconverted, seen, name, found);
    } else if (equals && equals > token) {
      g_string_truncate (name, 0);
      g_string_append_len (name, token, equals - token);
      if (g_hash_table_lookup_extended (raw, name->str, &key, NULL) && !g_hash_table_contains (parsed, key) &&
          g_hash_table_add (seen, key)) {
        UnconvertedOption unconverted = { .option = g_strdup (key) };
        explain (tables, &unconverted);
        g_array_append_val (found, unconverted);
      }
    }
    if (*end == '\0')
      break;
    token = end + 1;
  }
}

/* The media type that a configured set's selector chose, and the
 * selector marked as seen when no table converted it: it did its work,
 * even for a media type that has no table of its own (mjpeg, which only
 * selects). `*n_unconverted` counts it off. */
static const gchar *
selected_media_type (const gchar *selector, const gchar *default_type, GHashTable *raw, GHashTable *parsed,
                     GHashTable *seen, guint *n_unconverted)
{
  gpointer key, value;

  if (!selector || !g_hash_table_lookup_extended (raw, selector, &key, &value))
    return default_type;
  if (!g_hash_table_contains (parsed, key)) {
    g_hash_table_add (seen, key);
    (*n_unconverted)--;
  }
  return value;
}

/* The options of a request that parsed with a fresh context into `raw`
 * and `parsed`, in the order in which the request names them: NULL when
 * every option was converted. A fresh context's parsed table holds only
 * names of its raw table, so the difference of their sizes is what the
 * request names and no table converts; most requests have none, and cost
 * nothing more. */
GArray *
unconverted_options (const Config *config, const gchar *query, GHashTable *raw, GHashTable *parsed)
{
  const KnownOptions *known = config->known_options;
  RequestTables tables = { known, NULL, NULL };
  guint n_unconverted = g_hash_table_size (raw) - g_hash_table_size (parsed);
  g_autoptr (GHashTable) seen = NULL;
  g_autoptr (GString) name = NULL;
  GArray *found;

  if (n_unconverted == 0)
    return NULL;
  seen = g_hash_table_new (g_str_hash, g_str_equal);
  tables.video = selected_media_type (known->video_selector, config->video.default_type, raw, parsed, seen,
                                      &n_unconverted);
  if (config->audio_enabled)
    tables.audio = selected_media_type (known->audio_selector, config->audio.default_type, raw, parsed, seen,
                                        &n_unconverted);
  if (n_unconverted == 0)
    return NULL;
  name = g_string_new (NULL);
  found = g_array_new (FALSE, FALSE, sizeof (UnconvertedOption));
  g_array_set_clear_func (found, unconverted_option_clear);
  collect (config, &tables, query[0] == '?' ? query + 1 : query, config->profiles != NULL, raw, parsed,
           n_unconverted, seen, name, found);
  return found;
}

/* "option resolutoin is not converted (did you mean resolution?)", "...
 * (compression is a jpeg option; this request is h264)" or both: "option
 * compresion ... (did you mean compression? compression is a jpeg
 * option; ...)", not escaped. */
void
unconverted_option_describe (GString *out, const UnconvertedOption *unconverted)
{
  g_string_append_printf (out, "option %s is not converted", unconverted->option);
  if (unconverted->suggestion && unconverted->media_type)
    g_string_append_printf (out, " (did you mean %s? %s is a %s option; this request is %s)",
                            unconverted->suggestion, unconverted->suggestion, unconverted->media_type,
                            unconverted->request_media_type);
  else if (unconverted->suggestion)
    g_string_append_printf (out, " (did you mean %s?)", unconverted->suggestion);
  else if (unconverted->media_type)
    g_string_append_printf (out, " (%s is a %s option; this request is %s)", unconverted->option,
                            unconverted->media_type, unconverted->request_media_type);
}
