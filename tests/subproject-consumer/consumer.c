/* Parses a request with the library that the subproject provides. */
#include <url-option-parser.h>

/* Makes h264 the default, parses a frame rate and exits 0 only if it comes back as exactly
   30000/1001. */
int
main (void)
{
  UrlOptionParserContext *context = url_option_parser_context_new ();
  const gchar *video[] = { "jpeg", "h264", NULL };
  GHashTable *values = NULL;
  gint num = 0, denom = 0;
  /* Stays 1 when any step of the chain below stops early. */
  int status = 1;

  if (url_option_parser_set_supported_video_media_types (context, "h264", video, NULL) &&
      url_option_parser_parse (context, "fps=30000/1001", &values, NULL) &&
      g_value_get_fraction (g_hash_table_lookup (values, "fps"), &num, &denom) && num == 30000 &&
      denom == 1001)
    status = 0;
  if (values)
    g_hash_table_unref (values);
  g_object_unref (context);
  return status;
}
