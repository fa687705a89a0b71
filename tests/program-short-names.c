/* A program written against the short names of the parsers, as callers of
 * earlier releases are: they stay declared by default, compile with -Wall
 * -Werror, and are the very functions of the prefixed names. So is a call
 * of url_option_parser_set_capabilites(), deprecated without a warning
 * unless the program asks for one. */
#include "program-checks.h"

static const struct {
  UrlOptionParserFunc short_name;
  UrlOptionParserFunc prefixed;
} names[] = {
  { parse_string, url_option_parser_parse_string },
  { parse_bool, url_option_parser_parse_bool },
  { parse_int, url_option_parser_parse_int },
  { parse_uint, url_option_parser_parse_uint },
  { parse_compression, url_option_parser_parse_compression },
  { parse_rotation, url_option_parser_parse_rotation },
  { parse_videozmaxgoplength, url_option_parser_parse_videozmaxgoplength },
  { parse_fixed_dynamic, url_option_parser_parse_fixed_dynamic },
  { parse_h264profile, url_option_parser_parse_h264profile },
  { parse_videoframeskipmode, url_option_parser_parse_videoframeskipmode },
  { parse_videozstrength, url_option_parser_parse_videozstrength },
  { parse_overlays, url_option_parser_parse_overlays },
  { parse_fraction, url_option_parser_parse_fraction },
  { parse_framerate, url_option_parser_parse_framerate },
  { parse_croppos, url_option_parser_parse_croppos },
  { parse_cropsize, url_option_parser_parse_cropsize },
  { parse_resolution, url_option_parser_parse_resolution },
};

int
main (void)
{
  g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
  const gchar *video[] = { "jpeg", "h264", NULL };
  g_autoptr (GError) error = NULL;
  GHashTable *result = NULL;

  for (gsize i = 0; i < G_N_ELEMENTS (names); i++)
    CHECK (names[i].short_name == names[i].prefixed);

  CHECK (url_option_parser_set_capabilites (context, NULL));
  CHECK (url_option_parser_set_supported_video_media_types (context, "jpeg", video, &error));
  CHECK (url_option_parser_add_option (context, NULL, "zoom", parse_uint));
  CHECK (url_option_parser_add_option (context, NULL, "tilt", url_option_parser_parse_int));
  CHECK (url_option_parser_parse (context, "zoom=7&tilt=-5", &result, &error));
  g_hash_table_unref (result);

  g_autoptr (GVariant) values = url_option_parser_get_parsed_variant (context);
  g_autoptr (GVariant) expected =
      g_variant_parse (G_VARIANT_TYPE_VARDICT, "{'tilt': <-5>, 'zoom': <uint32 7>}", NULL, NULL, NULL);
  CHECK (g_variant_equal (values, expected));

  g_autoptr (GVariant) list = url_option_parser_list_options (context);
  CHECK (g_strcmp0 (listed_parser (list, "", "zoom"), "parse_uint") == 0);
  CHECK (g_strcmp0 (listed_parser (list, "", "tilt"), "parse_int") == 0);
  return 0;
}
