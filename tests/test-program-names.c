/* A program that has functions of its own named like the library's
 * parsers and value-type calls (tests/program-own-names.c) parses a
 * request that uses every option of the jpeg media type and a stream
 * profile. The library must run its own parsers and value-type calls,
 * never the program's, and list its own parsers by their names. */
#include "program-checks.h"

extern int program_own_calls;

static const struct {
  const gchar *option;
  const gchar *parser;
} jpeg_parsers[] = {
  { "camera", "parse_uint" },          { "color", "parse_bool" },
  { "compression", "parse_compression" }, { "croppos", "parse_croppos" },
  { "cropsize", "parse_cropsize" },    { "duration", "parse_uint" },
  { "fps", "parse_framerate" },        { "mirror", "parse_bool" },
  { "nbrofframes", "parse_uint" },     { "overlays", "parse_overlays" },
  { "overview", "parse_bool" },        { "palette", "parse_string" },
  { "resolution", "parse_resolution" }, { "rotation", "parse_rotation" },
  { "squarepixel", "parse_bool" },     { "videocodec", "parse_string" },
};

int
main (void)
{
  g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
  const gchar *video[] = { "jpeg", "h264", NULL };
  g_autoptr (GHashTable) profiles = g_hash_table_new (g_str_hash, g_str_equal);
  g_autoptr (GError) error = NULL;
  GHashTable *result = NULL;

  CHECK (url_option_parser_set_supported_video_media_types (context, "h264", video, &error));
  g_hash_table_insert (profiles, "crop", "croppos=10,20&cropsize=640x480&resolution=1280x720");
  CHECK (url_option_parser_set_stream_profiles (context, profiles));
  /* In this program the name parse_uint is the program's own function:
   * registered, it is a parser of the caller's, never the library's. */
  CHECK (url_option_parser_add_option (context, "h264", "zoom", parse_uint));

  CHECK (url_option_parser_parse (context,
                                  "videocodec=jpeg&streamprofile=crop&camera=2&color=0"
                                  "&compression=30&duration=60&fps=50/2&mirror=1&nbrofframes=100"
                                  "&overlays=text&overview=0&palette=bw&rotation=180&squarepixel=1",
                                  &result, &error));
  g_hash_table_unref (result);

  g_autoptr (GVariant) values = url_option_parser_get_parsed_variant (context);
  g_autoptr (GVariant) expected = g_variant_parse (
      G_VARIANT_TYPE_VARDICT,
      "{'camera': <uint32 2>, 'color': <false>, 'compression': <uint32 30>,"
      " 'croppos': <(uint32 10, uint32 20)>, 'cropsize': <(uint32 640, uint32 480)>,"
      " 'duration': <uint32 60>, 'fps': <(25, 1)>, 'mirror': <true>,"
      " 'nbrofframes': <uint32 100>, 'overlays': <'text'>, 'overview': <false>,"
      " 'palette': <'bw'>, 'resolution': <'1280x720'>, 'rotation': <uint32 180>,"
      " 'squarepixel': <true>, 'videocodec': <'jpeg'>}",
      NULL, NULL, NULL);
  if (!g_variant_equal (values, expected)) {
    g_autofree gchar *text = g_variant_print (values, TRUE);
    fprintf (stderr, "parsed values: %s\n", text);
    return 1;
  }

  g_autoptr (GVariant) list = url_option_parser_list_options (context);
  for (gsize i = 0; i < G_N_ELEMENTS (jpeg_parsers); i++) {
    const gchar *parser = listed_parser (list, "jpeg", jpeg_parsers[i].option);
    if (g_strcmp0 (parser, jpeg_parsers[i].parser) != 0) {
      fprintf (stderr, "jpeg option %s is listed with parser %s, not %s\n",
               jpeg_parsers[i].option, parser ? parser : "none", jpeg_parsers[i].parser);
      return 1;
    }
  }
  CHECK (g_strcmp0 (listed_parser (list, "h264", "zoom"), "caller") == 0);

  if (program_own_calls != 0) {
    fprintf (stderr, "the library called %d of the program's own functions\n", program_own_calls);
    return 1;
  }
  return 0;
}
