/* rtsp-server [--address ADDRESS] [--port PORT] [--profiles FILE]
 *
 * An RTSP server whose one mount point, /stream, serves Motion JPEG over RTP
 * from a test source. Each request's query is parsed with a fresh parser
 * context, and the values choose the stream's size, frame rate, quality and
 * orientation. A request that the parser refuses, or that asks for what this
 * server cannot serve, gets 400 Bad Request before any media is made.
 */
#include <gst/rtsp-server/rtsp-server.h>
#include <glib-unix.h>
#include <url-option-parser.h>
#include <string.h>

#include "jpeg-stream.h"

static GHashTable *stream_profiles; /* from --profiles; only read once serving */

/* Names a refused option, the first in byte order, whatever the table's order. */
static gboolean
check_served (GHashTable *raw_values, GError **error)
{
  g_autoptr (GList) names = g_list_sort (g_hash_table_get_keys (raw_values), (GCompareFunc) strcmp);

  for (GList *name = names; name; name = name->next) {
    if (!g_strv_contains (jpeg_stream_options, name->data)) {
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                   "option %s is not served here", (const gchar *) name->data);
      return FALSE;
    }
  }
  return TRUE;
}

/* The stream that @query asks for; a request without a query gets the
 * defaults. Called for every request on the client's thread: the context
 * is the request's own. */
static gboolean
stream_from_query (const gchar *query, JpegStream *stream, GError **error)
{
  static const gchar *video_types[] = { "jpeg", NULL };
  g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
  g_autoptr (GHashTable) values = NULL;

  if (!query || !*query)
    return jpeg_stream_from_values (NULL, stream, error);
  if (!url_option_parser_set_supported_video_media_types (context, "jpeg", video_types, error))
    return FALSE;
  if (stream_profiles)
    url_option_parser_set_stream_profiles (context, stream_profiles);
  return url_option_parser_parse (context, query, &values, error) &&
         check_served (url_option_parser_get_raw_values (context), error) &&
         jpeg_stream_from_values (values, stream, error);
}

/* The pipeline: the jpeg stream, sent as RTP. */
static gchar *
stream_launch_line (const JpegStream *stream)
{
  g_autofree gchar *pictures = jpeg_stream_launch_line (stream);

  return g_strdup_printf ("( %s ! rtpjpegpay name=pay0 pt=26 )", pictures);
}

/* The client's text, escaped as url-option-parse escapes it: control bytes,
 * DEL, the backslash, the C1 controls U+0080 to U+009F, and each byte that
 * is not part of a UTF-8 character, so that one refusal is always one log
 * line and a terminal acts on none of it. */
static gchar *
escape_text (const gchar *text)
{
  GString *out = g_string_new (NULL);

  for (const gchar *p = text; *p; p++) {
    const guchar c = (guchar) *p;
    const gunichar ch = c < 0x80 ? c : g_utf8_get_char_validated (p, -1);

    if (c == '\\')
      g_string_append (out, "\\\\");
    else if (c == '\n')
      g_string_append (out, "\\n");
    else if (c == '\r')
      g_string_append (out, "\\r");
    else if (c == '\t')
      g_string_append (out, "\\t");
    else if (c < 0x20 || c == 0x7f || ch > 0x10ffff) /* not UTF-8: (gunichar) -1 or -2 */
      g_string_append_printf (out, "\\x%02x", c);
    else if (c < 0x80)
      g_string_append_c (out, (gchar) c);
    else {
      const gchar *next = g_utf8_next_char (p);

      if (ch <= 0x9f)
        g_string_append_printf (out, "\\u%04x", ch);
      else
        g_string_append_len (out, p, next - p);
      p = next - 1;
    }
  }
  return g_string_free (out, FALSE);
}

static GstRTSPStatusCode
on_pre_describe_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  const gchar *query = ctx->uri->query ? ctx->uri->query : "";
  g_autoptr (GError) error = NULL;
  JpegStream stream;

  if (stream_from_query (query, &stream, &error))
    return GST_RTSP_STS_OK;
  g_autofree gchar *shown_query = escape_text (query);
  g_autofree gchar *shown_message = escape_text (error->message);
  g_printerr ("rtsp-server: %s: %s: %s\n",
              gst_rtsp_connection_get_ip (gst_rtsp_client_get_connection (client)), shown_query,
              shown_message);
  return GST_RTSP_STS_BAD_REQUEST;
}

static void
on_client_connected (GstRTSPServer *server, GstRTSPClient *client, gpointer data)
{
  g_signal_connect (client, "pre-describe-request", G_CALLBACK (on_pre_describe_request), NULL);
}

/* A factory that makes each media from its request's query. */
G_DECLARE_FINAL_TYPE (StreamFactory, stream_factory, STREAM, FACTORY, GstRTSPMediaFactory)
struct _StreamFactory { GstRTSPMediaFactory parent; };
G_DEFINE_TYPE (StreamFactory, stream_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

/* A client may send SETUP without DESCRIBE: such a request is checked here,
 * before the default construct, which warns when it gets no element. */
static GstRTSPMedia *
stream_factory_construct (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  JpegStream stream;

  if (!stream_from_query (url->query, &stream, NULL))
    return NULL;
  return GST_RTSP_MEDIA_FACTORY_CLASS (stream_factory_parent_class)->construct (factory, url);
}

static GstElement *
stream_factory_create_element (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  JpegStream stream;

  if (!stream_from_query (url->query, &stream, NULL))
    return NULL;
  g_autofree gchar *launch = stream_launch_line (&stream);
  return gst_parse_launch_full (launch, NULL, GST_PARSE_FLAG_PLACE_IN_BIN, NULL);
}

static void
stream_factory_class_init (StreamFactoryClass *klass)
{
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->construct = stream_factory_construct;
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->create_element = stream_factory_create_element;
}

static void
stream_factory_init (StreamFactory *factory)
{
}

/* The [profiles] group of a key file, as url-option-parse --profiles reads it. */
static GHashTable *
load_stream_profiles (const gchar *path, GError **error)
{
  g_autoptr (GKeyFile) file = g_key_file_new ();
  g_auto (GStrv) names = NULL;
  g_autoptr (GHashTable) table = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);

  if (!g_key_file_load_from_file (file, path, G_KEY_FILE_NONE, error) ||
      !(names = g_key_file_get_keys (file, "profiles", NULL, error)))
    return NULL;
  for (gsize i = 0; names[i]; i++) {
    GError *bad = NULL;
    gchar *options = g_key_file_get_string (file, "profiles", names[i], &bad);

    /* A value with a bad escape comes back with the error set: refuse the
     * whole file rather than serve the profile with the escape left in. */
    if (bad) {
      g_free (options);
      g_propagate_prefixed_error (error, bad, "profile %s: ", names[i]);
      return NULL;
    }
    g_hash_table_insert (table, g_strdup (names[i]), options);
  }
  return g_steal_pointer (&table);
}

static gboolean
on_quit_signal (gpointer loop)
{
  g_main_loop_quit (loop);
  return G_SOURCE_CONTINUE;
}

int
main (int argc, char *argv[])
{
  g_autofree gchar *address = NULL;
  g_autofree gchar *profiles_path = NULL;
  gint port = 8554;
  const GOptionEntry entries[] = {
    { "address", 0, 0, G_OPTION_ARG_STRING, &address,
      "Address to listen on (127.0.0.1)", "ADDRESS" },
    { "port", 0, 0, G_OPTION_ARG_INT, &port,
      "Port to listen on (8554; 0 picks a free one)", "PORT" },
    { "profiles", 0, 0, G_OPTION_ARG_FILENAME, &profiles_path,
      "Stream profiles from the [profiles] group of a key file", "FILE" },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options =
      g_option_context_new ("- serve streams that follow the request's query");
  g_autoptr (GError) error = NULL;

  g_option_context_add_main_entries (options, entries, NULL);
  g_option_context_add_group (options, gst_init_get_option_group ());
  if (!g_option_context_parse (options, &argc, &argv, &error) || port < 0 || port > 65535) {
    g_printerr ("rtsp-server: %s\n", error ? error->message : "--port is 0 to 65535");
    return 2;
  }
  if (!address)
    address = g_strdup ("127.0.0.1");
  if (profiles_path && !(stream_profiles = load_stream_profiles (profiles_path, &error))) {
    g_printerr ("rtsp-server: %s: %s\n", profiles_path, error->message);
    return 2;
  }

  g_autoptr (GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  g_autoptr (GstRTSPServer) server = gst_rtsp_server_new ();
  g_autofree gchar *service = g_strdup_printf ("%d", port);
  gst_rtsp_server_set_address (server, address);
  gst_rtsp_server_set_service (server, service);
  /* Each client's requests run on a thread of the pool, so that several
   * requests are parsed at once. */
  g_autoptr (GstRTSPThreadPool) pool = gst_rtsp_server_get_thread_pool (server);
  gst_rtsp_thread_pool_set_max_threads (pool, (gint) g_get_num_processors ());

  g_autoptr (GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points (server);
  gst_rtsp_mount_points_add_factory (mounts, "/stream",
                                     g_object_new (stream_factory_get_type (), NULL));
  g_signal_connect (server, "client-connected", G_CALLBACK (on_client_connected), NULL);

  GSource *source = gst_rtsp_server_create_source (server, NULL, &error);
  if (!source) {
    g_printerr ("rtsp-server: %s\n", error->message);
    return 1;
  }
  g_source_attach (source, NULL);
  g_unix_signal_add (SIGINT, on_quit_signal, loop);
  g_unix_signal_add (SIGTERM, on_quit_signal, loop);
  g_printerr ("rtsp-server: serving rtsp://%s:%d/stream\n", address,
              gst_rtsp_server_get_bound_port (server));

  g_main_loop_run (loop);
  g_source_destroy (source);
  g_source_unref (source);
  g_clear_pointer (&stream_profiles, g_hash_table_unref);
  return 0;
}
