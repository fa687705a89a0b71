/* The HTTP server's Motion JPEG: see mjpeg-encoder.h. */
#include "mjpeg-encoder.h"

#include <gst/app/gstappsink.h>
#include <errno.h>
#include <string.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "client-address.h"

#define MAX_PARTS_WAITING 2       /* a slow reader misses pictures; they do not pile up */
#define MAX_STRAY_BYTES 1024      /* what a client may send while answered: a stray line end or a
                                     pipelined request, which no one reads; more is no viewer's */

struct _MjpegEncoders {
  guint idle_timeout; /* seconds */
  LogRate *log_rate;  /* every line is about a client's address */
  GHashTable *running; /* launch line -> Encoder, those that run */
  GHashTable *clients; /* Client, every one that waits for pictures */
  guint started;
};

/* One pipeline that encodes the pictures of one stream, for every client
 * whose request asks for that stream. Reference-counted: the streaming
 * thread and the picture on its way to the main thread hold references. */
typedef struct {
  MjpegEncoders *encoders;
  guint number;         /* for the log */
  gchar *address;       /* of the client whose request started it: its lines' bound */
  gchar *launch;        /* the key in the running table */
  GstElement *pipeline; /* NULL once stopped */
  guint bus_watch;
  GPtrArray *clients;   /* main thread */
  gint picture_on_its_way; /* atomic */
  GBytes *latest_jpeg;  /* main thread: the last picture, for a client that comes */
  GBytes *latest_part;  /* the same as a part of /mjpg */
  guint64 cost;         /* pixels a second (stream_request_cost) */
} Encoder;

/* One client of /mjpg or /jpg. */
typedef struct {
  MjpegEncoders *encoders;
  Encoder *encoder;
  SoupServerMessage *message; /* NULL once the client has gone */
  gchar *address;             /* its IP address: its lines' bound */
  gchar *peer;                /* its address and port, for the log */
  GSocket *socket;            /* its connection's */
  gboolean snapshot;          /* /jpg: one picture, then the answer ends */
  guint parts_waiting;
  gint64 last_written;        /* when it last took bytes, monotonic */
  gsize stray_bytes;          /* read and dropped while answered */
  guint64 bytes_acked;        /* of its connection, when last looked at */
  gboolean ended;             /* the last chunk is appended */
  GSource *gone_watch;
} Client;

static void
encoder_clear (Encoder *encoder)
{
  g_free (encoder->launch);
  g_free (encoder->address);
  g_ptr_array_unref (encoder->clients);
  g_clear_pointer (&encoder->latest_jpeg, g_bytes_unref);
  g_clear_pointer (&encoder->latest_part, g_bytes_unref);
}

static Encoder *
encoder_ref (Encoder *encoder)
{
  return g_atomic_rc_box_acquire (encoder);
}

static void
encoder_unref (Encoder *encoder)
{
  g_atomic_rc_box_release_full (encoder, (GDestroyNotify) encoder_clear);
}

/* Its last client has gone, or its pipeline ended. Main thread; does
 * nothing the second time. A picture still on its way finds no pipeline. */
static void
encoder_stop (Encoder *encoder)
{
  if (!encoder->pipeline)
    return;
  gst_element_set_state (encoder->pipeline, GST_STATE_NULL);
  g_clear_handle_id (&encoder->bus_watch, g_source_remove);
  g_clear_object (&encoder->pipeline);
  log_rate_line (encoder->encoders->log_rate, "encoder lines", encoder->address,
                 "encoder %u stopped", encoder->number);
  g_hash_table_remove (encoder->encoders->running, encoder->launch);
}

/* The client has gone, or its answer is complete: it leaves its encoder,
 * which stops with its last client. Main thread; does nothing the second
 * time. */
static void
client_stop (Client *client)
{
  if (!client->message)
    return;
  g_signal_handlers_disconnect_by_data (client->message, client);
  g_clear_object (&client->message);
  if (client->gone_watch) {
    g_source_destroy (client->gone_watch);
    g_clear_pointer (&client->gone_watch, g_source_unref);
  }
  g_ptr_array_remove (client->encoder->clients, client);
  if (client->encoder->clients->len == 0)
    encoder_stop (client->encoder);
  log_rate_line (client->encoders->log_rate, "ended streams", client->address, "%s: %s",
                 client->peer, client->snapshot ? "picture sent" : "stream stopped");
  g_hash_table_remove (client->encoders->clients, client);
}

static void
client_free (Client *client)
{
  encoder_unref (client->encoder);
  g_clear_object (&client->socket);
  g_free (client->address);
  g_free (client->peer);
  g_free (client);
}

/* Ends @client's answer: the last chunk of a stream. */
static void
client_end (Client *client)
{
  if (client->ended)
    return;
  client->ended = TRUE;
  if (client->snapshot) {
    soup_server_message_set_status (client->message, SOUP_STATUS_INTERNAL_SERVER_ERROR, NULL);
  } else {
    soup_message_body_complete (soup_server_message_get_response_body (client->message));
  }
  soup_server_message_unpause (client->message);
}

typedef struct {
  Encoder *encoder;
  GstBuffer *picture;
} Picture;

static void
picture_free (Picture *picture)
{
  encoder_unref (picture->encoder);
  gst_buffer_unref (picture->picture);
  g_free (picture);
}

/* Ends @client's answer and closes its connection: libsoup's writing then
 * fails, and it lets the connection go. */
static void
client_close (Client *client)
{
  client_end (client);
  if (client->socket)
    g_socket_shutdown (client->socket, TRUE, TRUE, NULL);
  client_stop (client);
}

/* Whether @client has taken bytes since it was last asked: the kernel's
 * count of the bytes that it acknowledged. libsoup 3.2 hands the kernel a
 * whole part at once, so a client that reads slower than a picture comes
 * takes parts seldom while it reads all the time: the idle timeout counts
 * from the last bytes it took. */
static gboolean
client_took_bytes (Client *client)
{
  struct tcp_info info;
  socklen_t size = sizeof info;

  if (!client->socket ||
      getsockopt (g_socket_get_fd (client->socket), IPPROTO_TCP, TCP_INFO, &info, &size) < 0 ||
      info.tcpi_bytes_acked <= client->bytes_acked)
    return FALSE;
  client->bytes_acked = info.tcpi_bytes_acked;
  return TRUE;
}

/* The encoder's latest picture goes to @client: a snapshot's answer, or
 * the next part of a stream unless too many wait. A client whose parts
 * have waited longer than the idle timeout reads no more: it is closed. */
static void
client_send_latest (Client *client)
{
  Encoder *encoder = client->encoder;

  if (client->ended || !encoder->latest_jpeg)
    return;
  if (client->snapshot) {
    client->ended = TRUE;
    soup_server_message_set_status (client->message, SOUP_STATUS_OK, NULL);
    soup_server_message_set_response (client->message, "image/jpeg", SOUP_MEMORY_COPY,
                                      g_bytes_get_data (encoder->latest_jpeg, NULL),
                                      g_bytes_get_size (encoder->latest_jpeg));
    soup_server_message_unpause (client->message);
  } else if (client->parts_waiting < MAX_PARTS_WAITING) {
    client->parts_waiting++;
    soup_message_body_append_bytes (soup_server_message_get_response_body (client->message),
                                    encoder->latest_part);
    soup_server_message_unpause (client->message);
  } else if (client_took_bytes (client)) {
    client->last_written = g_get_monotonic_time ();
  } else if (g_get_monotonic_time () - client->last_written >
             (gint64) encoder->encoders->idle_timeout * G_USEC_PER_SEC) {
    log_rate_line (encoder->encoders->log_rate, "closed connections", client->address,
                   "%s: closed: read nothing in %u s", client->peer,
                   encoder->encoders->idle_timeout);
    client_close (client);
  }
}

/* Main thread: the picture becomes the encoder's latest, and goes to each
 * of its clients; the next one may come. */
static gboolean
send_picture (gpointer data)
{
  Picture *picture = data;
  Encoder *encoder = picture->encoder;
  GstMapInfo map;

  g_atomic_int_set (&encoder->picture_on_its_way, FALSE);
  if (!encoder->pipeline || !gst_buffer_map (picture->picture, &map, GST_MAP_READ))
    return G_SOURCE_REMOVE;
  GBytes *jpeg = g_bytes_new (map.data, map.size);
  GString *text = g_string_sized_new (map.size + 128);
  g_string_append_printf (text, "Content-Type: image/jpeg\r\nContent-Length: %" G_GSIZE_FORMAT
                          "\r\n\r\n", map.size);
  g_string_append_len (text, (const gchar *) map.data, (gssize) map.size);
  g_string_append (text, "\r\n--" BOUNDARY "\r\n");
  gst_buffer_unmap (picture->picture, &map);
  g_clear_pointer (&encoder->latest_jpeg, g_bytes_unref);
  g_clear_pointer (&encoder->latest_part, g_bytes_unref);
  encoder->latest_jpeg = jpeg;
  encoder->latest_part = g_string_free_to_bytes (text);

  /* A snapshot's client leaves the list once served. */
  g_autoptr (GPtrArray) clients = g_ptr_array_copy (encoder->clients, NULL, NULL);
  for (guint i = 0; i < clients->len; i++)
    client_send_latest (clients->pdata[i]);
  return G_SOURCE_REMOVE;
}

static void
on_wrote_chunk (SoupServerMessage *message, gpointer data)
{
  Client *client = data;

  client->parts_waiting--;
  client->last_written = g_get_monotonic_time ();
}


/* A streaming thread: the picture goes to the main thread through a source
 * of its own, unless one is still on its way there, when this one is
 * dropped: a main thread that has fallen behind (more streams than cores)
 * gets fewer pictures, not more memory. g_main_context_invoke() would run
 * it here when the main context is free, as it is while the server stops. */
static GstFlowReturn
on_new_sample (GstAppSink *sink, gpointer data)
{
  Encoder *encoder = data;
  g_autoptr (GstSample) sample = gst_app_sink_pull_sample (sink);
  GstBuffer *buffer = sample ? gst_sample_get_buffer (sample) : NULL;

  if (!buffer)
    return GST_FLOW_ERROR;
  if (!g_atomic_int_compare_and_exchange (&encoder->picture_on_its_way, FALSE, TRUE))
    return GST_FLOW_OK;
  Picture *picture = g_new (Picture, 1);
  picture->encoder = encoder_ref (encoder);
  picture->picture = gst_buffer_ref (buffer);
  GSource *source = g_idle_source_new ();
  g_source_set_callback (source, send_picture, picture, (GDestroyNotify) picture_free);
  g_source_attach (source, NULL);
  g_source_unref (source);
  return GST_FLOW_OK;
}

/* An error or the end of the pipeline ends every client's answer, and the
 * encoder: a new request for its stream starts another. */
static gboolean
on_bus_message (GstBus *bus, GstMessage *bus_message, gpointer data)
{
  Encoder *encoder = data;

  if (GST_MESSAGE_TYPE (bus_message) == GST_MESSAGE_ERROR) {
    g_autoptr (GError) error = NULL;
    gst_message_parse_error (bus_message, &error, NULL);
    log_rate_line (encoder->encoders->log_rate, "encoder lines", encoder->address,
                   "encoder %u: %s", encoder->number, error->message);
  } else if (GST_MESSAGE_TYPE (bus_message) != GST_MESSAGE_EOS) {
    return G_SOURCE_CONTINUE;
  }
  encoder->bus_watch = 0;
  for (guint i = 0; i < encoder->clients->len; i++)
    client_end (encoder->clients->pdata[i]);
  encoder_stop (encoder);
  return G_SOURCE_REMOVE;
}

/* The encoder of @request's stream: the one that runs for an equal request
 * (equal streams have equal launch lines), or a new one, started for the
 * client at @address. */
static Encoder *
encoder_for (MjpegEncoders *encoders, const StreamRequest *request, const gchar *address,
             GError **error)
{
  const VideoStream *video = &request->video;
  Encoder *encoder = g_hash_table_lookup (encoders->running, request->launch_line);

  if (encoder)
    return encoder;
  g_autofree gchar *launch =
      g_strdup_printf ("%s ! appsink name=pictures sync=false", request->launch_line);
  g_autoptr (GstElement) pipeline = gst_parse_launch (launch, error);
  if (error && *error)
    return NULL;

  encoder = g_atomic_rc_box_new0 (Encoder);
  encoder->encoders = encoders;
  encoder->number = ++encoders->started;
  encoder->address = g_strdup (address);
  encoder->launch = g_strdup (request->launch_line);
  encoder->cost = stream_request_cost (request);
  encoder->pipeline = g_steal_pointer (&pipeline);
  encoder->clients = g_ptr_array_new ();
  g_hash_table_insert (encoders->running, encoder->launch, encoder);

  g_autoptr (GstElement) sink = gst_bin_get_by_name (GST_BIN (encoder->pipeline), "pictures");
  GstAppSinkCallbacks callbacks = { .new_sample = on_new_sample };
  gst_app_sink_set_callbacks (GST_APP_SINK (sink), &callbacks, encoder_ref (encoder),
                              (GDestroyNotify) encoder_unref);
  g_autoptr (GstBus) bus = gst_element_get_bus (encoder->pipeline);
  encoder->bus_watch = gst_bus_add_watch (bus, on_bus_message, encoder);
  log_rate_line (encoders->log_rate, "encoder lines", encoder->address,
                 "encoder %u started: %ux%u at %d/%d", encoder->number, video->width,
                 video->height, video->fps_n, video->fps_d);
  if (gst_element_set_state (encoder->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_FAILED, "encoder %u does not start",
                 encoder->number);
    encoder_stop (encoder);
    return NULL;
  }
  return encoder;
}

static void
on_client_gone (SoupServerMessage *message, gpointer data)
{
  client_stop (data);
}

/* The client's connection can be read: it has closed it, or sent what it
 * should not while it is answered. Library fault (libsoup 3.2, as in
 * Debian 12): it reads nothing while it writes an answer, so without this
 * it would learn that a client left only when it next writes to it, an
 * hour later for a stream at 1/3600. */
static gboolean
on_client_readable (GSocket *socket, GIOCondition condition, gpointer data)
{
  Client *client = data;
  gchar bytes[MAX_STRAY_BYTES + 1];
  gssize got = recv (g_socket_get_fd (socket), bytes, sizeof bytes, MSG_DONTWAIT);

  if (got < 0 && (errno == EAGAIN || errno == EINTR))
    return G_SOURCE_CONTINUE;
  /* Bytes sent while answered are no one's to read (every answer closes
   * its connection): they are dropped, and the watch goes on, up to
   * MAX_STRAY_BYTES. */
  if (got > 0 && (client->stray_bytes += (gsize) got) <= MAX_STRAY_BYTES)
    return G_SOURCE_CONTINUE;
  if (got > 0)
    log_rate_line (client->encoders->log_rate, "closed connections", client->address,
                   "%s: closed: sent more than " G_STRINGIFY (MAX_STRAY_BYTES)
                   " bytes while answered", client->peer);
  g_clear_pointer (&client->gone_watch, g_source_unref);
  client_close (client);
  return G_SOURCE_REMOVE;
}

/* The headers of a stream, for GET and HEAD alike. A chunked answer that
 * never ends by itself; HTTP/1.0 has no chunks: there the body ends when
 * the connection closes. */
void
mjpeg_set_headers (SoupServerMessage *message, gboolean snapshot)
{
  SoupMessageHeaders *headers = soup_server_message_get_response_headers (message);

  soup_server_message_set_status (message, SOUP_STATUS_OK, NULL);
  soup_message_headers_replace (headers, "Cache-Control", "no-store");
  if (snapshot) {
    /* For HEAD: the length of a picture not yet made is not known. */
    soup_message_headers_set_encoding (headers, SOUP_ENCODING_EOF);
    soup_message_headers_replace (headers, "Content-Type", "image/jpeg");
    return;
  }
  soup_message_headers_set_encoding (headers,
                                     soup_server_message_get_http_version (message) == SOUP_HTTP_1_0
                                         ? SOUP_ENCODING_EOF
                                         : SOUP_ENCODING_CHUNKED);
  soup_message_headers_replace (headers, "Content-Type",
                                "multipart/x-mixed-replace;boundary=" BOUNDARY);
}

MjpegEncoders *
mjpeg_encoders_new (guint idle_timeout, LogRate *log_rate)
{
  MjpegEncoders *encoders = g_new0 (MjpegEncoders, 1);

  encoders->idle_timeout = idle_timeout;
  encoders->log_rate = log_rate;
  encoders->running =
      g_hash_table_new_full (g_str_hash, g_str_equal, NULL, (GDestroyNotify) encoder_unref);
  encoders->clients = g_hash_table_new_full (NULL, NULL, (GDestroyNotify) client_free, NULL);
  return encoders;
}

void
mjpeg_encoders_free (MjpegEncoders *encoders)
{
  g_hash_table_unref (encoders->clients);
  g_hash_table_unref (encoders->running);
  g_free (encoders);
}

guint
mjpeg_encoders_clients (MjpegEncoders *encoders)
{
  return g_hash_table_size (encoders->clients);
}

void
mjpeg_encoders_stop (MjpegEncoders *encoders)
{
  GList *left = g_hash_table_get_keys (encoders->clients);

  for (GList *client = left; client; client = client->next)
    client_stop (client->data);
  g_list_free (left);
}

gboolean
mjpeg_encoders_serve (MjpegEncoders *encoders, SoupServerMessage *message,
                      const StreamRequest *request, gboolean snapshot, GSocket *socket,
                      GError **error)
{
  const VideoStream *video = &request->video;
  const gchar *address = soup_server_message_get_remote_host (message);
  Encoder *encoder = encoder_for (encoders, request, address, error);

  if (!encoder)
    return FALSE;

  Client *client = g_new0 (Client, 1);
  client->encoders = encoders;
  client->encoder = encoder_ref (encoder);
  client->message = g_object_ref (message);
  client->address = g_strdup (address);
  client->peer = g_socket_connectable_to_string (
      G_SOCKET_CONNECTABLE (soup_server_message_get_remote_address (message)));
  client->snapshot = snapshot;
  g_hash_table_add (encoders->clients, client);
  g_ptr_array_add (encoder->clients, client);
  client->socket = socket;
  if (client->socket) {
    g_object_ref (client->socket);
    client->gone_watch =
        g_socket_create_source (client->socket, G_IO_IN | G_IO_HUP | G_IO_ERR, NULL);
    g_source_set_callback (client->gone_watch, G_SOURCE_FUNC (on_client_readable), client, NULL);
    g_source_attach (client->gone_watch, NULL);
  }
  g_signal_connect (message, "finished", G_CALLBACK (on_client_gone), client);
  g_signal_connect (message, "disconnected", G_CALLBACK (on_client_gone), client);
  log_rate_line (encoders->log_rate, "requests", client->address,
                 "%s: %s %ux%u at %d/%d from encoder %u", client->peer,
                 snapshot ? "picture of" : "streaming", video->width, video->height, video->fps_n,
                 video->fps_d, encoder->number);

  if (snapshot) {
    /* Answered with the encoder's latest picture, or its first. */
    soup_message_headers_replace (soup_server_message_get_response_headers (message),
                                  "Cache-Control", "no-store");
    soup_server_message_pause (message);
    client_send_latest (client);
    return TRUE;
  }
  /* The first chunk is the boundary before the first part; libsoup waits
   * for the next chunk whenever it has written them all. */
  SoupMessageBody *body = soup_server_message_get_response_body (message);
  mjpeg_set_headers (message, FALSE);
  soup_message_body_set_accumulate (body, FALSE);
  soup_message_body_append (body, SOUP_MEMORY_STATIC, "--" BOUNDARY "\r\n",
                            strlen ("--" BOUNDARY "\r\n"));
  client->parts_waiting = 1;
  client->last_written = g_get_monotonic_time ();
  g_signal_connect (message, "wrote-chunk", G_CALLBACK (on_wrote_chunk), client);
  client_send_latest (client);
  return TRUE;
}

void
mjpeg_encoders_address_share (MjpegEncoders *encoders, const gchar *address, guint *clients,
                              guint64 *pixels_per_second)
{
  g_autofree gchar *group = client_address_group (address);
  GHashTableIter iter;
  gpointer key;

  *clients = 0;
  *pixels_per_second = 0;
  g_hash_table_iter_init (&iter, encoders->clients);
  while (g_hash_table_iter_next (&iter, &key, NULL)) {
    Client *client = key;
    g_autofree gchar *client_group =
        client_address_group (soup_server_message_get_remote_host (client->message));
    if (strcmp (client_group, group) == 0) {
      (*clients)++;
      *pixels_per_second += client->encoder->cost;
    }
  }
}
