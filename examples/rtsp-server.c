/* rtsp-server [--address ADDRESS] [--port PORT] [--profiles FILE]
 *
 * An RTSP server whose one mount point, /stream, serves what each request's
 * query asks for, from test sources: Motion JPEG, H.264 or H.265 video over
 * RTP, with G.711 audio beside it when asked. stream-options.c parses the
 * query and maps it to the pipeline; this file serves it. A request that
 * the parser refuses, or that asks for what this server cannot serve, gets
 * 400 Bad Request before any media is made. Requests that ask for the same
 * stream share one media.
 */
#include <gst/rtsp-server/rtsp-server.h>
#include <glib-unix.h>
#include <locale.h>
#include <string.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include "log-text.h"
#include "server-command-line.h"
#include "stream-options.h"

/* What /stream serves: every video media type, jpeg by default, with
 * G.711 audio beside it when asked, each as RTP. */
static const gchar *const video_types[] = { "jpeg", "h264", "h265", NULL };
static const StreamServed stream_served = { video_types, TRUE, TRUE };

/* A request that is not complete this long after the connection was
 * opened, or after its previous request was answered, closes it. */
#define REQUEST_SECONDS 10

/* What the server keeps of one connection, on its client. */
typedef struct {
  GHashTable *stream_profiles; /* the server's; read only */
  gchar *ip;

  /* The query of the request being handled and the stream it asks for
   * (NULL: refused), so that each step of a request reads one parse: the
   * check before it is answered, the factory's key and its pipeline. */
  gchar *query;
  gchar *stream;

  /* The media that the last DESCRIBE made (only compared, never used) and
   * its stream. The RTSP library keeps it for the connection, found by the
   * mount path alone, until a SETUP takes it, and serves it to any DESCRIBE
   * of /stream until then. */
  GstRTSPMedia *described;
  gchar *described_stream;

  /* Read by the deadline's timer on the main thread. */
  GMutex lock;
  gint socket;        /* a duplicate of the connection's, or -1 once closed */
  gint64 waiting_since; /* for a request; -1 while one is being answered */
} Connection;

static void
connection_free (Connection *connection)
{
  g_free (connection->ip);
  g_free (connection->query);
  g_free (connection->stream);
  g_free (connection->described_stream);
  if (connection->socket >= 0)
    close (connection->socket);
  g_mutex_clear (&connection->lock);
  g_free (connection);
}

static Connection *
client_connection (GstRTSPClient *client)
{
  return g_object_get_data (G_OBJECT (client), "connection");
}

static void
log_refusal (Connection *connection, const gchar *query, const gchar *message)
{
  g_autofree gchar *shown_query = escape_text (query);
  g_autofree gchar *shown_message = escape_text (message);

  g_printerr ("rtsp-server: %s: %s: %s\n", connection->ip, shown_query, shown_message);
}

/* A request that has come is not late, however long its media takes to
 * prepare (an H.265 stream at one frame a second: some 18 s, the encoder's
 * look-ahead); the wait for the next one starts with its answer. */
static void
stop_request_deadline (Connection *connection)
{
  g_mutex_lock (&connection->lock);
  connection->waiting_since = -1;
  g_mutex_unlock (&connection->lock);
}

/* The stream, as its launch line, that the request @url asks for on
 * @connection, or NULL when it is refused, which is logged. The steps of
 * one request all run on the connection's thread, one after the other, so
 * the query is parsed once per request, in its first step, which comes
 * before any media is prepared. */
static const gchar *
request_stream (Connection *connection, const GstRTSPUrl *url)
{
  const gchar *query = url->query ? url->query : "";
  g_autoptr (GError) error = NULL;
  g_auto (StreamRequest) request = { 0 };

  stop_request_deadline (connection);
  if (connection->query && strcmp (connection->query, query) == 0)
    return connection->stream;
  g_free (connection->query);
  g_clear_pointer (&connection->stream, g_free);
  connection->query = g_strdup (query);
  if (stream_request_read (&stream_served, query, connection->stream_profiles, &request, &error))
    connection->stream = g_steal_pointer (&request.launch_line);
  else
    log_refusal (connection, query, error->message);
  return connection->stream;
}

/* The same for the factory, which the library calls with the request's URL
 * while it handles the request, in the client's context. */
static const gchar *
current_request_stream (const GstRTSPUrl *url)
{
  GstRTSPContext *ctx = gst_rtsp_context_get_current ();

  return ctx && ctx->client ? request_stream (client_connection (ctx->client), url) : NULL;
}

/* A factory that makes each media from its request's query. Requests that
 * ask for the same stream share one media: its key is the stream's launch
 * line, so that fps=30 and fps=30/1, or no fps, are one stream. */
G_DECLARE_FINAL_TYPE (StreamFactory, stream_factory, STREAM, FACTORY, GstRTSPMediaFactory)
struct _StreamFactory { GstRTSPMediaFactory parent; };
G_DEFINE_TYPE (StreamFactory, stream_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

static gchar *
stream_factory_gen_key (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  return g_strdup (current_request_stream (url));
}

/* A client may send SETUP without DESCRIBE: a refused request stops here,
 * before the default construct, which warns when it gets no element. */
static GstRTSPMedia *
stream_factory_construct (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  const gchar *stream = current_request_stream (url);
  GstRTSPMedia *media;

  if (!stream)
    return NULL;
  media = GST_RTSP_MEDIA_FACTORY_CLASS (stream_factory_parent_class)->construct (factory, url);
  if (media)
    g_object_set_data_full (G_OBJECT (media), "stream", g_strdup (stream), g_free);
  return media;
}

static GstElement *
stream_factory_create_element (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  const gchar *stream = current_request_stream (url);

  return stream ? gst_parse_launch_full (stream, NULL, GST_PARSE_FLAG_PLACE_IN_BIN, NULL) : NULL;
}

static void
stream_factory_class_init (StreamFactoryClass *klass)
{
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->gen_key = stream_factory_gen_key;
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->construct = stream_factory_construct;
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->create_element = stream_factory_create_element;
}

static void
stream_factory_init (StreamFactory *factory)
{
  gst_rtsp_media_factory_set_shared (GST_RTSP_MEDIA_FACTORY (factory), TRUE);
}

/* A DESCRIBE is refused before any media is made when its query is, and
 * when the connection holds the media of an earlier DESCRIBE that asked for
 * another stream, which the library would serve to this one. */
static GstRTSPStatusCode
on_pre_describe_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);
  const gchar *stream = request_stream (connection, ctx->uri);

  if (!stream)
    return GST_RTSP_STS_BAD_REQUEST;
  if (connection->described && strcmp (connection->described_stream, stream) != 0) {
    log_refusal (connection, connection->query,
                 "this connection described another stream, which is kept for its SETUP:"
                 " ask for this one on a new connection");
    return GST_RTSP_STS_BAD_REQUEST;
  }
  return GST_RTSP_STS_OK;
}

static void
on_describe_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);

  connection->described = ctx->media;
  g_free (connection->described_stream);
  connection->described_stream = g_strdup (g_object_get_data (G_OBJECT (ctx->media), "stream"));
}

/* A SETUP without a query, as clients send after DESCRIBE, is for the media
 * it finds; one with a query must ask for that media's stream. */
static GstRTSPStatusCode
on_pre_setup_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);
  const gchar *stream;

  if (!ctx->uri->query || !*ctx->uri->query)
    return GST_RTSP_STS_OK;
  if (!(stream = request_stream (connection, ctx->uri)))
    return GST_RTSP_STS_BAD_REQUEST;
  if (g_strcmp0 (g_object_get_data (G_OBJECT (ctx->media), "stream"), stream) != 0) {
    log_refusal (connection, connection->query, "the SETUP asks for another stream than its media");
    return GST_RTSP_STS_BAD_REQUEST;
  }
  return GST_RTSP_STS_OK;
}

/* A SETUP that took the described media ends the library's hold of it. */
static void
on_setup_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);

  if (ctx->media == connection->described) {
    connection->described = NULL;
    g_clear_pointer (&connection->described_stream, g_free);
  }
}

/* Each answer starts the wait for the next request, which is parsed anew. */
static void
on_send_message (GstRTSPClient *client, GstRTSPContext *ctx, GstRTSPMessage *response,
                 gpointer data)
{
  Connection *connection = client_connection (client);

  g_clear_pointer (&connection->query, g_free);
  g_clear_pointer (&connection->stream, g_free);
  g_mutex_lock (&connection->lock);
  connection->waiting_since = g_get_monotonic_time ();
  g_mutex_unlock (&connection->lock);
}

/* Once a second, on the main thread: a connection without a session whose
 * request is late is shut down. Its own thread may be stuck reading an
 * endless request, so the socket is shut down from here, through a
 * duplicate that stays this connection's until it is closed; the reader
 * then fails and the library closes the connection as for any error. A
 * client with a session may be quiet for as long as the session lasts. */
static gboolean
check_request_deadline (gpointer data)
{
  GstRTSPClient *client = data;
  Connection *connection = client_connection (client);
  gboolean late;

  g_mutex_lock (&connection->lock);
  late = connection->waiting_since >= 0 &&
         g_get_monotonic_time () - connection->waiting_since > REQUEST_SECONDS * G_USEC_PER_SEC;
  g_mutex_unlock (&connection->lock);
  if (!late)
    return G_SOURCE_CONTINUE;
  GList *sessions = gst_rtsp_client_session_filter (client, NULL, NULL);
  if (sessions) {
    g_list_free_full (sessions, g_object_unref);
    return G_SOURCE_CONTINUE;
  }
  g_mutex_lock (&connection->lock);
  if (connection->socket >= 0) {
    gchar unread[4096];

    shutdown (connection->socket, SHUT_RDWR);
    /* What came and was not read yet is dropped here, a block a call: the
     * library's reader takes a request's lines a byte a call, and would
     * read all of it before it came to the end. */
    while (recv (connection->socket, unread, sizeof unread, MSG_DONTWAIT) > 0)
      ;
    g_printerr ("rtsp-server: %s: no request in %d s: connection closed\n", connection->ip,
                REQUEST_SECONDS);
  }
  g_mutex_unlock (&connection->lock);
  return G_SOURCE_REMOVE;
}

static void
on_client_closed (GstRTSPClient *client, GSource *deadline)
{
  Connection *connection = client_connection (client);

  g_mutex_lock (&connection->lock);
  if (connection->socket >= 0)
    close (connection->socket);
  connection->socket = -1;
  g_mutex_unlock (&connection->lock);
  g_source_destroy (deadline);
}

static void
on_client_connected (GstRTSPServer *server, GstRTSPClient *client, GHashTable *stream_profiles)
{
  GstRTSPConnection *rtsp_connection = gst_rtsp_client_get_connection (client);
  Connection *connection = g_new0 (Connection, 1);
  GSource *deadline = g_timeout_source_new_seconds (1);

  connection->stream_profiles = stream_profiles;
  connection->ip = g_strdup (gst_rtsp_connection_get_ip (rtsp_connection));
  g_mutex_init (&connection->lock);
  connection->socket = dup (g_socket_get_fd (gst_rtsp_connection_get_read_socket (rtsp_connection)));
  fcntl (connection->socket, F_SETFD, FD_CLOEXEC);
  connection->waiting_since = g_get_monotonic_time ();
  g_object_set_data_full (G_OBJECT (client), "connection", connection,
                          (GDestroyNotify) connection_free);

  g_signal_connect (client, "pre-describe-request", G_CALLBACK (on_pre_describe_request), NULL);
  g_signal_connect (client, "describe-request", G_CALLBACK (on_describe_request), NULL);
  g_signal_connect (client, "pre-setup-request", G_CALLBACK (on_pre_setup_request), NULL);
  g_signal_connect (client, "setup-request", G_CALLBACK (on_setup_request), NULL);
  g_signal_connect (client, "send-message", G_CALLBACK (on_send_message), NULL);

  /* The timer holds the client until the connection is closed. */
  g_source_set_callback (deadline, check_request_deadline, g_object_ref (client), g_object_unref);
  g_signal_connect_data (client, "closed", G_CALLBACK (on_client_closed), deadline,
                         (GClosureNotify) G_CALLBACK (g_source_unref), 0);
  g_source_attach (deadline, NULL);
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
      "Address to listen on (127.0.0.1; ::1 or :: for IPv6)", "ADDRESS" },
    { "port", 0, 0, G_OPTION_ARG_INT, &port,
      "Port to listen on (8554; 0 picks a free one)", "PORT" },
    { "profiles", 0, 0, G_OPTION_ARG_FILENAME, &profiles_path,
      "Stream profiles from the [profiles] group of a key file", "FILE" },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options =
      g_option_context_new ("- serve streams that follow the request's query");
  g_autoptr (GError) error = NULL;
  g_autoptr (GHashTable) stream_profiles = NULL;

  /* The log is written in the locale's character set. */
  setlocale (LC_ALL, "");

  /* The command line. */
  g_option_context_add_main_entries (options, entries, NULL);
  g_option_context_add_group (options, gst_init_get_option_group ());
  if (!g_option_context_parse (options, &argc, &argv, &error) || port < 0 || port > 65535) {
    g_printerr ("rtsp-server: %s\n", error ? error->message : "--port is 0 to 65535");
    return 2;
  }
  if (!address)
    address = g_strdup ("127.0.0.1");
  if (!check_listen_address (address, &error)) {
    g_autofree gchar *shown_message = escape_text (error->message);
    g_printerr ("rtsp-server: %s\n", shown_message);
    return 2;
  }

  /* The stream profiles, read once; every request's parse shares them. */
  if (profiles_path && !(stream_profiles = load_stream_profiles (profiles_path, &error))) {
    g_autofree gchar *shown_path = escape_text (profiles_path);
    g_autofree gchar *shown_message = escape_text (error->message);
    g_printerr ("rtsp-server: %s: %s\n", shown_path, shown_message);
    return 2;
  }

  /* The server, with a pool of threads that run the clients' requests, so
   * that several requests are parsed at once. */
  g_autoptr (GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  g_autoptr (GstRTSPServer) server = gst_rtsp_server_new ();
  g_autofree gchar *service = g_strdup_printf ("%d", port);
  gst_rtsp_server_set_address (server, address);
  gst_rtsp_server_set_service (server, service);
  g_autoptr (GstRTSPThreadPool) pool = gst_rtsp_server_get_thread_pool (server);
  gst_rtsp_thread_pool_set_max_threads (pool, (gint) g_get_num_processors ());

  /* One mount point, whose factory makes each request's stream. */
  g_autoptr (GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points (server);
  gst_rtsp_mount_points_add_factory (mounts, "/stream",
                                     g_object_new (stream_factory_get_type (), NULL));

  /* Each connection's checks of its requests, and its deadline. */
  g_signal_connect (server, "client-connected", G_CALLBACK (on_client_connected), stream_profiles);

  /* Listen, and serve until SIGINT or SIGTERM. */
  GSource *source = gst_rtsp_server_create_source (server, NULL, &error);
  if (!source) {
    g_printerr ("rtsp-server: %s\n", error->message);
    return 1;
  }
  g_source_attach (source, NULL);
  g_unix_signal_add (SIGINT, on_quit_signal, loop);
  g_unix_signal_add (SIGTERM, on_quit_signal, loop);
  g_printerr (strchr (address, ':') ? "rtsp-server: serving rtsp://[%s]:%d/stream\n"
                                    : "rtsp-server: serving rtsp://%s:%d/stream\n",
              address, gst_rtsp_server_get_bound_port (server));

  g_main_loop_run (loop);
  g_source_destroy (source);
  g_source_unref (source);
  return 0;
}
