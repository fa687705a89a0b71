/* A C program that uses the library the way its users do: through the
 * installed header and pkg-config alone. It exits non-zero on any surprise. */
#include <url-option-parser.h>

/* The installed version header, through the one public header. */
#if !URL_OPTION_PARSER_CHECK_VERSION(0, 1, 0)
#error "URL_OPTION_PARSER_CHECK_VERSION (0, 1, 0) is false"
#endif

#include <stdio.h>
#include <string.h>

/* main drives one context from plain C: it allows h264 and mpeg4 with mpeg4 as the default,
   registers parse_shout for mpeg4 and the library's parse_uint as a generic option, then parses
   one request that succeeds and one that fails. parse_shout is called back during the parse: it
   reads the raw text from the context and leaves a GValue in the context's parsed values, where
   main finds it through result. The registrations must come before the first parse, which depends
   on both. */
static gboolean
parse_shout (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  GHashTable *raw = url_option_parser_get_raw_values (context);
  const gchar *text = g_hash_table_lookup (raw, option_name);
  GValue *value;

  if (text == NULL) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                 "no value found for option %s", option_name);
    return FALSE;
  }
  /* g_value_init needs zero-filled memory. The value is on the heap because the table keeps it
     after this function returns. */
  value = g_new0 (GValue, 1);
  g_value_init (value, G_TYPE_STRING);
  /* The new string from g_ascii_strup passes to the value, so nothing is freed here. */
  g_value_take_string (value, g_ascii_strup (text, -1));
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name), value);
  return TRUE;
}

/* Returns 1 from the calling function, so it fits only in one that returns int. */
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf (stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                      \
    }                                                                \
  } while (0)

int
main (void)
{
  g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
  const gchar *video[] = { "h264", "mpeg4", NULL };
  GHashTable *result = NULL;
  GError *error = NULL;
  const GValue *value;

  CHECK (URL_OPTION_PARSER_IS_CONTEXT (context));
  CHECK (url_option_parser_get_major_version () == URL_OPTION_PARSER_MAJOR_VERSION);
  CHECK (url_option_parser_get_minor_version () == URL_OPTION_PARSER_MINOR_VERSION);
  CHECK (url_option_parser_get_micro_version () == URL_OPTION_PARSER_MICRO_VERSION);
  CHECK (url_option_parser_set_supported_video_media_types (context, "mpeg4", video, &error));
  CHECK (url_option_parser_add_option (context, "mpeg4", "label", parse_shout));
  CHECK (url_option_parser_add_option (context, NULL, "count", parse_uint));

  /* The leading "?" is dropped and "+" becomes a space, so parse_shout sees "front door". No codec
     is named, so the default mpeg4 makes label a known option. */
  CHECK (url_option_parser_parse (context, "?label=front+door&count=7", &result, &error));
  value = g_hash_table_lookup (result, "label");
  CHECK (value != NULL && strcmp (g_value_get_string (value), "FRONT DOOR") == 0);
  value = g_hash_table_lookup (result, "count");
  CHECK (value != NULL && G_VALUE_HOLDS_UINT (value) && g_value_get_uint (value) == 7);
  g_hash_table_unref (result);
  result = NULL;

  /* A minus sign is refused as out of range, not wrapped to 4294967295. */
  CHECK (!url_option_parser_parse (context, "count=-1", &result, &error));
  CHECK (g_error_matches (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE));
  CHECK (strcmp (error->message, "value out of range for option count: -1") == 0);
  g_clear_error (&error);

  puts ("c-consumer: ok");
  return 0;
}
