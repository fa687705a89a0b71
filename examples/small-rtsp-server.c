/* small-rtsp-server [--port PORT]
 *
 * The smallest RTSP server of the library: copy this file, with
 * stream-options.c and its header, to start a server of one's own. Its one
 * mount point, rtsp://127.0.0.1:8554/stream, serves the stream that each
 * request's query asks for, parsed by the library with a fresh context:
 * Motion JPEG, H.264 or H.265 video from a test picture, with G.711 audio
 * beside it when asked (videocodec=h264&resolution=1280x720&fps=25&
 * audiocodec=g711). A query that the library refuses, or that asks for
 * what the stream tables cannot make, gets 400 Bad Request and a line on
 * standard error that says why. Nothing else: rtsp-server.c is the same
 * server with what one facing the network adds (limits, shared media,
 * deadlines, an access log).
 */
#include <gst/rtsp-server/rtsp-server.h>

#include "stream-options.h"

/* Every media type of the library's catalogue: jpeg (the default), h264
 * and h265 video, and g711 audio when asked, as RTP payloaders. */
static const gchar *const video_types[] = { "jpeg", "h264", "h265", NULL };
static const StreamServed served = { video_types, TRUE, TRUE };

/* The pipeline, as a gst-launch line, of the stream that @url's query
 * asks for, or NULL with @error set. No profiles file: NULL. */
static gchar *
stream_of (const GstRTSPUrl *url, GError **error)
{
  g_auto (StreamRequest) request = { 0 };

  if (!stream_request_read (&served, url->query, NULL, &request, error))
    return NULL;
  return g_steal_pointer (&request.launch_line);
}

/* A media factory whose media follow their request's query. */
G_DECLARE_FINAL_TYPE (QueryFactory, query_factory, QUERY, FACTORY, GstRTSPMediaFactory)
struct _QueryFactory { GstRTSPMediaFactory parent; };
G_DEFINE_TYPE (QueryFactory, query_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

static GstElement *
query_factory_create_element (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  g_autofree gchar *launch = stream_of (url, NULL);

  return launch ? gst_parse_launch_full (launch, NULL, GST_PARSE_FLAG_PLACE_IN_BIN, NULL) : NULL;
}

static void
query_factory_class_init (QueryFactoryClass *klass)
{
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->create_element = query_factory_create_element;
}

static void
query_factory_init (QueryFactory *factory)
{
}

/* Before a DESCRIBE or SETUP makes a media: 400 for a query that is
 * refused, with the query and the reason on standard error, escaped
 * (g_strescape) so that a client's bytes cannot forge a line or move a
 * terminal's cursor. A SETUP without a query is for the media that its
 * DESCRIBE made. */
static GstRTSPStatusCode
check_query (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  g_autoptr (GError) error = NULL;
  g_autofree gchar *launch = NULL;

  if (!ctx->uri->query || (launch = stream_of (ctx->uri, &error)))
    return GST_RTSP_STS_OK;
  g_autofree gchar *shown_query = g_strescape (ctx->uri->query, NULL);
  g_autofree gchar *shown_message = g_strescape (error->message, NULL);
  g_printerr ("small-rtsp-server: %s: %s\n", shown_query, shown_message);
  return GST_RTSP_STS_BAD_REQUEST;
}

static void
on_client_connected (GstRTSPServer *server, GstRTSPClient *client, gpointer data)
{
  g_signal_connect (client, "pre-describe-request", G_CALLBACK (check_query), NULL);
  g_signal_connect (client, "pre-setup-request", G_CALLBACK (check_query), NULL);
}

int
main (int argc, char *argv[])
{
  gint port = 8554;
  const GOptionEntry entries[] = {
    { "port", 0, 0, G_OPTION_ARG_INT, &port, "Port to listen on (8554; 0 picks a free one)", "PORT" },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options = g_option_context_new ("- serve the stream a query asks for");
  g_autoptr (GError) error = NULL;

  /* The command line, and GStreamer's own options. */
  g_option_context_add_main_entries (options, entries, NULL);
  g_option_context_add_group (options, gst_init_get_option_group ());
  if (!g_option_context_parse (options, &argc, &argv, &error) || port < 0 || port > 65535) {
    g_printerr ("small-rtsp-server: %s\n", error ? error->message : "--port is 0 to 65535");
    return 2;
  }

  /* The server, on loopback alone: a server facing the network needs
   * what rtsp-server.c adds. One mount point, whose factory makes each
   * request's stream. */
  g_autoptr (GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  g_autoptr (GstRTSPServer) server = gst_rtsp_server_new ();
  g_autofree gchar *service = g_strdup_printf ("%d", port);
  gst_rtsp_server_set_address (server, "127.0.0.1");
  gst_rtsp_server_set_service (server, service);
  g_autoptr (GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points (server);
  gst_rtsp_mount_points_add_factory (mounts, "/stream", g_object_new (query_factory_get_type (), NULL));
  g_signal_connect (server, "client-connected", G_CALLBACK (on_client_connected), NULL);

  /* Listen, and serve until the process is stopped. */
  if (gst_rtsp_server_attach (server, NULL) == 0) {
    g_printerr ("small-rtsp-server: cannot listen on port %d\n", port);
    return 1;
  }
  g_printerr ("small-rtsp-server: serving rtsp://127.0.0.1:%d/stream\n",
              gst_rtsp_server_get_bound_port (server));
  g_main_loop_run (loop);
  return 0;
}
