/* rtsp-server [--address ADDRESS] [--port PORT] [--users FILE | --open] [--profiles FILE] [--max-...]
 *
 * An RTSP server whose one mount point, /stream, serves what each request's
 * query asks for, from test sources: Motion JPEG, H.264 or H.265 video over
 * RTP, with G.711 audio beside it when asked. stream-options.c parses the
 * query and maps it to the pipeline; this file serves it. A request that
 * the parser refuses, or that asks for what this server cannot serve, gets
 * 400 Bad Request before any media is made. Requests that ask for the same
 * stream share one media (shared-media.c). What a request may cost, and
 * what all clients may take at once, is limited (rtsp-limits.c);
 * connection-watch.c closes a connection that is late with its request or
 * sends too fast. Every answer is a line of the log (rtsp-access-log.c);
 * the lines about one address are bounded (log-rate.c).
 * With --users, only the users of a file may watch (rtsp-users.c); without
 * it, only clients on this machine, unless --open. Either way a session
 * serves the connection that set it up alone (rtsp-session-owner.c).
 */
#include <gst/rtsp-server/rtsp-server.h>
#include <string.h>

#include "client-address.h"
#include "connection-watch.h"
#include "listen-address.h"
#include "log-rate.h"
#include "quit-signal.h"
#include "rtsp-access-log.h"
#include "rtsp-limits.h"
#include "rtsp-session-owner.h"
#include "rtsp-users.h"
#include "server-log.h"
#include "shared-media.h"
#include "stream-options.h"
#include "stream-profiles.h"

/* What /stream serves: every video media type, jpeg by default, with
 * G.711 audio beside it when asked, each as RTP. */
static const gchar *const video_types[] = { "jpeg", "h264", "h265", NULL };
static const StreamServed stream_served = { video_types, TRUE, TRUE };

/* What all connections share: the stream profiles and limits, read only,
 * and the counts of what the limits bound. */
typedef struct {
  GHashTable *stream_profiles;
  const Limits *limits;
  ConnectionRules rules;
  GstRTSPSessionPool *sessions;
  gint connections; /* atomic */
  AddressShares *shares; /* what each address holds */
  LogRate *log_rate;     /* of every line about each address */
  SharedMedia media;
  gboolean allow_tunnel;
  /* With --allow-tunnel, the GET of each tunnel by its cookie, until it is
   * closed, for its POST to find (on_tunnel_joined). */
  GMutex tunnels_lock;
  GHashTable *tunnels;
} Server;

/* Connections that the kernel holds until they are accepted, as many as
 * the HTTP server's: 150 clients at once would otherwise wait for SYNs
 * to be sent again, a second and more. */
#define LISTEN_BACKLOG 256

/* Every line of the log, as server-log.c writes it for both servers. */
#define SERVER_NAME "rtsp-server"
#define log_line(...) server_log (SERVER_NAME, __VA_ARGS__)

/* What the server keeps of one connection, on its client. */
typedef struct {
  Server *server;
  gchar *ip;
  gchar *peer; /* the address and port, as the access log shows them */
  gboolean over_limit; /* one too many, or one too many of its address: each request gets 503 */
  gboolean counted;    /* among all connections: it is within its address's share */
  gboolean tunnel;     /* the GET of RTSP over HTTP, refused: each request gets 403 */
  gchar *tunnel_cookie; /* that of the GET of RTSP over HTTP, when it is allowed */
  gboolean no_room;    /* the request's new stream is one beyond the most made at once */
  ConnectionWatch *watch;
  GList *sessions; /* that it made, until it is closed */

  /* The query of the request being handled and the stream it asks for
   * (NULL: refused), so that each step of a request reads one parse: the
   * check before it is answered, the factory's key and its pipeline. */
  gchar *query;
  gchar *stream;
  StreamWeight weight; /* of the stream */
  /* What the session that a SETUP being answered opens takes of its
   * address's share, counted until the session is made (on_new_session),
   * and whether it takes the memory of the described media over. */
  ShareTaken opening;
  gchar *opening_stream; /* opening.stream's */
  gboolean is_opening, takes_described;

  /* The media that the last DESCRIBE made (only compared, never used) and
   * its stream. Library fault (gst-rtsp-server 1.22, as in Debian 12): it
   * keeps that media for the connection, found by the mount path alone,
   * until a SETUP takes it, and serves it to any DESCRIBE of /stream until
   * then, whatever its query (on_pre_describe_request). */
  GstRTSPMedia *described;
  gchar *described_stream;
  /* What it holds of the address's share: its stream, cost and memory,
   * until a session takes it over. */
  ShareTaken held;
  gchar *held_stream; /* held.stream's */
} Connection;

/* The described media's hold of the address's share ends. */
static void
give_back_held (Connection *connection)
{
  address_shares_give_back (connection->server->shares, connection->ip, &connection->held);
  connection->held = (ShareTaken) { 0 };
  g_clear_pointer (&connection->held_stream, g_free);
}

static void
connection_free (Connection *connection)
{
  if (connection->counted)
    limits_connection_closed (&connection->server->connections);
  address_shares_connection_closed (connection->server->shares, connection->ip);
  give_back_held (connection);
  g_free (connection->opening_stream);
  g_free (connection->ip);
  g_free (connection->peer);
  g_free (connection->query);
  g_free (connection->stream);
  g_free (connection->described_stream);
  g_free (connection->tunnel_cookie);
  g_clear_pointer (&connection->watch, connection_watch_free);
  g_list_free_full (connection->sessions, g_object_unref);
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
  g_autofree gchar *shown_message = escape_query_message (message, query);

  log_rate_line (connection->server->log_rate, "refusals", connection->ip, "%s: %s: %s",
                 connection->ip, shown_query, shown_message);
}

/* Sets a G_IO_ERROR_NOT_SUPPORTED error when the memory model counts more
 * for @request's stream alone than every stream may take. */
static gboolean
check_memory (const Limits *limits, const StreamRequest *request, GError **error)
{
  const guint64 bytes = limits_stream_memory (request);

  if (bytes <= (guint64) limits->max_memory_mb << 20)
    return TRUE;
  g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
               "takes some %" G_GUINT64_FORMAT " MB to make, more than the %d MB that all streams"
               " may take here", bytes >> 20, limits->max_memory_mb);
  return FALSE;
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

  if (connection->query && strcmp (connection->query, query) == 0)
    return connection->stream;
  g_free (connection->query);
  g_clear_pointer (&connection->stream, g_free);
  connection->query = g_strdup (query);
  if (!stream_request_read (&stream_served, query, connection->server->stream_profiles, &request,
                            &error) ||
      !stream_request_check_cost (&request,
                                  (guint64) connection->server->limits->max_pixels_per_second,
                                  &error) ||
      !check_memory (connection->server->limits, &request, &error)) {
    log_refusal (connection, query, error->message);
  } else {
    connection->weight = (StreamWeight) { stream_request_cost (&request),
                                          limits_stream_memory (&request) };
    connection->stream = g_steal_pointer (&request.launch_line);
  }
  return connection->stream;
}

/* The same for the factory, which asks it in each step of the request,
 * and what that stream takes. */
static const gchar *
client_request_stream (GstRTSPClient *client, const GstRTSPUrl *url)
{
  return request_stream (client_connection (client), url);
}

static StreamWeight
client_request_weight (GstRTSPClient *client)
{
  return client_connection (client)->weight;
}

/* A new stream that the connection holds already, described, is counted in
 * its address's share (on_pre_describe_request); another, of a SETUP
 * without DESCRIBE, must fit there with its session, before its encoder is
 * made. */
static gboolean
admit_new_stream (GstRTSPClient *client, const gchar *stream)
{
  Connection *connection = client_connection (client);
  GstRTSPContext *ctx = gst_rtsp_context_get_current ();
  const ShareTaken more = { ctx && ctx->session ? 0 : 1, connection->weight.pixels_per_second,
                            connection->weight.bytes, stream };
  g_autofree gchar *why = NULL;

  if (g_strcmp0 (connection->held_stream, stream) == 0 ||
      address_shares_fits (connection->server->shares, connection->ip, &more, &why))
    return TRUE;
  connection->no_room = TRUE;
  log_refusal (connection, connection->query, why);
  return FALSE;
}

/* A new stream beyond the encoders that may run at once, or beyond their
 * memory: its request gets 503. DESCRIBEs that come at once may each find
 * room before the factory makes their media, which it refuses for the
 * last ones, and the library would answer them 400. */
static void
log_no_room (GstRTSPClient *client)
{
  Connection *connection = client_connection (client);
  const Limits *limits = connection->server->limits;
  SharedMedia *media = &connection->server->media;
  g_mutex_lock (&media->lock);
  const guint made = g_hash_table_size (media->streams);
  const guint64 bytes = media->bytes;
  g_mutex_unlock (&media->lock);
  g_autofree gchar *message =
      made >= (guint) limits->max_encoders
          ? g_strdup_printf ("%d streams are being made, the most at once", limits->max_encoders)
          : g_strdup_printf ("the streams being made take some %" G_GUINT64_FORMAT
                             " MB: with this one's %" G_GUINT64_FORMAT " MB, more than the %d MB"
                             " that they may take",
                             bytes >> 20, connection->weight.bytes >> 20, limits->max_memory_mb);

  connection->no_room = TRUE;
  log_refusal (connection, connection->query, message);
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
  if (!shared_media_has_room (&connection->server->media, stream, connection->weight.bytes)) {
    log_no_room (client);
    return GST_RTSP_STS_SERVICE_UNAVAILABLE;
  }
  if (connection->described && strcmp (connection->described_stream, stream) != 0) {
    log_refusal (connection, connection->query,
                 "this connection described another stream, which is kept for its SETUP:"
                 " ask for this one on a new connection");
    return GST_RTSP_STS_BAD_REQUEST;
  }
  if (!connection->described) {
    /* The media that it makes is held for a SETUP: in the address's share,
     * as a session's stream is. */
    g_autofree gchar *held_stream = g_strdup (stream);
    const ShareTaken held = { 0, connection->weight.pixels_per_second, connection->weight.bytes,
                              held_stream };
    g_autofree gchar *why = NULL;
    give_back_held (connection);
    if (!address_shares_take (connection->server->shares, connection->ip, &held, &why)) {
      log_refusal (connection, connection->query, why);
      return GST_RTSP_STS_SERVICE_UNAVAILABLE;
    }
    connection->held = held;
    connection->held_stream = g_steal_pointer (&held_stream);
  }
  return GST_RTSP_STS_OK;
}

static void
on_describe_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);

  connection->described = ctx->media;
  g_free (connection->described_stream);
  connection->described_stream = g_strdup (shared_media_stream (ctx->media));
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
  if (g_strcmp0 (shared_media_stream (ctx->media), stream) != 0) {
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

/* A PLAY is served from where its live stream is, at its own rate: its
 * Range, Scale and Speed are dropped. The media is shared, and the
 * library would seek it to the Range's start (ffmpeg asks for
 * npt=0.000-), or with the rate that Scale or Speed asks for, which moves
 * the timestamps of every client already watching. */
static GstRTSPStatusCode
on_pre_play_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  static const GstRTSPHeaderField seeks[] = { GST_RTSP_HDR_RANGE, GST_RTSP_HDR_SCALE,
                                              GST_RTSP_HDR_SPEED };

  for (gsize i = 0; i < G_N_ELEMENTS (seeks); i++)
    gst_rtsp_message_remove_header (ctx->request, seeks[i], -1);
  return GST_RTSP_STS_OK;
}

/* A viewer that joins a stream played already gets a key frame at once,
 * as the seek that its Range asked for would have given it: the video's
 * encoder is asked for one through its payloader (pay0), with the SPS and
 * PPS, by the event that GStreamer's video library names GstForceKeyUnit.
 * Otherwise it would wait for the next, up to videozmaxgoplength frames
 * away (30 s of a stream at 1 fps). Every viewer of the stream gets that
 * key frame, which costs them some bytes and nothing else; the first
 * PLAY of a media starts at a key frame anyway, and its key frames stay
 * every videozmaxgoplength from there. */
static void
on_play_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  if (!ctx->media)
    return;
  if (!g_object_get_data (G_OBJECT (ctx->media), "played")) {
    g_object_set_data (G_OBJECT (ctx->media), "played", GINT_TO_POINTER (TRUE));
    return;
  }

  g_autoptr (GstElement) element = gst_rtsp_media_get_element (ctx->media);
  g_autoptr (GstElement) payloader = gst_bin_get_by_name (GST_BIN (element), "pay0");
  g_autoptr (GstPad) pad = payloader ? gst_element_get_static_pad (payloader, "src") : NULL;
  GstStructure *key_frame =
      gst_structure_new ("GstForceKeyUnit", "running-time", GST_TYPE_CLOCK_TIME, GST_CLOCK_TIME_NONE,
                         "all-headers", G_TYPE_BOOLEAN, TRUE, "count", G_TYPE_UINT, 0, NULL);

  if (pad)
    gst_pad_send_event (pad, gst_event_new_custom (GST_EVENT_CUSTOM_UPSTREAM, key_frame));
  else
    gst_structure_free (key_frame);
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
  if (connection->tunnel)
    return GST_RTSP_STS_FORBIDDEN;
  connection_watch_request_came (connection->watch);
  return GST_RTSP_STS_OK;
}

/* The same for OPTIONS, but that an OPTIONS is never refused here.
 * Library fault (gst-rtsp-server 1.22, as in Debian 12): it frees the
 * answer, which lives on its stack, of an OPTIONS that this signal
 * refuses, and the process aborts. That of a connection one too many is
 * made a 503 as it is sent (on_send_message). */
static GstRTSPStatusCode
on_pre_options_request (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  connection_watch_request_came (client_connection (client)->watch);
  return GST_RTSP_STS_OK;
}

/* What the session that @connection's SETUP opens takes of its address's
 * share beside what the connection holds already: of the described media
 * it takes over, the session alone. */
static ShareTaken
opening_more (const Connection *connection)
{
  return connection->takes_described ? (ShareTaken) { .sessions = connection->opening.sessions }
                                     : connection->opening;
}

/* A SETUP that would open a session beyond the limit; the session pool
 * holds the same limit, where two SETUPs come at once. */
static GstRTSPStatusCode
on_pre_setup_session (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  Connection *connection = client_connection (client);
  const Limits *limits = connection->server->limits;
  g_autofree gchar *why = NULL;

  if (ctx->session)
    return GST_RTSP_STS_OK;
  if (!limits_session_fits (limits, connection->server->sessions)) {
    log_rate_line (connection->server->log_rate, "refusals", connection->ip,
                   "%s: %d sessions, the most at once: SETUP refused", connection->peer,
                   limits->max_sessions);
    return GST_RTSP_STS_SERVICE_UNAVAILABLE;
  }
  /* The share of the address, counted until the session is made or the
   * SETUP's answer says it was not. */
  const StreamWeight weight = ctx->media ? shared_media_weight (ctx->media) : (StreamWeight) { 0, 0 };
  g_free (connection->opening_stream);
  connection->opening_stream = ctx->media ? g_strdup (shared_media_stream (ctx->media)) : NULL;
  connection->opening = (ShareTaken) { 1, weight.pixels_per_second, weight.bytes,
                                       connection->opening_stream };
  connection->takes_described = ctx->media && ctx->media == connection->described;
  const ShareTaken more = opening_more (connection);
  if (!address_shares_take (connection->server->shares, connection->ip, &more, &why)) {
    log_rate_line (connection->server->log_rate, "refusals", connection->ip,
                   "%s: %s: SETUP refused", connection->peer, why);
    return GST_RTSP_STS_SERVICE_UNAVAILABLE;
  }
  connection->is_opening = TRUE;
  return GST_RTSP_STS_OK;
}

/* What a session holds of its address's share, given back when the pool
 * lets the session go: its TEARDOWN, its timeout or its connection's end. */
typedef struct {
  AddressShares *shares;
  gchar *ip;
  ShareTaken taken;
  gchar *stream; /* taken.stream's */
} SessionShare;

static void
session_share_free (SessionShare *share)
{
  address_shares_give_back (share->shares, share->ip, &share->taken);
  g_free (share->ip);
  g_free (share->stream);
  g_free (share);
}

static void
on_session_removed (GstRTSPSessionPool *sessions, GstRTSPSession *session, gpointer data)
{
  g_object_set_data (G_OBJECT (session), "address-share", NULL);
}

/* Each answer is logged, with the user it is for (none for a 401), and
 * starts the wait for the next request, which is parsed anew; one of a
 * connection too many closes it. A refusal for lack of room says when to
 * try again. */
/* The session of @connection's own that @response, or else its @request
 * (may be NULL), names, or NULL: the library's context of an answer need
 * not have it (a GET_PARAMETER's has not, nor its answer). */
static GstRTSPSession *
answered_session (Connection *connection, GstRTSPMessage *request, GstRTSPMessage *response)
{
  gchar *named = NULL;

  if (gst_rtsp_message_get_header (response, GST_RTSP_HDR_SESSION, &named, 0) != GST_RTSP_OK &&
      (!request ||
       gst_rtsp_message_get_header (request, GST_RTSP_HDR_SESSION, &named, 0) != GST_RTSP_OK))
    return NULL;
  const gsize length = strcspn (named, ";");
  for (GList *l = connection->sessions; l; l = l->next) {
    const gchar *id = gst_rtsp_session_get_sessionid (l->data);
    if (strlen (id) == length && strncmp (id, named, length) == 0)
      return l->data;
  }
  return NULL;
}

static void
on_send_message (GstRTSPClient *client, GstRTSPContext *ctx, GstRTSPMessage *response,
                 gpointer data)
{
  Connection *connection = client_connection (client);
  GstRTSPStatusCode code;

  if (gst_rtsp_message_get_type (response) != GST_RTSP_MESSAGE_RESPONSE)
    return;
  gst_rtsp_message_parse_response (response, &code, NULL, NULL);
  if ((connection->over_limit || (connection->no_room && code != GST_RTSP_STS_OK)) &&
      code != GST_RTSP_STS_SERVICE_UNAVAILABLE) {
    code = GST_RTSP_STS_SERVICE_UNAVAILABLE;
    gst_rtsp_message_init_response (response, code, NULL, ctx ? ctx->request : NULL);
  }
  if (code == GST_RTSP_STS_SERVICE_UNAVAILABLE) {
    g_autofree gchar *seconds = g_strdup_printf ("%d", RETRY_SECONDS);
    gst_rtsp_message_add_header (response, GST_RTSP_HDR_RETRY_AFTER, seconds);
  }
  if (code == GST_RTSP_STS_UNAUTHORIZED && ctx && ctx->request) {
    g_autofree gchar *user = rtsp_users_request_user (ctx->request);
    g_autofree gchar *refusal = users_refusal_text (user);
    log_rate_line (connection->server->log_rate, "refusals", connection->ip, "%s: %s",
                   connection->peer, refusal);
  }
  if (connection->is_opening) { /* a SETUP that made no session */
    const ShareTaken more = opening_more (connection);
    address_shares_give_back (connection->server->shares, connection->ip, &more);
    connection->is_opening = FALSE;
  }
  GstRTSPSession *session = answered_session (connection, ctx ? ctx->request : NULL, response);
  if (session && code < 400)
    rtsp_users_session_made (client, session);
  if (log_rate_admit (connection->server->log_rate, code < 400 ? "requests" : "refused answers",
                      connection->ip))
    access_log_answer (SERVER_NAME, connection->peer,
                       code == GST_RTSP_STS_UNAUTHORIZED
                           ? NULL
                           : rtsp_users_authenticated (client, session),
                       ctx ? ctx->request : NULL, response);
  rtsp_users_answered (client);
  shared_media_release_held (client);
  g_clear_pointer (&connection->query, g_free);
  g_clear_pointer (&connection->stream, g_free);
  connection->no_room = FALSE;
  connection_watch_sessions (connection->watch, connection->sessions);
  connection_watch_answered (connection->watch,
                             connection->over_limit || connection->tunnel ? 0 : REQUEST_SECONDS);
}

static void
on_new_session (GstRTSPClient *client, GstRTSPSession *session, gpointer data)
{
  Connection *connection = client_connection (client);

  connection->sessions = g_list_prepend (connection->sessions, g_object_ref (session));
  if (connection->is_opening) {
    SessionShare *share = g_new (SessionShare, 1);
    share->shares = connection->server->shares;
    share->ip = g_strdup (connection->ip);
    share->taken = connection->opening;
    share->stream = g_steal_pointer (&connection->opening_stream);
    g_object_set_data_full (G_OBJECT (session), "address-share", share,
                            (GDestroyNotify) session_share_free);
    if (connection->takes_described) { /* the session's now */
      connection->held = (ShareTaken) { 0 };
      g_clear_pointer (&connection->held_stream, g_free);
    }
    connection->is_opening = FALSE;
  }
}

/* A session ends with the connection that made it, as the clients that
 * keep theirs open for the whole session expect: the library keeps it
 * for another connection to take, and a client that went without TEARDOWN
 * would hold its place among the sessions for a minute, the session's
 * timeout. */
/* A connection may use the sessions it set up alone
 * (rtsp-session-owner.h). The auth's check runs on the client's own
 * thread, as its other handlers do. */
static gboolean
session_is_own (GstRTSPClient *client, GstRTSPSession *session)
{
  Connection *connection = client_connection (client);

  if (g_list_find (connection->sessions, session))
    return TRUE;
  log_rate_line (connection->server->log_rate, "refusals", connection->ip,
                 "%s: refused: a session that another connection set up", connection->peer);
  return FALSE;
}

/* An answer of the client that names a session: the library has no check
 * of it, and the connection keeps no session of another's. Any answer
 * came whole, for the watch. */
static void
on_handle_response (GstRTSPClient *client, GstRTSPContext *ctx, gpointer data)
{
  rtsp_session_owner_check_answer (client, ctx->session, session_is_own);
  connection_watch_client_answered (client_connection (client)->watch);
}

static void
on_client_closed (GstRTSPClient *client, GstRTSPSessionPool *sessions)
{
  Connection *connection = client_connection (client);

  for (GList *l = connection->sessions; l; l = l->next)
    gst_rtsp_session_pool_remove (sessions, l->data);
  g_list_free_full (g_steal_pointer (&connection->sessions), g_object_unref);
}

/* With --allow-tunnel: a tunnel's POST has joined its GET, and the
 * library ends the POST's client; the GET's watch takes the POST's socket,
 * which its requests come on, before the POST's watch closes it. A GET
 * that closes leaves the table of tunnels. The lock keeps the GET's
 * connection from being freed meanwhile. */
static void
on_tunnel_joined (GstRTSPClient *client, Server *server)
{
  Connection *connection = client_connection (client);
  GstRTSPConnection *rtsp_connection = gst_rtsp_client_get_connection (client);
  const gchar *cookie = rtsp_connection ? gst_rtsp_connection_get_tunnelid (rtsp_connection) : NULL;

  if (!server->allow_tunnel || !cookie)
    return;
  g_mutex_lock (&server->tunnels_lock);
  if (connection->tunnel_cookie) {
    g_hash_table_remove (server->tunnels, connection->tunnel_cookie);
  } else {
    Connection *get = g_hash_table_lookup (server->tunnels, cookie);
    if (get && gst_rtsp_connection_is_tunneled (rtsp_connection))
      connection_watch_follow (get->watch, connection->watch);
  }
  g_mutex_unlock (&server->tunnels_lock);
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
  /* One beyond its address's share takes no place among all connections,
   * which one address's would otherwise fill. */
  const gboolean over_share = address_shares_connection_opened (server->shares, connection->ip);
  connection->counted = !over_share;
  connection->over_limit =
      !over_share && limits_connection_opened (server->limits, &server->connections);
  /* Before the watch's own, which closes its socket. */
  g_signal_connect (client, "closed", G_CALLBACK (on_tunnel_joined), server);
  connection->watch = connection_watch_start (client, connection->ip, connection->peer,
                                              &server->rules);
  g_object_set_data_full (G_OBJECT (client), "connection", connection,
                          (GDestroyNotify) connection_free);
  if (connection->over_limit) {
    log_rate_line (server->log_rate, "refusals", connection->ip,
                   "%s: %d connections, the most at once: each request refused", connection->peer,
                   server->limits->max_connections);
  } else if (over_share) {
    g_autofree gchar *group = client_address_group (connection->ip);
    log_rate_line (server->log_rate, "refusals", connection->ip,
                   "%s: %d connections of %s, the most of one address: each request refused",
                   connection->peer, server->limits->max_connections_per_address, group);
    connection->over_limit = TRUE;
  }
  if (connection->over_limit)
    connection_watch_answered (connection->watch, 0);

  /* The first handler to refuse a request answers it. */
  for (gsize i = 0; i < G_N_ELEMENTS (request_signals); i++)
    g_signal_connect (client, request_signals[i], G_CALLBACK (on_pre_request), NULL);
  g_signal_connect (client, "pre-options-request", G_CALLBACK (on_pre_options_request), NULL);
  g_signal_connect (client, "pre-describe-request", G_CALLBACK (on_pre_describe_request), NULL);
  g_signal_connect (client, "describe-request", G_CALLBACK (on_describe_request), NULL);
  g_signal_connect (client, "pre-setup-request", G_CALLBACK (on_pre_setup_session), NULL);
  g_signal_connect (client, "pre-setup-request", G_CALLBACK (on_pre_setup_request), NULL);
  g_signal_connect (client, "setup-request", G_CALLBACK (on_setup_request), NULL);
  g_signal_connect (client, "pre-play-request", G_CALLBACK (on_pre_play_request), NULL);
  g_signal_connect (client, "play-request", G_CALLBACK (on_play_request), NULL);
  g_signal_connect (client, "send-message", G_CALLBACK (on_send_message), NULL);
  g_signal_connect (client, "new-session", G_CALLBACK (on_new_session), NULL);
  g_signal_connect (client, "handle-response", G_CALLBACK (on_handle_response), NULL);
  g_signal_connect (client, "closed", G_CALLBACK (on_client_closed), server->sessions);
}

/* RTSP over HTTP is not served unless --allow-tunnel: its GET gets 403
 * and its connection is closed at the next look of its watch. Players
 * reach a camera by RTSP itself; the tunnel is for clients behind a proxy
 * that passes HTTP alone. The library has remembered the GET by its
 * cookie before it answers, so a POST that comes at once may still join
 * it: each request of the joined connection gets 403 too, and it ends
 * with the GET's. Allowed, the GET is kept by its cookie for its POST to
 * find (on_tunnel_joined). The library has no signal for this answer,
 * only the class's method, so the server makes clients of a class of its
 * own. */
G_DECLARE_FINAL_TYPE (ServerClient, server_client, SERVER, CLIENT, GstRTSPClient)
struct _ServerClient {
  GstRTSPClient parent;
};
G_DEFINE_TYPE (ServerClient, server_client, GST_TYPE_RTSP_CLIENT)

static void
server_client_tunnel_http_response (GstRTSPClient *client, GstRTSPMessage *request,
                                    GstRTSPMessage *response)
{
  Connection *connection = client_connection (client);
  Server *server = connection->server;

  if (server->allow_tunnel) {
    const gchar *cookie = gst_rtsp_connection_get_tunnelid (gst_rtsp_client_get_connection (client));

    g_mutex_lock (&server->tunnels_lock);
    if (cookie && !g_hash_table_contains (server->tunnels, cookie)) {
      connection->tunnel_cookie = g_strdup (cookie);
      g_hash_table_insert (server->tunnels, connection->tunnel_cookie, connection);
    }
    g_mutex_unlock (&server->tunnels_lock);
    return;
  }
  connection->tunnel = TRUE;
  gst_rtsp_message_init_response (response, GST_RTSP_STS_FORBIDDEN, NULL, NULL);
  response->type = GST_RTSP_MESSAGE_HTTP_RESPONSE;
  log_rate_line (server->log_rate, "refusals", connection->ip,
                 "%s: RTSP over HTTP is not served here: GET refused", connection->peer);
  connection_watch_answered (connection->watch, 0);
}

static void
server_client_class_init (ServerClientClass *klass)
{
  GST_RTSP_CLIENT_CLASS (klass)->tunnel_http_response = server_client_tunnel_http_response;
}

static void
server_client_init (ServerClient *client)
{
}

/* A client of that class, with what the server's own would have. */
static GstRTSPClient *
create_client (GstRTSPServer *rtsp_server)
{
  GstRTSPClient *client = g_object_new (server_client_get_type (), NULL);
  g_autoptr (GstRTSPSessionPool) sessions = gst_rtsp_server_get_session_pool (rtsp_server);
  g_autoptr (GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points (rtsp_server);
  g_autoptr (GstRTSPAuth) auth = gst_rtsp_server_get_auth (rtsp_server);
  g_autoptr (GstRTSPThreadPool) pool = gst_rtsp_server_get_thread_pool (rtsp_server);

  gst_rtsp_client_set_session_pool (client, sessions);
  gst_rtsp_client_set_content_length_limit (client,
                                            gst_rtsp_server_get_content_length_limit (rtsp_server));
  gst_rtsp_client_set_mount_points (client, mounts);
  gst_rtsp_client_set_auth (client, auth);
  gst_rtsp_client_set_thread_pool (client, pool);
  return client;
}

G_DECLARE_FINAL_TYPE (Listener, listener, LISTENER, SERVER, GstRTSPServer)
struct _Listener {
  GstRTSPServer parent;
};
G_DEFINE_TYPE (Listener, listener, GST_TYPE_RTSP_SERVER)

static void
listener_class_init (ListenerClass *klass)
{
  GST_RTSP_SERVER_CLASS (klass)->create_client = create_client;
}

static void
listener_init (Listener *listener)
{
}

int
main (int argc, char *argv[])
{
  g_autofree gchar *address = NULL;
  g_autofree gchar *profiles_path = NULL;
  g_autofree gchar *users_path = NULL;
  gboolean open = FALSE;
  gint port = 8554;
  gboolean allow_tunnel = FALSE;
  static Limits limits = { MAX_PIXELS_PER_SECOND, MAX_BODY_BYTES, MAX_BYTES_PER_SECOND,
                           MAX_ENCODERS, MAX_SESSIONS, MAX_CONNECTIONS, MAX_MEMORY_MB,
                           /* the shares of one address, once the totals are known */
                           ADDRESS_SHARE_NOT_GIVEN, ADDRESS_SHARE_NOT_GIVEN,
                           ADDRESS_SHARE_NOT_GIVEN, ADDRESS_SHARE_NOT_GIVEN,
                           ADDRESS_SHARE_NOT_GIVEN, LOG_RATE_LINES };
  const GOptionEntry entries[] = {
    { "address", 0, 0, G_OPTION_ARG_STRING, &address,
      "Address to listen on (127.0.0.1; ::1 or :: for IPv6; beyond loopback with --users or --open)",
      "ADDRESS" },
    { "port", 0, 0, G_OPTION_ARG_INT, &port,
      "Port to listen on (8554; 0 picks a free one)", "PORT" },
    { "users", 0, 0, G_OPTION_ARG_FILENAME, &users_path,
      "Only these users may watch, by Digest: an htdigest file, NAME:REALM:HA1 a line",
      "FILE" },
    { "open", 0, 0, G_OPTION_ARG_NONE, &open,
      "Let anyone who reaches the address watch (without --users, only loopback is served)",
      NULL },
    { "profiles", 0, 0, G_OPTION_ARG_FILENAME, &profiles_path,
      "Stream profiles from the [profiles] group of a key file", "FILE" },
    { "allow-tunnel", 0, 0, G_OPTION_ARG_NONE, &allow_tunnel,
      "Serve RTSP over HTTP too, for clients behind a proxy that passes HTTP alone", NULL },
    { "max-pixels-per-second", 0, 0, G_OPTION_ARG_INT, &limits.max_pixels_per_second,
      "The most that one request may cost, width x height x rate (124416000)", "N" },
    { "max-encoders", 0, 0, G_OPTION_ARG_INT, &limits.max_encoders,
      "Streams made at once (32)", "N" },
    { "max-sessions", 0, 0, G_OPTION_ARG_INT, &limits.max_sessions,
      "Clients served at once (100)", "N" },
    { "max-connections", 0, 0, G_OPTION_ARG_INT, &limits.max_connections,
      "Connections open at once (200)", "N" },
    { "max-memory-mb", 0, 0, G_OPTION_ARG_INT, &limits.max_memory_mb,
      "Megabytes that the streams made at once may take, by the server's model ("
      G_STRINGIFY (MAX_MEMORY_MB) ")", "N" },
    { "max-connections-per-address", 0, 0, G_OPTION_ARG_INT, &limits.max_connections_per_address,
      "Connections open at once from one address (" G_STRINGIFY (MAX_CONNECTIONS_PER_ADDRESS)
      ", at most half of --max-connections)", "N" },
    { "max-sessions-per-address", 0, 0, G_OPTION_ARG_INT, &limits.max_sessions_per_address,
      "Sessions of one address at once (" G_STRINGIFY (MAX_SESSIONS_PER_ADDRESS)
      ", at most half of --max-sessions)", "N" },
    { "max-streams-per-address", 0, 0, G_OPTION_ARG_INT, &limits.max_streams_per_address,
      "Streams that one address's connections hold, described or in sessions (16, at most half"
      " of --max-encoders)", "N" },
    { "max-pixels-per-second-per-address", 0, 0, G_OPTION_ARG_INT,
      &limits.max_address_pixels_per_second,
      "What the streams of one address's sessions may cost together (497664000)", "N" },
    { "max-memory-mb-per-address", 0, 0, G_OPTION_ARG_INT, &limits.max_address_memory_mb,
      "Megabytes that the streams held by one address's connections may take (2048, at most"
      " half of --max-memory-mb)", "N" },
    { "max-log-lines", 0, 0, G_OPTION_ARG_INT, &limits.max_log_lines,
      "Log lines of one kind about one address each " G_STRINGIFY (LOG_RATE_SECONDS) " s ("
      G_STRINGIFY (LOG_RATE_LINES) "; the others counted)", "N" },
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
      limits.max_connections < 1 || limits.max_body_bytes < 0 || limits.max_bytes_per_second < 1 ||
      limits.max_memory_mb < 1 || limits.max_log_lines < 1 ||
      !client_address_share_is_given_right (limits.max_connections_per_address) ||
      !client_address_share_is_given_right (limits.max_sessions_per_address) ||
      !client_address_share_is_given_right (limits.max_address_pixels_per_second) ||
      !client_address_share_is_given_right (limits.max_address_memory_mb) ||
      !client_address_share_is_given_right (limits.max_streams_per_address)) {
    if (error)
      server_log_error (SERVER_NAME, NULL, error);
    else
      log_line ("--port is 0 to 65535, --max-body-bytes 0 or more and each other --max- above 0");
    return SERVER_EXIT_USAGE;
  }
  if (!limits_fit_in_descriptors (&limits, &error)) {
    server_log_error (SERVER_NAME, NULL, error);
    return SERVER_EXIT_FAILURE;
  }
  limits_fit_shares (&limits);
  if (!address)
    address = g_strdup ("127.0.0.1");
  if (!check_listen_address (address, &error) ||
      !check_listen_access (address, users_path != NULL, open, &error)) {
    server_log_error (SERVER_NAME, NULL, error);
    return SERVER_EXIT_USAGE;
  }

  /* Who may watch, read once; without --users, anyone who reaches the
   * address, each in the sessions of its own connection alone. */
  g_autoptr (Users) users = NULL;
  g_autoptr (GstRTSPAuth) auth = NULL;
  if (users_path && (!(users = users_load (users_path, &error)) ||
                     !(auth = rtsp_users_auth_new (users_path, users, session_is_own, &error)))) {
    server_log_error (SERVER_NAME, users_path, error);
    return SERVER_EXIT_USAGE;
  }
  if (!auth)
    auth = rtsp_session_owner_auth_new (session_is_own, NULL);

  /* The stream profiles, read once; every request's parse shares them. */
  if (profiles_path && !(stream_profiles = load_stream_profiles (profiles_path, &error))) {
    server_log_error (SERVER_NAME, profiles_path, error);
    return SERVER_EXIT_USAGE;
  }

  /* The server, with a pool of threads that run the clients' requests, so
   * that several requests are parsed at once, and its limits. */
  g_autoptr (GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  g_autoptr (GstRTSPServer) rtsp_server = g_object_new (listener_get_type (), NULL);
  g_autofree gchar *service = g_strdup_printf ("%d", port);
  gst_rtsp_server_set_address (rtsp_server, address);
  gst_rtsp_server_set_service (rtsp_server, service);
  gst_rtsp_server_set_content_length_limit (rtsp_server, (guint) limits.max_body_bytes);
  gst_rtsp_server_set_auth (rtsp_server, auth);
  gst_rtsp_server_set_backlog (rtsp_server, LISTEN_BACKLOG);
  g_autoptr (GstRTSPThreadPool) pool = gst_rtsp_server_get_thread_pool (rtsp_server);
  gst_rtsp_thread_pool_set_max_threads (pool, (gint) g_get_num_processors ());
  g_autoptr (GstRTSPSessionPool) sessions = gst_rtsp_server_get_session_pool (rtsp_server);
  gst_rtsp_session_pool_set_max_sessions (sessions, (guint) limits.max_sessions);
  /* What the clients share; static, since the last of them and of their
   * media may be finalized as main returns. */
  static Server server;
  server.stream_profiles = stream_profiles;
  server.limits = &limits;
  server.log_rate = log_rate_new (SERVER_NAME, (guint) limits.max_log_lines);
  server.rules = (ConnectionRules) { REQUEST_SECONDS, (guint64) limits.max_bytes_per_second,
                                     MAX_HEAD_BYTES + (guint64) limits.max_body_bytes,
                                     REPORT_BYTES_PER_STREAM_SECOND, REPORT_SECONDS,
                                     MAX_REPORT_STREAMS, SERVER_NAME, server.log_rate };
  server.sessions = sessions;
  server.shares = address_shares_new (&limits);
  g_signal_connect (sessions, "session-removed", G_CALLBACK (on_session_removed), NULL);
  server.allow_tunnel = allow_tunnel;
  g_mutex_init (&server.tunnels_lock);
  server.tunnels = g_hash_table_new (g_str_hash, g_str_equal);

  /* One mount point, whose factory makes each request's stream, shared
   * with the requests for the same stream, for the users alone with
   * --users. */
  g_autoptr (GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points (rtsp_server);
  GstRTSPMediaFactory *factory = shared_media_factory_new (&server.media, limits.max_encoders,
                                                           (guint64) limits.max_memory_mb << 20,
                                                           client_request_stream,
                                                           client_request_weight,
                                                           admit_new_stream, log_no_room);
  if (users)
    rtsp_users_admit (factory);
  gst_rtsp_mount_points_add_factory (mounts, "/stream", factory);

  /* Each connection's checks of its requests, its log and its watch. */
  g_signal_connect (rtsp_server, "client-connected", G_CALLBACK (on_client_connected), &server);

  /* Listen, and serve until SIGINT or SIGTERM. */
  GSource *source = gst_rtsp_server_create_source (rtsp_server, NULL, &error);
  if (!source) {
    server_log_error (SERVER_NAME, NULL, error);
    return SERVER_EXIT_FAILURE;
  }
  g_source_attach (source, NULL);
  log_line (strchr (address, ':') ? "serving rtsp://[%s]:%d/stream" : "serving rtsp://%s:%d/stream",
            address, gst_rtsp_server_get_bound_port (rtsp_server));
  log_line ("at most %d connections, %d sessions and %d streams at once", limits.max_connections,
            limits.max_sessions, limits.max_encoders);
  if (users) {
    g_autofree gchar *realm = escape_text (users->realm);
    log_line ("%u users may watch, by Digest in realm %s", g_hash_table_size (users->ha1s), realm);
  }
  log_line ("of one address at most %d connections, %d sessions and %d streams at once",
            limits.max_connections_per_address, limits.max_sessions_per_address,
            limits.max_streams_per_address);

  run_until_quit_signal (loop);
  g_source_destroy (source);
  g_source_unref (source);
  return 0;
}
