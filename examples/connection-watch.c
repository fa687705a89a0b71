/* The example RTSP server's watch on each connection: see connection-watch.h. */
#include "connection-watch.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

/* What the watch keeps of one connection. The client's thread tells it of
 * requests and answers; its timer reads it on the main thread. */
struct _ConnectionWatch {
  const ConnectionRules *rules;
  gchar *address; /* the key of its lines' bound */
  gchar *peer;
  GSource *timer;

  GMutex lock;
  gint socket;           /* a duplicate of the connection's, or -1 once closed */
  gint64 waiting_since;  /* for a request; -1 while one is being answered */
  gint deadline_seconds; /* for that request */
  guint64 received;      /* bytes, at the last look */
  gint64 looked_at;
  /* Bytes of a request that has not come whole yet, beside what the rules
   * allow a second for RTCP reports, and the count of bytes received that
   * it has taken in; both start anew with each message that came whole. */
  guint64 unfinished;
  guint64 unfinished_seen;
  guint report_streams; /* TCP-interleaved, of its sessions */
  gint64 whole_at;      /* the last message that came whole, or its answer */
  gboolean asked;       /* the watch's request waits for an answer */
  guint asked_count;    /* the watch's requests, for their CSeq */
};

/* The bytes the kernel has received on @socket, or 0 when it cannot say. */
static guint64
bytes_received (gint socket)
{
  struct tcp_info info = { 0 };
  socklen_t length = sizeof info;

  return getsockopt (socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? info.tcpi_bytes_received : 0;
}

/* The bytes of those that the connection has read: its reader takes a
 * request's lines a byte a read (shut_down), so that at a message's end
 * the rest, not read yet, belongs to the next. */
static guint64
bytes_read (gint socket)
{
  gint unread = 0;

  if (ioctl (socket, SIOCINQ, &unread) != 0)
    unread = 0;
  return bytes_received (socket) - (guint64) unread;
}

/* Shuts the connection down from here, through the duplicate that stays
 * this connection's until it is closed: its own thread may be stuck
 * reading an endless request, and fails then, and the library closes the
 * connection as for any error. What came and was not read yet is dropped
 * here, a block a call. Library fault (gst-rtsp-server 1.22, as in Debian
 * 12): its reader takes a request's lines a byte a system call, with no
 * deadline and no bound of its own, and would read all of it before it
 * came to the end. Called with the lock held. */
static void
shut_down (ConnectionWatch *watch)
{
  gchar unread[4096];

  shutdown (watch->socket, SHUT_RDWR);
  while (recv (watch->socket, unread, sizeof unread, MSG_DONTWAIT) > 0)
    ;
}

static gboolean
client_has_session (GstRTSPClient *client)
{
  GList *sessions = gst_rtsp_client_session_filter (client, NULL, NULL);

  g_list_free_full (sessions, g_object_unref);
  return sessions != NULL;
}

/* Counts the bytes that came since the last look, with @received bytes
 * in all now, as bytes of a request that has not ended, less those that
 * the rules allow over @elapsed microseconds for the RTCP reports of its
 * TCP-interleaved streams, as long as a message came whole lately;
 * whether they are more than a request may hold. Library fault
 * (gst-rtsp-server 1.22, as in Debian 12): it keeps every header line of
 * a request until its end, with no bound of their count or bytes, so
 * that an allowance for ever would let a client with a session that sends
 * header lines without end, slower than the allowance, grow the server's
 * memory for as long as it does. The bytes of a request are thus at most
 * the rules' request_bytes and the allowance over report_seconds. Called
 * with the lock held. */
static gboolean
too_much_unfinished (ConnectionWatch *watch, guint64 received, gint64 now, gint64 elapsed)
{
  const gboolean lately = now - watch->whole_at <= (gint64) watch->rules->report_seconds * G_USEC_PER_SEC;
  const guint64 allowed = lately ? watch->rules->report_bytes_per_stream_second * watch->report_streams *
                                       (guint64) elapsed / G_USEC_PER_SEC
                                 : 0;
  const guint64 unfinished = watch->unfinished + (received - watch->unfinished_seen);

  watch->unfinished = unfinished > allowed ? unfinished - allowed : 0;
  watch->unfinished_seen = received;
  return watch->unfinished > watch->rules->request_bytes;
}

/* Asks the client for an answer, its @count-th: an OPTIONS of the server's,
 * which players answer, as RTSP has it. Its answer, a message that came
 * whole, ends the request that may have begun before it, which its
 * TCP-interleaved streams' RTCP reports cannot tell. */
static void
ask_for_answer (GstRTSPClient *client, guint count)
{
  GstRTSPMessage *request = NULL;
  g_autofree gchar *cseq = g_strdup_printf ("%u", count);

  if (gst_rtsp_message_new_request (&request, GST_RTSP_OPTIONS, "*") != GST_RTSP_OK)
    return;
  gst_rtsp_message_add_header (request, GST_RTSP_HDR_CSEQ, cseq);
  gst_rtsp_client_send_message (client, NULL, request);
  gst_rtsp_message_free (request);
}

/* Once a second: a connection whose request is late is shut down, and so
 * is one that sends faster than the rules allow, or more of a request
 * than a request may hold. A client with a session
 * may be quiet for as long as the session lasts, but not send without
 * end: the library reads a request a byte a system call (shut_down), so
 * that a few such clients would take every core. */
static gboolean
look_at_connection (gpointer data)
{
  GstRTSPClient *client = data;
  ConnectionWatch *watch = g_object_get_data (G_OBJECT (client), "watch");
  const gint64 now = g_get_monotonic_time ();
  gboolean late;

  g_mutex_lock (&watch->lock);
  if (watch->socket < 0) {
    g_mutex_unlock (&watch->lock);
    return G_SOURCE_REMOVE;
  }
  if (now - watch->looked_at >= G_USEC_PER_SEC) {
    const guint64 received = bytes_received (watch->socket);
    const guint64 rate = (received - watch->received) * G_USEC_PER_SEC / (guint64) (now - watch->looked_at);

    const gboolean unfinished = too_much_unfinished (watch, received, now, now - watch->looked_at);

    watch->received = received;
    watch->looked_at = now;
    if (unfinished && rate <= watch->rules->bytes_per_second) {
      shut_down (watch);
      log_rate_line (watch->rules->log_rate, "closed connections", watch->address,
                     "%s: sent %" G_GUINT64_FORMAT " bytes of a request that did not end, more"
                     " than %" G_GUINT64_FORMAT ": connection closed",
                     watch->peer, watch->unfinished, watch->rules->request_bytes);
      g_mutex_unlock (&watch->lock);
      return G_SOURCE_REMOVE;
    }
    if (rate > watch->rules->bytes_per_second) {
      shut_down (watch);
      log_rate_line (watch->rules->log_rate, "closed connections", watch->address,
                     "%s: sent %" G_GUINT64_FORMAT " bytes a second, more than %" G_GUINT64_FORMAT
                     ": connection closed",
                     watch->peer, rate, watch->rules->bytes_per_second);
      g_mutex_unlock (&watch->lock);
      return G_SOURCE_REMOVE;
    }
  }
  late = watch->waiting_since >= 0 &&
         now - watch->waiting_since > (gint64) watch->deadline_seconds * G_USEC_PER_SEC;
  const gboolean ask = watch->report_streams > 0 && !watch->asked &&
                       now - watch->whole_at >= (gint64) watch->rules->report_seconds * G_USEC_PER_SEC / 2;
  const guint count = ask ? ++watch->asked_count : 0;
  watch->asked = watch->asked || ask;
  g_mutex_unlock (&watch->lock);
  if (ask)
    ask_for_answer (client, count);
  if (!late || client_has_session (client))
    return G_SOURCE_CONTINUE;

  g_mutex_lock (&watch->lock);
  if (watch->socket >= 0) {
    shut_down (watch);
    if (watch->deadline_seconds > 0)
      log_rate_line (watch->rules->log_rate, "closed connections", watch->address,
                     "%s: no request in %d s: connection closed", watch->peer,
                     watch->deadline_seconds);
  }
  g_mutex_unlock (&watch->lock);
  return G_SOURCE_REMOVE;
}

static void
on_client_closed (GstRTSPClient *client, ConnectionWatch *watch)
{
  g_mutex_lock (&watch->lock);
  if (watch->socket >= 0)
    close (watch->socket);
  watch->socket = -1;
  g_mutex_unlock (&watch->lock);
  g_source_destroy (watch->timer);
}

ConnectionWatch *
connection_watch_start (GstRTSPClient *client, const gchar *address, const gchar *peer,
                        const ConnectionRules *rules)
{
  GstRTSPConnection *connection = gst_rtsp_client_get_connection (client);
  ConnectionWatch *watch = g_new0 (ConnectionWatch, 1);

  watch->rules = rules;
  watch->address = g_strdup (address);
  watch->peer = g_strdup (peer);
  g_mutex_init (&watch->lock);
  watch->socket = dup (g_socket_get_fd (gst_rtsp_connection_get_read_socket (connection)));
  fcntl (watch->socket, F_SETFD, FD_CLOEXEC);
  watch->waiting_since = watch->looked_at = g_get_monotonic_time ();
  watch->deadline_seconds = rules->request_seconds;
  watch->received = watch->unfinished_seen = watch->socket >= 0 ? bytes_received (watch->socket) : 0;
  watch->whole_at = watch->looked_at;
  g_object_set_data (G_OBJECT (client), "watch", watch);

  /* The timer holds the client until the connection is closed. */
  watch->timer = g_timeout_source_new_seconds (1);
  g_source_set_callback (watch->timer, look_at_connection, g_object_ref (client), g_object_unref);
  g_signal_connect (client, "closed", G_CALLBACK (on_client_closed), watch);
  g_source_attach (watch->timer, NULL);
  return watch;
}

void
connection_watch_free (ConnectionWatch *watch)
{
  if (watch->socket >= 0)
    close (watch->socket);
  g_source_unref (watch->timer);
  g_mutex_clear (&watch->lock);
  g_free (watch->address);
  g_free (watch->peer);
  g_free (watch);
}

/* A message has come whole, or was answered: the bytes of the next start
 * here. Called with the lock held. */
static void
request_ended (ConnectionWatch *watch)
{
  watch->unfinished = 0;
  if (watch->socket >= 0)
    watch->unfinished_seen = bytes_read (watch->socket);
  watch->whole_at = g_get_monotonic_time ();
  watch->asked = FALSE;
}

void
connection_watch_request_came (ConnectionWatch *watch)
{
  g_mutex_lock (&watch->lock);
  watch->waiting_since = -1;
  request_ended (watch);
  g_mutex_unlock (&watch->lock);
}

void
connection_watch_follow (ConnectionWatch *watch, ConnectionWatch *post)
{
  g_mutex_lock (&post->lock);
  const gint socket = post->socket;
  post->socket = -1;
  g_mutex_unlock (&post->lock);

  g_mutex_lock (&watch->lock);
  if (watch->socket >= 0)
    close (watch->socket);
  watch->socket = socket;
  watch->received = watch->unfinished_seen = socket >= 0 ? bytes_received (socket) : 0;
  watch->looked_at = watch->whole_at = g_get_monotonic_time ();
  watch->unfinished = 0;
  g_mutex_unlock (&watch->lock);
}

void
connection_watch_answered (ConnectionWatch *watch, gint seconds)
{
  g_mutex_lock (&watch->lock);
  watch->waiting_since = g_get_monotonic_time ();
  watch->deadline_seconds = seconds;
  request_ended (watch);
  g_mutex_unlock (&watch->lock);
}

/* Whether @transport is one of a stream interleaved in the connection. */
static gboolean
is_interleaved (GstRTSPStreamTransport *transport)
{
  return transport &&
         gst_rtsp_stream_transport_get_transport (transport)->lower_transport == GST_RTSP_LOWER_TRANS_TCP;
}

void
connection_watch_sessions (ConnectionWatch *watch, GList *sessions)
{
  guint streams = 0;

  for (GList *s = sessions; s; s = s->next) {
    GList *medias = gst_rtsp_session_filter (s->data, NULL, NULL);
    for (GList *m = medias; m; m = m->next) {
      g_autoptr (GPtrArray) transports = gst_rtsp_session_media_get_transports (m->data);
      for (guint i = 0; transports && i < transports->len; i++)
        streams += is_interleaved (g_ptr_array_index (transports, i));
    }
    g_list_free_full (medias, g_object_unref);
  }
  g_mutex_lock (&watch->lock);
  watch->report_streams = MIN (streams, watch->rules->max_report_streams);
  g_mutex_unlock (&watch->lock);
}

void
connection_watch_client_answered (ConnectionWatch *watch)
{
  g_mutex_lock (&watch->lock);
  request_ended (watch);
  g_mutex_unlock (&watch->lock);
}
