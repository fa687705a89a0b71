/* rtsp-server [--address ADDRESS] [--port PORT] [--profiles FILE] [--max-...]
 *
 * An RTSP server whose one mount point, /stream, serves what each request's
 * query asks for, from test sources: Motion JPEG, H.264 or H.265 video over
 * RTP, with G.711 audio beside it when asked. stream-options.c parses the
 * query and maps it to the pipeline; this file serves it. A request that
 * the parser refuses, or that asks for what this server cannot serve, gets
 * 400 Bad Request before any media is made. Requests that ask for the same
 * stream share one media. What a request may cost, and what all clients may
 * take at once, is limited below; connection-watch.c closes a connection
 * that is late with its request or sends too fast. Every answer is a line
 * of the log.
 */
#include <gst/rtsp-server/rtsp-server.h>
#include <glib-unix.h>
#include <string.h>

#include "connection-watch.h"
#include "log-text.h"
#include "server-command-line.h"
#include "server-log.h"
#include "stream-options.h"

/* What /stream serves: every video media type, jpeg by default, with
 * G.711 audio beside it when asked, each as RTP. */
static const gchar *const video_types[] = { "jpeg", "h264", "h265", NULL };
static const StreamServed stream_served = { video_types, TRUE, TRUE };

/* The server's limits, each changed by the option of its name. What a
 * client may ask for, and send: */
#define MAX_PIXELS_PER_SECOND (1920 * 1080 * 60) /* a 1080p stream at 60 fps, as a camera makes */
#define LEAST_COUNTED_FPS 30 /* an encoder holds as many pictures of a slow stream as of a fast one */
#define MAX_BODY_BYTES 65536         /* a SET_PARAMETER's parameters: a few lines */
#define MAX_BYTES_PER_SECOND 65536   /* requests and RTCP reports are some hundred bytes a second */
#define REQUEST_SECONDS 10           /* for a request to come, from a client without a session */
/* ... and what all clients may take at once: */
#define MAX_ENCODERS 32    /* streams made at once: each encoder runs some 20 threads */
#define MAX_SESSIONS 100   /* clients served at once, a camera's handful and more */
#define MAX_CONNECTIONS 200 /* open at once, with a session or not */
#define RETRY_SECONDS 5    /* told in Retry-After to a client refused for lack of room */

/* Each of these takes descriptors, which the process has a limit of: the
 * limits above are lowered to fit in it, so that the server refuses a
 * client with 503 where it would otherwise fail to make a pipe and abort. */
#define SERVER_DESCRIPTORS 64     /* its own: sockets, the pool's threads, GStreamer's */
#define CONNECTION_DESCRIPTORS 2  /* the socket and the watch's duplicate of it */
#define ENCODER_DESCRIPTORS 12    /* a pipeline's bus and thread, and UDP sockets for 2 streams */

typedef struct {
  gint max_pixels_per_second, max_body_bytes, max_bytes_per_second;
  gint max_encoders, max_sessions, max_connections;
} Limits;

/* What all connections share: the stream profiles and limits, read only,
 * and the counts of what the limits bound. */
typedef struct {
  GHashTable *stream_profiles;
  const Limits *limits;
  ConnectionRules rules;
  GstRTSPSessionPool *sessions;
  gint connections; /* atomic */
  GMutex lock;
  GHashTable *streams; /* launch line -> MadeStream, under the lock */
} Server;

/* Every line of the log, as server-log.c writes it for both servers. */
#define SERVER_NAME "rtsp-server"
#define log_line(...) server_log (SERVER_NAME, __VA_ARGS__)

/* The most bytes of an access-log line's request: the rest of the line,
 * an IPv6 address and port, the time, the status and the length, takes
 * under a hundred, and the line must not be cut after the request. */
#define ACCESS_REQUEST_MAX (SERVER_LOG_LINE_MAX - 128)

/* What the server keeps of one connection, on its client. */
typedef struct {
  Server *server;
  gchar *ip;
  gchar *peer; /* the address and port, as the access log shows them */
  gboolean over_limit; /* one connection too many: each request gets 503 */
  ConnectionWatch *watch;
  GList *sessions; /* that it made, until it is closed */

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

  /* A shared media that the request being handled will be served,
   * prepared for it until it is answered (hold_media). */
  GstRTSPMedia *held;
} Connection;

static void
release_held_media (Connection *connection)
{
  if (connection->held) {
    gst_rtsp_media_unprepare (connection->held);
    g_clear_object (&connection->held);
  }
}

static void
connection_free (Connection *connection)
{
  g_atomic_int_add (&connection->server->connections, -1);
  g_free (connection->ip);
  g_free (connection->peer);
  g_free (connection->query);
  g_free (connection->stream);
  g_free (connection->described_stream);
  g_clear_pointer (&connection->watch, connection_watch_free);
  g_list_free_full (connection->sessions, g_object_unref);
  release_held_media (connection);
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

  log_line ("%s: %s: %s", connection->ip, shown_query, shown_message);
}

/* The pixels a second that @request asks the server to make, rounded up,
 * and counted at LEAST_COUNTED_FPS at least: the encoders' time follows
 * the rate, their memory the size of a picture (H.265 at 4096x4096 takes
 * 2.9 GB at 7 fps). A picture has under 2^25 pixels and the rate's
 * numerator is under 2^31, so that the product fits. */
static guint64
request_cost (const StreamRequest *request)
{
  const VideoStream *video = &request->video;
  const guint64 pixels = (guint64) video->width * video->height;
  const guint64 cost = (pixels * (guint64) video->fps_n + (guint64) video->fps_d - 1) /
                       (guint64) video->fps_d;

  return MAX (cost, pixels * LEAST_COUNTED_FPS);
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
  const guint64 most = (guint64) connection->server->limits->max_pixels_per_second;
  g_autoptr (GError) error = NULL;
  g_auto (StreamRequest) request = { 0 };

  if (connection->query && strcmp (connection->query, query) == 0)
    return connection->stream;
  g_free (connection->query);
  g_clear_pointer (&connection->stream, g_free);
  connection->query = g_strdup (query);
  if (!stream_request_read (&stream_served, query, connection->server->stream_profiles, &request,
                            &error)) {
    log_refusal (connection, query, error->message);
  } else if (request_cost (&request) > most) {
    g_autofree gchar *message =
        g_strdup_printf ("costs %" G_GUINT64_FORMAT " pixels a second (at %d fps at least), more"
                         " than the %" G_GUINT64_FORMAT " served here",
                         request_cost (&request), LEAST_COUNTED_FPS, most);
    log_refusal (connection, query, message);
  } else {
    connection->stream = g_steal_pointer (&request.launch_line);
  }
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

/* What the server knows of a stream while a media of it is alive, under
 * the server's lock: how many media of it are, and the latest one that
 * was prepared, which its key finds in the factory. */
typedef struct {
  guint media;
  guint renewals; /* of its key (stream_factory_gen_key) */
  GWeakRef latest;
} MadeStream;

static void
made_stream_free (MadeStream *made)
{
  g_weak_ref_clear (&made->latest);
  g_free (made);
}

/* A factory that makes each media from its request's query. Requests that
 * ask for the same stream share one media: its key is the stream's launch
 * line, so that fps=30 and fps=30/1, or no fps, are one stream, after the
 * times that the key was renewed. */
G_DECLARE_FINAL_TYPE (StreamFactory, stream_factory, STREAM, FACTORY, GstRTSPMediaFactory)
struct _StreamFactory { GstRTSPMediaFactory parent; };
G_DEFINE_TYPE (StreamFactory, stream_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

static void
on_media_prepared (GstRTSPMedia *media, Server *server)
{
  const gchar *stream = g_object_get_data (G_OBJECT (media), "stream");

  g_mutex_lock (&server->lock);
  MadeStream *made = g_hash_table_lookup (server->streams, stream);
  g_weak_ref_set (&made->latest, media);
  g_mutex_unlock (&server->lock);
}

/* Holds @media prepared until the request being handled on @connection is
 * answered, so that its last client cannot tear it down before the request
 * prepares it too; FALSE when it cannot be prepared again. It is prepared
 * already, so this only counts one more user of it. */
static gboolean
hold_media (Connection *connection, GstRTSPMedia *media)
{
  const GstRTSPMediaStatus status = gst_rtsp_media_get_status (media);

  if ((status != GST_RTSP_MEDIA_STATUS_PREPARED && status != GST_RTSP_MEDIA_STATUS_SUSPENDED) ||
      !gst_rtsp_media_prepare (media, NULL))
    return FALSE;
  release_held_media (connection);
  connection->held = g_object_ref (media);
  return TRUE;
}

/* The factory finds a media by its key until the media's teardown, after
 * its last client left, has ended, and the library refuses to prepare it
 * again: a client that came just after the last one went would get 503.
 * So a request whose stream's latest media cannot be held renews the key,
 * once for all the requests that find it so, and makes a new media. */
static gchar *
stream_factory_gen_key (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  GstRTSPContext *ctx = gst_rtsp_context_get_current ();
  Connection *connection = ctx && ctx->client ? client_connection (ctx->client) : NULL;
  const gchar *stream = connection ? request_stream (connection, url) : NULL;
  Server *server = connection ? connection->server : NULL;
  MadeStream *made;

  if (!stream)
    return NULL;
  g_mutex_lock (&server->lock);
  made = g_hash_table_lookup (server->streams, stream);
  g_autoptr (GstRTSPMedia) latest = made ? g_weak_ref_get (&made->latest) : NULL;
  g_mutex_unlock (&server->lock);
  /* Out of the server's lock, since it takes the media's. */
  const gboolean ended = latest && !hold_media (connection, latest);
  g_mutex_lock (&server->lock);
  made = g_hash_table_lookup (server->streams, stream);
  if (ended && made) {
    g_autoptr (GstRTSPMedia) still = g_weak_ref_get (&made->latest);
    if (still == latest) {
      made->renewals++;
      g_weak_ref_set (&made->latest, NULL);
    }
  }
  gchar *key = g_strdup_printf ("%u %s", made ? made->renewals : 0, stream);
  g_mutex_unlock (&server->lock);
  return key;
}

/* Whether a media of @stream may be made: one is already, and a media
 * more of it takes no more room, or there are fewer than the most at once.
 * With @take, it is counted. */
static gboolean
stream_has_room (Server *server, const gchar *stream, gboolean take)
{
  g_mutex_lock (&server->lock);
  MadeStream *made = g_hash_table_lookup (server->streams, stream);
  const gboolean room =
      made || g_hash_table_size (server->streams) < (guint) server->limits->max_encoders;
  if (room && take) {
    if (!made) {
      made = g_new0 (MadeStream, 1);
      g_weak_ref_init (&made->latest, NULL);
      g_hash_table_insert (server->streams, g_strdup (stream), made);
    }
    made->media++;
  }
  g_mutex_unlock (&server->lock);
  return room;
}

/* A media of @stream less; none, and the key starts anew, since the
 * factory holds none of the stream either. */
static void
uncount_media (Server *server, const gchar *stream)
{
  g_mutex_lock (&server->lock);
  MadeStream *made = g_hash_table_lookup (server->streams, stream);
  if (--made->media == 0)
    g_hash_table_remove (server->streams, stream);
  g_mutex_unlock (&server->lock);
}

static void
on_media_finalized (gpointer server, GObject *media)
{
  uncount_media (server, g_object_get_data (media, "stream"));
}

static void
log_no_room (Connection *connection)
{
  g_autofree gchar *message = g_strdup_printf ("%d streams are being made, the most at once",
                                               connection->server->limits->max_encoders);
  log_refusal (connection, connection->query, message);
}

/* A new media, which the factory makes when its key finds none. A client
 * may send SETUP without DESCRIBE: a refused request stops here, before
 * the default construct, which warns when it gets no element. So does a
 * new stream beyond the encoders that may run at once, where DESCRIBE has
 * not refused it. */
static GstRTSPMedia *
stream_factory_construct (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  GstRTSPContext *ctx = gst_rtsp_context_get_current ();
  Connection *connection = ctx && ctx->client ? client_connection (ctx->client) : NULL;
  const gchar *stream = connection ? request_stream (connection, url) : NULL;
  GstRTSPMedia *media;

  if (!stream)
    return NULL;
  if (!stream_has_room (connection->server, stream, TRUE)) {
    log_no_room (connection);
    return NULL;
  }
  media = GST_RTSP_MEDIA_FACTORY_CLASS (stream_factory_parent_class)->construct (factory, url);
  if (!media) {
    uncount_media (connection->server, stream);
    return NULL;
  }
  g_object_set_data_full (G_OBJECT (media), "stream", g_strdup (stream), g_free);
  g_signal_connect (media, "prepared", G_CALLBACK (on_media_prepared), connection->server);
  g_object_weak_ref (G_OBJECT (media), on_media_finalized, connection->server);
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

/* A DESCRIBE is refused before any media is made when its query is, with
 * 503 when its stream would be one more than may be made at once, and when
 * the connection holds the media of an earlier DESCRIBE that asked for
 * another stream, which the library would serve to this one. */
static GstRTSPStatusCode
on_pre_describe_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);
  const gchar *stream = request_stream (connection, ctx->uri);

  if (!stream)
    return GST_RTSP_STS_BAD_REQUEST;
  if (!stream_has_room (connection->server, stream, FALSE)) {
    log_no_room (connection);
    return GST_RTSP_STS_SERVICE_UNAVAILABLE;
  }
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

/* Every request of a connection one too many is refused; every other
 * request, once it has come, is not late, however long its media takes to
 * prepare: the wait for the next starts with its answer. */
static GstRTSPStatusCode
on_pre_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);

  if (connection->over_limit)
    return GST_RTSP_STS_SERVICE_UNAVAILABLE;
  connection_watch_request_came (connection->watch);
  return GST_RTSP_STS_OK;
}

/* The same for OPTIONS, but that an OPTIONS is never refused here: the
 * RTSP library (1.22) frees the answer, which lives on its stack, of an
 * OPTIONS that this signal refuses, and the process aborts. That of a
 * connection one too many is made a 503 as it is sent (on_send_message). */
static GstRTSPStatusCode
on_pre_options_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  connection_watch_request_came (client_connection (client)->watch);
  return GST_RTSP_STS_OK;
}

/* A SETUP that would open a session beyond the limit; the session pool
 * holds the same limit, where two SETUPs come at once. */
static GstRTSPStatusCode
on_pre_setup_session (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);
  const gint most = connection->server->limits->max_sessions;

  if (ctx->session ||
      (gint) gst_rtsp_session_pool_get_n_sessions (connection->server->sessions) < most)
    return GST_RTSP_STS_OK;
  log_line ("%s: %d sessions, the most at once: SETUP refused", connection->peer, most);
  return GST_RTSP_STS_SERVICE_UNAVAILABLE;
}

/* The time as access logs write it, in English whatever the locale. */
static gchar *
access_log_time (void)
{
  static const gchar *const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
  g_autoptr (GDateTime) now = g_date_time_new_now_local ();
  g_autofree gchar *rest = g_date_time_format (now, "%Y:%H:%M:%S %z");

  return g_strdup_printf ("%02d/%s/%s", g_date_time_get_day_of_month (now),
                          months[g_date_time_get_month (now) - 1], rest);
}

/* One line for each answer, those that the RTSP library makes by itself
 * included (a bad request line, 413, 454, 503), in the common log format
 * with the client's port: address:port - - [time] "request" status bytes. */
static void
log_answer (Connection *connection, GstRTSPMessage *request, GstRTSPMessage *response)
{
  GstRTSPStatusCode code;
  GstRTSPMethod method;
  const gchar *uri = NULL;
  GstRTSPVersion version;
  guint8 *body;
  guint body_length = 0;
  g_autofree gchar *time = access_log_time ();
  g_autofree gchar *line = NULL;

  gst_rtsp_message_parse_response (response, &code, NULL, NULL);
  gst_rtsp_message_get_body (response, &body, &body_length);
  /* A request line that the library could not read has no method. */
  if (request && gst_rtsp_message_get_type (request) == GST_RTSP_MESSAGE_REQUEST &&
      gst_rtsp_message_parse_request (request, &method, &uri, &version) == GST_RTSP_OK &&
      method != GST_RTSP_INVALID)
    line = g_strdup_printf ("%s %s RTSP/%s", gst_rtsp_method_as_text (method), uri,
                            gst_rtsp_version_as_text (version));
  g_autofree gchar *shown = escape_text (line ? line : "-");
  GString *field = g_string_new (shown);
  /* A quote would end the field early. */
  g_string_replace (field, "\"", "\\x22", 0);
  /* A long request is cut in its field, at the start of a UTF-8 character
   * (a continuation byte is 10xxxxxx), so that the status and the length
   * after it stay in the line. */
  if (field->len > ACCESS_REQUEST_MAX) {
    gsize length = ACCESS_REQUEST_MAX;
    while (length > 0 && ((guchar) field->str[length] & 0xc0) == 0x80)
      length--;
    g_string_truncate (field, length);
    g_string_append (field, SERVER_LOG_CUT_MARK);
  }
  log_line ("%s - - [%s] \"%s\" %d %u", connection->peer, time, field->str, code, body_length);
  g_string_free (field, TRUE);
}

/* Each answer is logged and starts the wait for the next request, which
 * is parsed anew; one of a connection too many closes it. A refusal for
 * lack of room says when to try again. */
static void
on_send_message (GstRTSPClient *client, GstRTSPContext *ctx, GstRTSPMessage *response,
                 gpointer data)
{
  Connection *connection = client_connection (client);
  GstRTSPStatusCode code;

  if (gst_rtsp_message_get_type (response) != GST_RTSP_MESSAGE_RESPONSE)
    return;
  gst_rtsp_message_parse_response (response, &code, NULL, NULL);
  if (connection->over_limit && code != GST_RTSP_STS_SERVICE_UNAVAILABLE) {
    code = GST_RTSP_STS_SERVICE_UNAVAILABLE;
    gst_rtsp_message_init_response (response, code, NULL, ctx ? ctx->request : NULL);
  }
  if (code == GST_RTSP_STS_SERVICE_UNAVAILABLE) {
    g_autofree gchar *seconds = g_strdup_printf ("%d", RETRY_SECONDS);
    gst_rtsp_message_add_header (response, GST_RTSP_HDR_RETRY_AFTER, seconds);
  }
  log_answer (connection, ctx ? ctx->request : NULL, response);
  release_held_media (connection);
  g_clear_pointer (&connection->query, g_free);
  g_clear_pointer (&connection->stream, g_free);
  connection_watch_answered (connection->watch, connection->over_limit ? 0 : REQUEST_SECONDS);
}

static void
on_new_session (GstRTSPClient *client, GstRTSPSession *session, gpointer data)
{
  Connection *connection = client_connection (client);

  connection->sessions = g_list_prepend (connection->sessions, g_object_ref (session));
}

/* A session ends with the connection that made it, as the clients that
 * keep theirs open for the whole session expect: the library keeps it
 * for another connection to take, and a client that went without TEARDOWN
 * would hold its place among the sessions for a minute, the session's
 * timeout. */
static void
on_client_closed (GstRTSPClient *client, GstRTSPSessionPool *sessions)
{
  Connection *connection = client_connection (client);

  for (GList *l = connection->sessions; l; l = l->next)
    gst_rtsp_session_pool_remove (sessions, l->data);
  g_list_free_full (g_steal_pointer (&connection->sessions), g_object_unref);
}

static void
on_client_connected (GstRTSPServer *rtsp_server, GstRTSPClient *client, Server *server)
{
  static const gchar *const request_signals[] = {
    "pre-describe-request", "pre-setup-request", "pre-play-request",
    "pre-pause-request", "pre-teardown-request", "pre-set-parameter-request",
    "pre-get-parameter-request", "pre-announce-request", "pre-record-request",
  };
  GstRTSPConnection *rtsp_connection = gst_rtsp_client_get_connection (client);
  g_autoptr (GSocketAddress) address =
      g_socket_get_remote_address (gst_rtsp_connection_get_read_socket (rtsp_connection), NULL);
  const gint port = G_IS_INET_SOCKET_ADDRESS (address)
                        ? g_inet_socket_address_get_port (G_INET_SOCKET_ADDRESS (address)) : 0;
  Connection *connection = g_new0 (Connection, 1);

  connection->server = server;
  connection->ip = g_strdup (gst_rtsp_connection_get_ip (rtsp_connection));
  connection->peer = g_strdup_printf (strchr (connection->ip, ':') ? "[%s]:%d" : "%s:%d",
                                      connection->ip, port);
  connection->over_limit =
      g_atomic_int_add (&server->connections, 1) >= server->limits->max_connections;
  connection->watch = connection_watch_start (client, connection->peer, &server->rules);
  g_object_set_data_full (G_OBJECT (client), "connection", connection,
                          (GDestroyNotify) connection_free);
  if (connection->over_limit) {
    log_line ("%s: %d connections, the most at once: each request refused", connection->peer,
              server->limits->max_connections);
    connection_watch_answered (connection->watch, 0);
  }

  /* The first handler to refuse a request answers it. */
  for (gsize i = 0; i < G_N_ELEMENTS (request_signals); i++)
    g_signal_connect (client, request_signals[i], G_CALLBACK (on_pre_request), NULL);
  g_signal_connect (client, "pre-options-request", G_CALLBACK (on_pre_options_request), NULL);
  g_signal_connect (client, "pre-describe-request", G_CALLBACK (on_pre_describe_request), NULL);
  g_signal_connect (client, "describe-request", G_CALLBACK (on_describe_request), NULL);
  g_signal_connect (client, "pre-setup-request", G_CALLBACK (on_pre_setup_session), NULL);
  g_signal_connect (client, "pre-setup-request", G_CALLBACK (on_pre_setup_request), NULL);
  g_signal_connect (client, "setup-request", G_CALLBACK (on_setup_request), NULL);
  g_signal_connect (client, "send-message", G_CALLBACK (on_send_message), NULL);
  g_signal_connect (client, "new-session", G_CALLBACK (on_new_session), NULL);
  g_signal_connect (client, "closed", G_CALLBACK (on_client_closed), server->sessions);
}

/* The limits that fit in the process's descriptors, after its soft limit
 * was raised to the hard one: the encoders may take a quarter of them,
 * the connections what remains; a session needs a connection to begin. */
static gboolean
fit_in_descriptors (Limits *limits, GError **error)
{
  const guint64 files = raise_descriptor_limit ();
  gint64 room;

  if (files == G_MAXUINT64)
    return TRUE;
  room = (gint64) files - SERVER_DESCRIPTORS;
  limits->max_encoders = (gint) MIN (limits->max_encoders, room / 4 / ENCODER_DESCRIPTORS);
  room -= (gint64) limits->max_encoders * ENCODER_DESCRIPTORS;
  limits->max_connections = (gint) MIN (limits->max_connections, room / CONNECTION_DESCRIPTORS);
  limits->max_sessions = MIN (limits->max_sessions, limits->max_connections);
  if (limits->max_encoders < 1 || limits->max_connections < 1) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES,
                 "%" G_GUINT64_FORMAT " open files are too few to serve a stream", files);
    return FALSE;
  }
  return TRUE;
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
  static Limits limits = { MAX_PIXELS_PER_SECOND, MAX_BODY_BYTES, MAX_BYTES_PER_SECOND,
                           MAX_ENCODERS, MAX_SESSIONS, MAX_CONNECTIONS };
  const GOptionEntry entries[] = {
    { "address", 0, 0, G_OPTION_ARG_STRING, &address,
      "Address to listen on (127.0.0.1; ::1 or :: for IPv6)", "ADDRESS" },
    { "port", 0, 0, G_OPTION_ARG_INT, &port,
      "Port to listen on (8554; 0 picks a free one)", "PORT" },
    { "profiles", 0, 0, G_OPTION_ARG_FILENAME, &profiles_path,
      "Stream profiles from the [profiles] group of a key file", "FILE" },
    { "max-pixels-per-second", 0, 0, G_OPTION_ARG_INT, &limits.max_pixels_per_second,
      "The most that one request may cost, width x height x rate (124416000)", "N" },
    { "max-encoders", 0, 0, G_OPTION_ARG_INT, &limits.max_encoders,
      "Streams made at once (32)", "N" },
    { "max-sessions", 0, 0, G_OPTION_ARG_INT, &limits.max_sessions,
      "Clients served at once (100)", "N" },
    { "max-connections", 0, 0, G_OPTION_ARG_INT, &limits.max_connections,
      "Connections open at once (200)", "N" },
    { "max-body-bytes", 0, 0, G_OPTION_ARG_INT, &limits.max_body_bytes,
      "The longest body of a request (65536)", "N" },
    { "max-bytes-per-second", 0, 0, G_OPTION_ARG_INT, &limits.max_bytes_per_second,
      "What one connection may send, with a session too (65536)", "N" },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options =
      g_option_context_new ("- serve streams that follow the request's query");
  g_autoptr (GError) error = NULL;
  g_autoptr (GHashTable) stream_profiles = NULL;

  /* The command line, and the limits that fit in the process's descriptors. */
  g_option_context_add_main_entries (options, entries, NULL);
  g_option_context_add_group (options, gst_init_get_option_group ());
  if (!g_option_context_parse (options, &argc, &argv, &error) || port < 0 || port > 65535 ||
      limits.max_pixels_per_second < 1 || limits.max_encoders < 1 || limits.max_sessions < 1 ||
      limits.max_connections < 1 || limits.max_body_bytes < 0 || limits.max_bytes_per_second < 1) {
    log_line ("%s", error ? error->message
                          : "--port is 0 to 65535, --max-body-bytes 0 or more and each other"
                            " --max- above 0");
    return 2;
  }
  if (!fit_in_descriptors (&limits, &error)) {
    log_line ("%s", error->message);
    return 1;
  }
  if (!address)
    address = g_strdup ("127.0.0.1");
  if (!check_listen_address (address, &error)) {
    g_autofree gchar *shown_message = escape_text (error->message);
    log_line ("%s", shown_message);
    return 2;
  }

  /* The stream profiles, read once; every request's parse shares them. */
  if (profiles_path && !(stream_profiles = load_stream_profiles (profiles_path, &error))) {
    g_autofree gchar *shown_path = escape_text (profiles_path);
    g_autofree gchar *shown_message = escape_text (error->message);
    log_line ("%s: %s", shown_path, shown_message);
    return 2;
  }

  /* The server, with a pool of threads that run the clients' requests, so
   * that several requests are parsed at once, and its limits. */
  g_autoptr (GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  g_autoptr (GstRTSPServer) rtsp_server = gst_rtsp_server_new ();
  g_autofree gchar *service = g_strdup_printf ("%d", port);
  gst_rtsp_server_set_address (rtsp_server, address);
  gst_rtsp_server_set_service (rtsp_server, service);
  gst_rtsp_server_set_content_length_limit (rtsp_server, (guint) limits.max_body_bytes);
  g_autoptr (GstRTSPThreadPool) pool = gst_rtsp_server_get_thread_pool (rtsp_server);
  gst_rtsp_thread_pool_set_max_threads (pool, (gint) g_get_num_processors ());
  g_autoptr (GstRTSPSessionPool) sessions = gst_rtsp_server_get_session_pool (rtsp_server);
  gst_rtsp_session_pool_set_max_sessions (sessions, (guint) limits.max_sessions);
  /* What the clients share; static, since the last of them and of their
   * media may be finalized as main returns. */
  static Server server;
  server.stream_profiles = stream_profiles;
  server.limits = &limits;
  server.rules = (ConnectionRules) { REQUEST_SECONDS, (guint64) limits.max_bytes_per_second, SERVER_NAME };
  server.sessions = sessions;
  server.streams =
      g_hash_table_new_full (g_str_hash, g_str_equal, g_free, (GDestroyNotify) made_stream_free);
  g_mutex_init (&server.lock);

  /* One mount point, whose factory makes each request's stream. */
  g_autoptr (GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points (rtsp_server);
  gst_rtsp_mount_points_add_factory (mounts, "/stream",
                                     g_object_new (stream_factory_get_type (), NULL));

  /* Each connection's checks of its requests, its log and its watch. */
  g_signal_connect (rtsp_server, "client-connected", G_CALLBACK (on_client_connected), &server);

  /* Listen, and serve until SIGINT or SIGTERM. */
  GSource *source = gst_rtsp_server_create_source (rtsp_server, NULL, &error);
  if (!source) {
    log_line ("%s", error->message);
    return 1;
  }
  g_source_attach (source, NULL);
  g_unix_signal_add (SIGINT, on_quit_signal, loop);
  g_unix_signal_add (SIGTERM, on_quit_signal, loop);
  log_line (strchr (address, ':') ? "serving rtsp://[%s]:%d/stream" : "serving rtsp://%s:%d/stream",
            address, gst_rtsp_server_get_bound_port (rtsp_server));
  log_line ("at most %d connections, %d sessions and %d streams at once", limits.max_connections,
            limits.max_sessions, limits.max_encoders);

  g_main_loop_run (loop);
  g_source_destroy (source);
  g_source_unref (source);
  return 0;
}
