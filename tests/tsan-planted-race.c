/* A race for ThreadSanitizer to find: a parser of the caller's that counts
 * its calls in a counter without a lock, called from two threads, each
 * parsing on a context of its own. tests/check-tsan-report.sh expects the
 * report, so that the ThreadSanitizer pass shows it would see a race in
 * what the library calls. */
#include "url-option-parser.h"

#include <pthread.h>

static int planted_unguarded_calls;

static gboolean
count_call (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  planted_unguarded_calls++;
  return parse_string (context, option_name, error);
}

static void *
parse_requests (void *unused)
{
  (void) unused;
  static const gchar *video[] = { "h264", NULL };
  for (int i = 0; i < 100; i++) {
    UrlOptionParserContext *context = url_option_parser_context_new ();
    url_option_parser_set_supported_video_media_types (context, "h264", video, NULL);
    url_option_parser_add_option (context, NULL, "counted", count_call);
    GHashTable *result = NULL;
    if (url_option_parser_parse (context, "counted=1&fps=25", &result, NULL))
      g_hash_table_unref (result);
    g_object_unref (context);
  }
  return NULL;
}

int
main (void)
{
  pthread_t threads[2];
  for (int i = 0; i < 2; i++)
    pthread_create (&threads[i], NULL, parse_requests, NULL);
  for (int i = 0; i < 2; i++)
    pthread_join (threads[i], NULL);
  return planted_unguarded_calls > 0 ? 0 : 1;
}
