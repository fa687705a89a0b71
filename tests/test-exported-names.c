/* A program that registers the library's parsers by their exported names
 * and reads the values with the value-type calls and check macros. It is
 * built twice: as a position-independent executable and as one that is
 * not, where the address of a library function that the program takes is
 * an entry of the program's own procedure linkage table, not the
 * library's code, and the variables _g_fraction_type and
 * _g_unsigned_pair_type are copies in the program. Either way the list
 * names the library's parsers, and the program's parser is "caller". */
#define _GNU_SOURCE
#include "program-checks.h"

#include <dlfcn.h>

static gboolean
parse_label (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_string (context, option_name, error);
}

static const struct {
  const gchar *option;
  UrlOptionParserFunc func;
  const gchar *listed;
} registered[] = {
  { "count", parse_uint, "parse_uint" },
  { "label", parse_label, "caller" },
  { "ratio", parse_fraction, "parse_fraction" },
  { "size", parse_cropsize, "parse_cropsize" },
};

int
main (void)
{
  g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
  const gchar *video[] = { "h264", NULL };
  g_autoptr (GError) error = NULL;
  GHashTable *result = NULL;
  Dl_info where, program;
  gint num, denom;
  guint a, b;

  /* Whether the program sees parse_uint at an address of its own: in the
   * object that holds the program's parse_label. */
  CHECK (dladdr ((void *) parse_uint, &where) != 0);
  CHECK (dladdr ((void *) parse_label, &program) != 0);
#ifdef EXPECT_OWN_PLT_ENTRY
  CHECK (where.dli_fbase == program.dli_fbase);
#else
  CHECK (where.dli_fbase != program.dli_fbase);
#endif

  CHECK (url_option_parser_set_supported_video_media_types (context, "h264", video, &error));
  for (gsize i = 0; i < G_N_ELEMENTS (registered); i++)
    CHECK (url_option_parser_add_option (context, NULL, registered[i].option, registered[i].func));
  g_autoptr (GVariant) list = url_option_parser_list_options (context);
  for (gsize i = 0; i < G_N_ELEMENTS (registered); i++) {
    const gchar *parser = listed_parser (list, "", registered[i].option);
    if (g_strcmp0 (parser, registered[i].listed) != 0) {
      fprintf (stderr, "option %s is listed with parser %s, not %s\n", registered[i].option,
               parser ? parser : "none", registered[i].listed);
      return 1;
    }
  }

  if (!url_option_parser_parse (context, "count=7&label=x&ratio=4/6&size=2x3", &result, &error)) {
    fprintf (stderr, "refused: %s\n", error->message);
    return 1;
  }
  const GValue *ratio = g_hash_table_lookup (result, "ratio");
  const GValue *size = g_hash_table_lookup (result, "size");
  CHECK (G_VALUE_HOLDS_FRACTION (ratio) && !G_VALUE_HOLDS_UNSIGNED_PAIR (ratio));
  CHECK (g_value_get_fraction (ratio, &num, &denom) && num == 2 && denom == 3);
  CHECK (G_VALUE_HOLDS_UNSIGNED_PAIR (size) && !G_VALUE_HOLDS_FRACTION (size));
  CHECK (g_value_get_unsigned_pair (size, &a, &b) && a == 2 && b == 3);
  CHECK (G_VALUE_TYPE (ratio) == G_TYPE_FRACTION && G_VALUE_TYPE (size) == G_TYPE_UNSIGNED_PAIR);
  g_hash_table_unref (result);
  return 0;
}
