/* A program with helpers of its own named parse_string, parse_int,
 * parse_bool and parse_uint, of other signatures, in the same file as its
 * calls of the library: with URL_OPTION_PARSER_NO_SHORT_NAMES the header
 * declares only the prefixed parsers, so the file compiles with -Wall
 * -Werror. The library must still run its own parsers, and list the one
 * registered by its prefixed name as `parse_uint`. */
#define URL_OPTION_PARSER_NO_SHORT_NAMES
#include "program-checks.h"

#include <stdlib.h>

static int own_calls = 0;

static char *
parse_string (const char *text, size_t length)
{
  own_calls++;
  return g_strndup (text, length);
}

static int
parse_int (const char *text)
{
  own_calls++;
  return atoi (text);
}

static gboolean
parse_bool (const char *text, gboolean fallback)
{
  own_calls++;
  return text ? strcmp (text, "yes") == 0 : fallback;
}

static unsigned long
parse_uint (const char *text, int base)
{
  own_calls++;
  return strtoul (text, NULL, base);
}

int
main (void)
{
  g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
  const gchar *video[] = { "jpeg", "h264", NULL };
  g_autoptr (GError) error = NULL;
  GHashTable *result = NULL;
  g_autofree gchar *name = parse_string ("zoomed", 4);

  CHECK (url_option_parser_set_supported_video_media_types (context, "jpeg", video, &error));
  CHECK (url_option_parser_add_option (context, NULL, name, url_option_parser_parse_uint));
  CHECK (url_option_parser_parse (context, "zoom=7&camera=2&mirror=1&palette=bw", &result, &error));
  g_hash_table_unref (result);

  g_autoptr (GVariant) values = url_option_parser_get_parsed_variant (context);
  g_autoptr (GVariant) expected = g_variant_parse (
      G_VARIANT_TYPE_VARDICT,
      "{'camera': <uint32 2>, 'mirror': <true>, 'palette': <'bw'>, 'zoom': <uint32 7>}",
      NULL, NULL, NULL);
  CHECK (g_variant_equal (values, expected));

  g_autoptr (GVariant) list = url_option_parser_list_options (context);
  CHECK (g_strcmp0 (listed_parser (list, "", "zoom"), "parse_uint") == 0);

  /* The program's own helpers work as the program wrote them. */
  CHECK (parse_int ("-3") == -3 && parse_uint ("ff", 16) == 255 && parse_bool ("yes", FALSE));
  CHECK (own_calls == 4);
  return 0;
}
