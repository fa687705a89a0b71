/* http-server [--address ADDRESS] [--port PORT] [--profiles FILE] [--max-streams N] ...
 *
 * An HTTP server, on libsoup 3, whose /mjpg serves Motion JPEG from a test
 * source to browsers, as multipart/x-mixed-replace: one JPEG picture a
 * part, for an <img>; /jpg answers one picture. Each request's query is
 * parsed with a fresh parser context, and the values choose the pictures'
 * size, frame rate, quality and orientation, as in the example RTSP
 * server. A request that the parser refuses, or that asks for what this
 * server cannot serve, gets 400 Bad Request with the message. Requests
 * that ask for the same pictures share one encoder. /options lists what
 * /mjpg serves, as JSON made from url_option_parser_list_options(), and /
 * is a page that builds a form from that list and shows the stream.
 *
 * libsoup is used from the main thread alone: the pictures come from
 * GStreamer's streaming threads and are handed to the main thread, one at
 * a time for each encoder.
 */
#include <libsoup/soup.h>
#include <gst/gst.h>
#include <gst/app/gstappsink.h>
#include <json-glib/json-glib.h>
#include <glib-unix.h>
#include <url-option-parser.h>
#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "log-text.h"
#include "server-command-line.h"
#include "server-log.h"
#include "stream-options.h"

/* This server's limits; each refused beyond with HTTP's own answer and a
 * log line. */
#define MAX_STREAMS 16            /* --max-streams: viewers at once; each may need an encoder */
#define MAX_CONNECTIONS 256       /* --max-connections: each holds a descriptor, streams' too */
#define RETRY_AFTER_SECONDS 5     /* a slot frees when a viewer leaves; a fair wait */
#define HEAD_TIMEOUT_SECONDS 10   /* --head-timeout: a request's head takes well under one */
#define IDLE_TIMEOUT_SECONDS 30   /* --idle-timeout: a viewer that reads nothing so long hangs */
#define LISTEN_BACKLOG 256        /* a burst of viewers connecting at once fits */
#define MAX_HEAD_BYTES 16384      /* a request's line and headers; a browser's take under 8 KiB */
#define HEAD_LOOK_INTERVAL_MS 50  /* how often a head that came in part is looked at again */
#define MAX_PARTS_WAITING 2       /* a slow reader misses pictures; they do not pile up */
#define MIN_FPS_N 1               /* a picture a minute is the slowest that reads as live; */
#define MIN_FPS_D 60              /* slower is a snapshot's job (/jpg) */

/* What takes the process's descriptors: at its limit a connection cannot
 * be accepted, and GLib tries again without end, a warning each time. */
#define SERVER_DESCRIPTORS 32     /* its own: the listening socket, the log, GLib's */
#define ENCODER_DESCRIPTORS 8     /* a pipeline's bus and its elements' wakeups: 7 seen */

/* What /mjpg and /jpg serve: the jpeg media type alone, without audio,
 * its pictures to the server's own sink. */
static const gchar *const video_types[] = { "jpeg", NULL };
static const StreamServed mjpg_served = { video_types, FALSE, FALSE };

/* The stream that @query, as the client sent it (still percent-encoded),
 * asks for, read by the shared reader with @stream_profiles (may be NULL);
 * a request without a query gets the defaults. Beyond what the shared
 * reader checks, this server refuses a rate below its minimum. Free what
 * @request then holds with stream_request_clear, also after an error. */
static gboolean
stream_from_query (const gchar *query, GHashTable *stream_profiles, StreamRequest *request,
                   GError **error)
{
  const VideoStream *video = &request->video;

  if (!stream_request_read (&mjpg_served, query, stream_profiles, request, error))
    return FALSE;
  if ((gint64) video->fps_n * MIN_FPS_D < (gint64) video->fps_d * MIN_FPS_N) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                 "unsupported frame rate %d/%d: at least %d/%d here (one picture: /jpg)",
                 video->fps_n, video->fps_d, MIN_FPS_N, MIN_FPS_D);
    return FALSE;
  }
  return TRUE;
}

/* The options that /mjpg serves, from the list of a context like the one
 * each request is parsed with: a JSON array of one object per option, its
 * members the list's fields. Made once, at start. */
static GBytes *
served_options_json (GError **error)
{
  g_autoptr (UrlOptionParserContext) context = stream_served_context_new (&mjpg_served, error);
  g_autoptr (GVariant) list = NULL;
  GVariantBuilder served;
  GVariantIter iter;
  GVariant *entry;

  if (!context)
    return NULL;
  list = url_option_parser_list_options (context);
  g_variant_builder_init (&served, G_VARIANT_TYPE ("aa{sv}"));
  g_variant_iter_init (&iter, list);
  while ((entry = g_variant_iter_next_value (&iter))) {
    const gchar *option = "", *media_type = "";

    g_variant_lookup (entry, "option", "&s", &option);
    g_variant_lookup (entry, "media_type", "&s", &media_type);
    /* The context also lists the built-in media types it does not support. */
    if (stream_option_is_served (&mjpg_served, media_type, option))
      g_variant_builder_add_value (&served, entry);
    g_variant_unref (entry);
  }

  g_autoptr (GVariant) served_list = g_variant_ref_sink (g_variant_builder_end (&served));
  g_autoptr (JsonNode) json = json_gvariant_serialize (served_list);
  g_autoptr (JsonGenerator) generator = json_generator_new ();
  json_generator_set_root (generator, json);
  json_generator_set_pretty (generator, TRUE);
  gsize length;
  gchar *text = json_generator_to_data (generator, &length);
  return g_bytes_new_take (text, length);
}

#define log_line(...) server_log ("http-server", __VA_ARGS__)

/* What the command line sets, and what is made once at start; read-only
 * once the server listens. */
typedef struct {
  guint max_streams;
  guint max_connections;
  guint head_timeout;   /* seconds */
  guint idle_timeout;   /* seconds */
  GPtrArray *hosts;     /* the Host values answered, each "NAME:PORT" */
  gboolean any_address; /* listening on every address: a Host may name any */
  guint port;
  GHashTable *stream_profiles; /* --profiles; every request's parse shares them */
  GBytes *options_json;
  GBytes *page;
} Settings;

/* The server's state, on the main thread. */
typedef struct {
  const Settings *settings;
  SoupServer *soup_server;
  GHashTable *sockets;  /* "ADDRESS:PORT" of a client -> its connection's GSocket */
  GHashTable *encoders; /* launch line -> Encoder, those that run */
  GHashTable *clients;  /* Client, every one that waits for pictures */
  guint encoders_started;
  guint arriving;       /* connections whose head is on its way */
} Server;

/* Errors are answered with text. */
static void
answer_text (SoupServerMessage *message, guint status, const gchar *text)
{
  g_autofree gchar *body = g_strconcat (text, "\n", NULL);

  soup_server_message_set_status (message, status, NULL);
  soup_server_message_set_response (message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, body,
                                    strlen (body));
}

/* 400 with the message, one line of text, and the same in the log with the
 * client's address and query. */
static void
refuse_request (SoupServerMessage *message, const gchar *query, const GError *error)
{
  g_autofree gchar *shown_message = escape_text (error->message);
  g_autofree gchar *shown_query = escape_text (query ? query : "");

  log_line ("%s: %s: %s", soup_server_message_get_remote_host (message), shown_query,
            shown_message);
  answer_text (message, SOUP_STATUS_BAD_REQUEST, shown_message);
}

/* Each part is one picture, ended by the boundary, so that a browser shows
 * a picture as soon as it has it rather than when the next one starts. */
#define BOUNDARY "jpeg-picture"

/* One pipeline that encodes the pictures of one stream, for every client
 * whose request asks for that stream. Reference-counted: the streaming
 * thread and the picture on its way to the main thread hold references. */
typedef struct {
  Server *server;
  guint number;         /* for the log */
  gchar *launch;        /* the key in the server's table */
  GstElement *pipeline; /* NULL once stopped */
  guint bus_watch;
  GPtrArray *clients;   /* main thread */
  gint picture_on_its_way; /* atomic */
} Encoder;

/* One client of /mjpg or /jpg. */
typedef struct {
  Server *server;
  Encoder *encoder;
  SoupServerMessage *message; /* NULL once the client has gone */
  gchar *peer;                /* its address and port, for the log */
  GSocket *socket;            /* its connection's */
  gboolean snapshot;          /* /jpg: one picture, then the answer ends */
  guint parts_waiting;
  gint64 last_written;        /* when it last took a part, monotonic */
  gboolean ended;             /* the last chunk is appended */
  GSource *gone_watch;
} Client;

static void
encoder_clear (Encoder *encoder)
{
  g_free (encoder->launch);
  g_ptr_array_unref (encoder->clients);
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
  log_line ("encoder %u stopped", encoder->number);
  g_hash_table_remove (encoder->server->encoders, encoder->launch);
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
  log_line ("%s: %s", client->peer, client->snapshot ? "picture sent" : "stream stopped");
  g_hash_table_remove (client->server->clients, client);
}

static void
client_free (Client *client)
{
  encoder_unref (client->encoder);
  g_clear_object (&client->socket);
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

/* Main thread: the picture goes to each client of the encoder that has not
 * too many parts waiting, and the next one may come. A client whose parts
 * have waited longer than the idle timeout reads no more: it is closed. */
static gboolean
send_picture (gpointer data)
{
  Picture *picture = data;
  Encoder *encoder = picture->encoder;
  GstMapInfo map;

  g_atomic_int_set (&encoder->picture_on_its_way, FALSE);
  if (!encoder->pipeline || !gst_buffer_map (picture->picture, &map, GST_MAP_READ))
    return G_SOURCE_REMOVE;
  g_autoptr (GBytes) jpeg = g_bytes_new (map.data, map.size);
  GString *text = g_string_sized_new (map.size + 128);
  g_string_append_printf (text, "Content-Type: image/jpeg\r\nContent-Length: %" G_GSIZE_FORMAT
                          "\r\n\r\n", map.size);
  g_string_append_len (text, (const gchar *) map.data, (gssize) map.size);
  g_string_append (text, "\r\n--" BOUNDARY "\r\n");
  gst_buffer_unmap (picture->picture, &map);
  g_autoptr (GBytes) part = g_string_free_to_bytes (text);

  /* A snapshot's client leaves the list once served. */
  g_autoptr (GPtrArray) clients = g_ptr_array_copy (encoder->clients, NULL, NULL);
  for (guint i = 0; i < clients->len; i++) {
    Client *client = clients->pdata[i];

    if (client->ended)
      continue;
    if (client->snapshot) {
      client->ended = TRUE;
      soup_server_message_set_status (client->message, SOUP_STATUS_OK, NULL);
      soup_server_message_set_response (client->message, "image/jpeg", SOUP_MEMORY_COPY,
                                        g_bytes_get_data (jpeg, NULL), g_bytes_get_size (jpeg));
      soup_server_message_unpause (client->message);
    } else if (client->parts_waiting < MAX_PARTS_WAITING) {
      client->parts_waiting++;
      soup_message_body_append_bytes (soup_server_message_get_response_body (client->message),
                                      part);
      soup_server_message_unpause (client->message);
    } else if (g_get_monotonic_time () - client->last_written >
               (gint64) encoder->server->settings->idle_timeout * G_USEC_PER_SEC) {
      log_line ("%s: closed: read nothing in %u s", client->peer,
                encoder->server->settings->idle_timeout);
      client_close (client);
    }
  }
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
    log_line ("encoder %u: %s", encoder->number, error->message);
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
 * (equal streams have equal launch lines), or a new one, started. */
static Encoder *
encoder_for (Server *server, const StreamRequest *request, GError **error)
{
  const VideoStream *video = &request->video;
  Encoder *encoder = g_hash_table_lookup (server->encoders, request->launch_line);

  if (encoder)
    return encoder;
  g_autofree gchar *launch =
      g_strdup_printf ("%s ! appsink name=pictures sync=false", request->launch_line);
  g_autoptr (GstElement) pipeline = gst_parse_launch (launch, error);
  if (error && *error)
    return NULL;

  encoder = g_atomic_rc_box_new0 (Encoder);
  encoder->server = server;
  encoder->number = ++server->encoders_started;
  encoder->launch = g_strdup (request->launch_line);
  encoder->pipeline = g_steal_pointer (&pipeline);
  encoder->clients = g_ptr_array_new ();
  g_hash_table_insert (server->encoders, encoder->launch, encoder);

  g_autoptr (GstElement) sink = gst_bin_get_by_name (GST_BIN (encoder->pipeline), "pictures");
  GstAppSinkCallbacks callbacks = { .new_sample = on_new_sample };
  gst_app_sink_set_callbacks (GST_APP_SINK (sink), &callbacks, encoder_ref (encoder),
                              (GDestroyNotify) encoder_unref);
  g_autoptr (GstBus) bus = gst_element_get_bus (encoder->pipeline);
  encoder->bus_watch = gst_bus_add_watch (bus, on_bus_message, encoder);
  log_line ("encoder %u started: %ux%u at %d/%d", encoder->number, video->width, video->height,
            video->fps_n, video->fps_d);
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
 * should not while it is answered. libsoup 3.2 reads nothing while it
 * writes an answer, so without this it would learn that a client left only
 * when it next writes to it, an hour later for a stream at 1/3600. */
static gboolean
on_client_readable (GSocket *socket, GIOCondition condition, gpointer data)
{
  Client *client = data;
  gchar byte;
  gssize got = recv (g_socket_get_fd (socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);

  if (got < 0 && (errno == EAGAIN || errno == EINTR))
    return G_SOURCE_CONTINUE;
  if (got > 0) {
    /* Bytes that no one will read; its leaving is noticed when a picture
     * cannot be written. */
    g_clear_pointer (&client->gone_watch, g_source_unref);
    return G_SOURCE_REMOVE;
  }
  g_clear_pointer (&client->gone_watch, g_source_unref);
  client_close (client);
  return G_SOURCE_REMOVE;
}

/* 503 with Retry-After, and a log line, when @server has as many clients
 * as it serves. */
static gboolean
check_room (Server *server, SoupServerMessage *message)
{
  if (g_hash_table_size (server->clients) < server->settings->max_streams)
    return TRUE;
  log_line ("%s: refused: %u streams already", soup_server_message_get_remote_host (message),
            server->settings->max_streams);
  soup_message_headers_replace (soup_server_message_get_response_headers (message),
                                "Retry-After", G_STRINGIFY (RETRY_AFTER_SECONDS));
  answer_text (message, SOUP_STATUS_SERVICE_UNAVAILABLE, "too many streams; try again later");
  return FALSE;
}

/* The headers of a stream, for GET and HEAD alike. A chunked answer that
 * never ends by itself; HTTP/1.0 has no chunks: there the body ends when
 * the connection closes. */
static void
set_stream_headers (SoupServerMessage *message, gboolean snapshot)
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

/* GET or HEAD /mjpg?QUERY, and /jpg?QUERY for one picture. */
static void
serve_pictures (Server *server, SoupServerMessage *message, gboolean snapshot)
{
  /* The query as the client sent it: the parser decodes it. */
  const gchar *raw_query = g_uri_get_query (soup_server_message_get_uri (message));
  g_autoptr (GError) error = NULL;
  g_auto (StreamRequest) request = { 0 };
  const VideoStream *video = &request.video;

  if (!stream_from_query (raw_query, server->settings->stream_profiles, &request, &error)) {
    refuse_request (message, raw_query, error);
    return;
  }
  if (soup_server_message_get_method (message) == SOUP_METHOD_HEAD) {
    set_stream_headers (message, snapshot);
    return;
  }
  if (!check_room (server, message))
    return;
  Encoder *encoder = encoder_for (server, &request, &error);
  if (!encoder) {
    log_line ("%s", error->message);
    soup_server_message_set_status (message, SOUP_STATUS_INTERNAL_SERVER_ERROR, NULL);
    return;
  }

  Client *client = g_new0 (Client, 1);
  client->server = server;
  client->encoder = encoder_ref (encoder);
  client->message = g_object_ref (message);
  client->peer = g_socket_connectable_to_string (
      G_SOCKET_CONNECTABLE (soup_server_message_get_remote_address (message)));
  client->snapshot = snapshot;
  g_hash_table_add (server->clients, client);
  g_ptr_array_add (encoder->clients, client);
  /* libsoup does not give the socket of a connection handed to it. */
  client->socket = g_hash_table_lookup (server->sockets, client->peer);
  if (client->socket) {
    g_object_ref (client->socket);
    client->gone_watch =
        g_socket_create_source (client->socket, G_IO_IN | G_IO_HUP | G_IO_ERR, NULL);
    g_source_set_callback (client->gone_watch, G_SOURCE_FUNC (on_client_readable), client, NULL);
    g_source_attach (client->gone_watch, NULL);
  }
  g_signal_connect (message, "finished", G_CALLBACK (on_client_gone), client);
  g_signal_connect (message, "disconnected", G_CALLBACK (on_client_gone), client);
  log_line ("%s: %s %ux%u at %d/%d from encoder %u", client->peer,
            snapshot ? "picture of" : "streaming", video->width, video->height, video->fps_n,
            video->fps_d, encoder->number);

  if (snapshot) {
    /* Answered with the encoder's next picture. */
    soup_server_message_pause (message);
    return;
  }
  /* The first chunk is the boundary before the first part; libsoup waits
   * for the next chunk whenever it has written them all. */
  SoupMessageBody *body = soup_server_message_get_response_body (message);
  set_stream_headers (message, FALSE);
  soup_message_body_set_accumulate (body, FALSE);
  soup_message_body_append (body, SOUP_MEMORY_STATIC, "--" BOUNDARY "\r\n",
                            strlen ("--" BOUNDARY "\r\n"));
  client->parts_waiting = 1;
  client->last_written = g_get_monotonic_time ();
  g_signal_connect (message, "wrote-chunk", G_CALLBACK (on_wrote_chunk), client);
}

/* GET /options */
static void
serve_options (Server *server, SoupServerMessage *message)
{
  GBytes *json = server->settings->options_json;

  soup_server_message_set_status (message, SOUP_STATUS_OK, NULL);
  soup_server_message_set_response (message, "application/json", SOUP_MEMORY_COPY,
                                    g_bytes_get_data (json, NULL), g_bytes_get_size (json));
}

/* GET /: the page (http-page.html), a form made from /options and the
 * stream it asks for. Plain HTML and JavaScript, with nothing from
 * elsewhere; the Content-Security-Policy header keeps it so. Its script
 * shows each picture of the stream from an object URL (blob:). */
static void
serve_page (Server *server, SoupServerMessage *message)
{
  GBytes *page = server->settings->page;

  soup_message_headers_replace (soup_server_message_get_response_headers (message),
                                "Content-Security-Policy",
                                "default-src 'self'; script-src 'unsafe-inline'; "
                                "style-src 'unsafe-inline'; img-src blob:");
  soup_server_message_set_status (message, SOUP_STATUS_OK, NULL);
  soup_server_message_set_response (message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                    g_bytes_get_data (page, NULL), g_bytes_get_size (page));
}

/* Whether @host, a request's Host, names the address and port served: a
 * page from another name (one that a rebinding DNS server points at the
 * loopback address) cannot reach a camera in the viewer's own network. */
static gboolean
host_is_served (const Settings *settings, const gchar *host)
{
  if (!host)
    return FALSE;
  for (guint i = 0; i < settings->hosts->len; i++)
    if (g_ascii_strcasecmp (host, settings->hosts->pdata[i]) == 0)
      return TRUE;
  if (!settings->any_address)
    return FALSE;
  /* Every address is served: any address literal with the port. */
  g_autofree gchar *uri = g_strconcat ("http://", host, NULL);
  g_autofree gchar *name = NULL;
  gint port = 0;
  if (!g_uri_split_network (uri, G_URI_FLAGS_NONE, NULL, &name, &port, NULL))
    return FALSE;
  return (guint) (port < 0 ? 80 : port) == settings->port && g_hostname_is_ip_address (name);
}

/* Every request, once its head has come and before its body is read: no
 * path here takes a body, and libsoup 3.2 would read one of any length
 * into memory before the request is served, whatever an early handler
 * answers. The connection is taken from libsoup, answered 413 and closed;
 * libsoup has written nothing on it, since every answer closes its
 * connection. */
static void
refuse_body (SoupServer *soup_server, SoupServerMessage *message, const char *path,
             GHashTable *query, gpointer data)
{
  static const gchar answer[] = "HTTP/1.1 413 Content Too Large\r\nConnection: close\r\n"
                                "Content-Length: 0\r\n\r\n";
  SoupMessageHeaders *headers = soup_server_message_get_request_headers (message);
  SoupEncoding encoding = soup_message_headers_get_encoding (headers);

  if (encoding == SOUP_ENCODING_NONE ||
      (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
       soup_message_headers_get_content_length (headers) == 0))
    return;
  log_line ("%s: refused: a request body", soup_server_message_get_remote_host (message));
  g_autoptr (GIOStream) connection = soup_server_message_steal_connection (message);
  g_output_stream_write_all (g_io_stream_get_output_stream (connection), answer,
                             sizeof answer - 1, NULL, NULL, NULL);
  g_io_stream_close (connection, NULL, NULL);
}

/* Every request: the Host is checked, the path and method chosen. Every
 * answer closes its connection. The head timeout and MAX_HEAD_BYTES hold
 * for a connection's first request alone, looked at before libsoup takes
 * the connection; and libsoup 3.2, on connections it accepts itself, does
 * not notice a keep-alive connection that the client closes while it is
 * idle, and keeps its descriptor for ever, one for each visit of a
 * browser or curl. */
static void
serve (SoupServer *soup_server, SoupServerMessage *message, const char *path, GHashTable *query,
       gpointer data)
{
  static const struct {
    const gchar *path;
    void (*serve) (Server *server, SoupServerMessage *message);
  } paths[] = { { "/", serve_page }, { "/options", serve_options } };
  Server *server = data;
  const gchar *method = soup_server_message_get_method (message);
  SoupMessageHeaders *headers = soup_server_message_get_response_headers (message);
  const gchar *host =
      soup_message_headers_get_one (soup_server_message_get_request_headers (message), "Host");

  soup_message_headers_replace (headers, "Connection", "close");
  if (!host_is_served (server->settings, host) &&
      !(soup_server_message_get_http_version (message) == SOUP_HTTP_1_0 && !host)) {
    g_autofree gchar *shown_host = escape_text (host ? host : "");
    log_line ("%s: refused: Host %s is not served here",
              soup_server_message_get_remote_host (message), shown_host);
    answer_text (message, SOUP_STATUS_MISDIRECTED_REQUEST, "this host is not served here");
    return;
  }
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    soup_message_headers_replace (headers, "Allow", "GET, HEAD");
    soup_server_message_set_status (message, SOUP_STATUS_METHOD_NOT_ALLOWED, NULL);
    return;
  }
  if (strcmp (path, "/mjpg") == 0 || strcmp (path, "/jpg") == 0) {
    serve_pictures (server, message, strcmp (path, "/jpg") == 0);
    return;
  }
  for (gsize i = 0; i < G_N_ELEMENTS (paths); i++)
    if (strcmp (path, paths[i].path) == 0) {
      paths[i].serve (server, message);
      return;
    }
  soup_server_message_set_status (message, SOUP_STATUS_NOT_FOUND, NULL);
}

/* A connection whose first request head is still on its way, before
 * libsoup reads it: libsoup 3.2 would wait for a head without end, and
 * close one over 64 KiB without an answer. The bytes are looked at, not
 * read, and the connection goes to libsoup once the head has ended. */
typedef struct {
  Server *server;
  GSocketConnection *connection;
  gchar *peer;        /* its address, for the log */
  GSource *watch;     /* readable at first; then a timer, see on_arriving_bytes */
  GSource *timeout;
  gint waiting;       /* bytes waiting at the last look */
} Arriving;

static void
arriving_free (Arriving *arriving)
{
  arriving->server->arriving--;
  g_source_destroy (arriving->watch);
  g_source_unref (arriving->watch);
  g_source_destroy (arriving->timeout);
  g_source_unref (arriving->timeout);
  g_object_unref (arriving->connection);
  g_free (arriving->peer);
  g_free (arriving);
}

/* Answers @answer, a whole HTTP answer, logs why, and closes. */
static void
arriving_refuse (Arriving *arriving, const gchar *answer, const gchar *why)
{
  GSocket *socket = g_socket_connection_get_socket (arriving->connection);

  log_line ("%s: refused: %s", arriving->peer, why);
  g_socket_send (socket, answer, strlen (answer), NULL, NULL);
  g_io_stream_close (G_IO_STREAM (arriving->connection), NULL, NULL);
  arriving_free (arriving);
}

static gboolean
on_arriving_timeout (gpointer data)
{
  Arriving *arriving = data;
  g_autofree gchar *why =
      g_strdup_printf ("no request head in %u s", arriving->server->settings->head_timeout);

  arriving_refuse (arriving,
                   "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
                   why);
  return G_SOURCE_REMOVE;
}

/* The server's sockets table has an entry for @connection, gone with it. */
typedef struct {
  GHashTable *sockets;
  gchar *peer;
  GSocket *socket; /* only compared: a later connection may have the same peer */
} Remembered;

static void
forget_socket (gpointer data, GObject *connection)
{
  Remembered *remembered = data;

  if (g_hash_table_lookup (remembered->sockets, remembered->peer) == remembered->socket)
    g_hash_table_remove (remembered->sockets, remembered->peer);
  g_free (remembered->peer);
  g_free (remembered);
}

static void
remember_socket (Server *server, GSocketConnection *connection, GSocketAddress *remote)
{
  Remembered *remembered = g_new (Remembered, 1);

  remembered->sockets = server->sockets;
  remembered->peer = g_socket_connectable_to_string (G_SOCKET_CONNECTABLE (remote));
  remembered->socket = g_socket_connection_get_socket (connection);
  g_hash_table_replace (server->sockets, g_strdup (remembered->peer),
                        g_object_ref (remembered->socket));
  g_object_weak_ref (G_OBJECT (connection), forget_socket, remembered);
}

/* Whether the head has ended in what is waiting: then libsoup serves the
 * connection; 431 when it has not ended within MAX_HEAD_BYTES. Looks only
 * when more is waiting than last time. TRUE when the connection has left
 * @arriving, which is freed. */
static gboolean
look_at_head (Arriving *arriving)
{
  GSocket *socket = g_socket_connection_get_socket (arriving->connection);
  gint fd = g_socket_get_fd (socket);
  gchar head[MAX_HEAD_BYTES + 1];
  gint waiting = 0;

  if (ioctl (fd, FIONREAD, &waiting) < 0 || waiting == arriving->waiting)
    return FALSE;
  gssize got = recv (fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  if (got < 0)
    return FALSE;
  arriving->waiting = waiting;
  if (g_strstr_len (head, got, "\r\n\r\n")) {
    g_autoptr (GError) error = NULL;
    g_autoptr (GSocketAddress) local = g_socket_get_local_address (socket, NULL);
    g_autoptr (GSocketAddress) remote = g_socket_get_remote_address (socket, NULL);
    remember_socket (arriving->server, arriving->connection, remote);
    if (!soup_server_accept_iostream (arriving->server->soup_server,
                                      G_IO_STREAM (arriving->connection), local, remote, &error))
      log_line ("%s: %s", arriving->peer, error->message);
    arriving_free (arriving);
    return TRUE;
  }
  if (got > MAX_HEAD_BYTES) {
    arriving_refuse (arriving,
                     "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
                     "Content-Length: 0\r\n\r\n",
                     "request head over " G_STRINGIFY (MAX_HEAD_BYTES) " bytes");
    return TRUE;
  }
  return FALSE;
}

/* A head that came in part, looked at again. */
static gboolean
on_arriving_tick (gpointer data)
{
  return look_at_head (data) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

/* Most clients send a head at once, seen as soon as it is readable. The
 * bytes of one that does not stay unread, and would keep the connection
 * readable: they are looked at again on a timer, until the head ends or
 * the head timeout. Readable with nothing waiting: the client has gone. */
static gboolean
on_arriving_readable (GSocket *socket, GIOCondition condition, gpointer data)
{
  Arriving *arriving = data;

  if (look_at_head (arriving))
    return G_SOURCE_REMOVE;
  if (arriving->waiting == 0) {
    g_io_stream_close (G_IO_STREAM (arriving->connection), NULL, NULL);
    arriving_free (arriving);
    return G_SOURCE_REMOVE;
  }
  g_source_destroy (arriving->watch);
  g_source_unref (arriving->watch);
  arriving->watch = g_timeout_source_new (HEAD_LOOK_INTERVAL_MS);
  g_source_set_callback (arriving->watch, on_arriving_tick, arriving, NULL);
  g_source_attach (arriving->watch, NULL);
  return G_SOURCE_REMOVE;
}

/* 503 with Retry-After, a log line and the connection closed, when
 * @server has as many connections open as it keeps: those whose head is
 * on its way, and those that libsoup serves. */
static gboolean
check_connection_room (Server *server, GSocket *socket, const gchar *peer)
{
  static const gchar answer[] = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
                                "Retry-After: " G_STRINGIFY (RETRY_AFTER_SECONDS) "\r\n"
                                "Content-Length: 0\r\n\r\n";

  if (server->arriving + g_hash_table_size (server->sockets) < server->settings->max_connections)
    return TRUE;
  log_line ("%s: refused: %u connections already", peer, server->settings->max_connections);
  g_socket_send (socket, answer, sizeof answer - 1, NULL, NULL);
  g_socket_close (socket, NULL);
  return FALSE;
}

/* A new connection: its head has until the head timeout. */
static gboolean
on_incoming (GSocketService *service, GSocketConnection *connection, GObject *source_object,
             gpointer data)
{
  Server *server = data;
  GSocket *socket = g_socket_connection_get_socket (connection);
  g_autoptr (GSocketAddress) remote = g_socket_get_remote_address (socket, NULL);
  g_autofree gchar *peer = remote ? g_inet_address_to_string (g_inet_socket_address_get_address (
                                        G_INET_SOCKET_ADDRESS (remote)))
                                  : g_strdup ("?");

  if (!check_connection_room (server, socket, peer))
    return TRUE;
  Arriving *arriving = g_new0 (Arriving, 1);
  server->arriving++;
  arriving->server = server;
  arriving->connection = g_object_ref (connection);
  arriving->peer = g_steal_pointer (&peer);
  arriving->watch = g_socket_create_source (socket, G_IO_IN | G_IO_HUP | G_IO_ERR, NULL);
  g_source_set_callback (arriving->watch, G_SOURCE_FUNC (on_arriving_readable), arriving, NULL);
  g_source_attach (arriving->watch, NULL);
  arriving->timeout = g_timeout_source_new_seconds (server->settings->head_timeout);
  g_source_set_callback (arriving->timeout, on_arriving_timeout, arriving, NULL);
  g_source_attach (arriving->timeout, NULL);
  return TRUE;
}

/* The listening socket, with a backlog that a burst of connections fits
 * in (libsoup's own has 10). */
static GSocket *
listen_socket_new (GInetAddress *address, guint16 port, GError **error)
{
  g_autoptr (GSocketAddress) socket_address = g_inet_socket_address_new (address, port);
  g_autoptr (GSocket) socket = g_socket_new (g_inet_address_get_family (address),
                                             G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);

  if (!socket)
    return NULL;
  g_socket_set_listen_backlog (socket, LISTEN_BACKLOG);
  if (!g_socket_bind (socket, socket_address, TRUE, error) || !g_socket_listen (socket, error))
    return NULL;
  return g_steal_pointer (&socket);
}

/* The Host values that name @address and @port; for a loopback address
 * also localhost. Port 80 may go unsaid. */
static GPtrArray *
served_hosts (GInetAddress *address, guint port, gchar **names)
{
  GPtrArray *hosts = g_ptr_array_new_with_free_func (g_free);
  g_autofree gchar *literal = g_inet_address_to_string (address);
  g_autoptr (GPtrArray) shown = g_ptr_array_new_with_free_func (g_free);

  g_ptr_array_add (shown, g_inet_address_get_family (address) == G_SOCKET_FAMILY_IPV6
                              ? g_strdup_printf ("[%s]", literal)
                              : g_strdup (literal));
  if (g_inet_address_get_is_loopback (address))
    g_ptr_array_add (shown, g_strdup ("localhost"));
  for (gchar **name = names; name && *name; name++)
    g_ptr_array_add (shown, g_strdup (*name));
  for (guint i = 0; i < shown->len; i++) {
    g_ptr_array_add (hosts, g_strdup_printf ("%s:%u", (gchar *) shown->pdata[i], port));
    if (port == 80)
      g_ptr_array_add (hosts, g_strdup (shown->pdata[i]));
  }
  return hosts;
}

/* Lowers @max_connections to what fits in the process's descriptors beside
 * @max_streams encoders, once its soft limit is raised to the hard one.
 * FALSE when not one connection fits. */
static gboolean
fit_in_descriptors (gint max_streams, gint *max_connections)
{
  const guint64 files = raise_descriptor_limit ();

  if (files == G_MAXUINT64)
    return TRUE;
  gint64 room = (gint64) files - SERVER_DESCRIPTORS - (gint64) max_streams * ENCODER_DESCRIPTORS;
  *max_connections = (gint) CLAMP (room, 0, *max_connections);
  return *max_connections > 0;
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
  g_auto (GStrv) names = NULL;
  gint port = 8080, max_streams = MAX_STREAMS, max_connections = MAX_CONNECTIONS,
       head_timeout = HEAD_TIMEOUT_SECONDS, idle_timeout = IDLE_TIMEOUT_SECONDS;
  const GOptionEntry entries[] = {
    { "address", 0, 0, G_OPTION_ARG_STRING, &address,
      "Address to listen on (127.0.0.1)", "ADDRESS" },
    { "port", 0, 0, G_OPTION_ARG_INT, &port,
      "Port to listen on (8080; 0 picks a free one)", "PORT" },
    { "profiles", 0, 0, G_OPTION_ARG_FILENAME, &profiles_path,
      "Stream profiles from the [profiles] group of a key file", "FILE" },
    { "host", 0, 0, G_OPTION_ARG_STRING_ARRAY, &names,
      "Also answer requests to this name (the address alone otherwise)", "NAME" },
    { "max-streams", 0, 0, G_OPTION_ARG_INT, &max_streams,
      "Clients of /mjpg and /jpg served at once (" G_STRINGIFY (MAX_STREAMS) ")", "N" },
    { "max-connections", 0, 0, G_OPTION_ARG_INT, &max_connections,
      "Connections kept open at once, streams' too (" G_STRINGIFY (MAX_CONNECTIONS)
      ", fewer when the descriptors do not suffice)", "N" },
    { "head-timeout", 0, 0, G_OPTION_ARG_INT, &head_timeout,
      "Seconds a request's head may take (" G_STRINGIFY (HEAD_TIMEOUT_SECONDS) ")", "SECONDS" },
    { "idle-timeout", 0, 0, G_OPTION_ARG_INT, &idle_timeout,
      "Seconds a stream's client may read nothing while pictures wait ("
      G_STRINGIFY (IDLE_TIMEOUT_SECONDS) ")", "SECONDS" },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options =
      g_option_context_new ("- serve Motion JPEG that follows the request's query");
  g_autoptr (GError) error = NULL;
  g_autoptr (GHashTable) stream_profiles = NULL;

  /* The command line. */
  g_option_context_add_main_entries (options, entries, NULL);
  g_option_context_add_group (options, gst_init_get_option_group ());
  if (!g_option_context_parse (options, &argc, &argv, &error) || port < 0 || port > 65535 ||
      max_streams < 1 || max_connections < 1 || head_timeout < 1 || idle_timeout < 1) {
    log_line ("%s", error ? error->message
                          : "--port is 0 to 65535, --max-streams, --max-connections and the"
                            " timeouts above 0");
    return 2;
  }
  if (!fit_in_descriptors (max_streams, &max_connections)) {
    log_line ("too few descriptors for --max-streams %d", max_streams);
    return 2;
  }
  if (!address)
    address = g_strdup ("127.0.0.1");
  if (!check_listen_address (address, &error)) {
    log_line ("%s", error->message);
    return 2;
  }
  g_autoptr (GInetAddress) inet_address = g_inet_address_new_from_string (address);

  /* The stream profiles, read once; every request's parse shares them. */
  if (profiles_path && !(stream_profiles = load_stream_profiles (profiles_path, &error))) {
    g_autofree gchar *shown_path = escape_text (profiles_path);
    g_autofree gchar *shown_message = escape_text (error->message);
    log_line ("%s: %s", shown_path, shown_message);
    return 2;
  }

  /* What /options and / send, made once. */
  g_autoptr (GBytes) options_json = served_options_json (&error);
  if (!options_json) {
    log_line ("%s", error->message);
    return 1;
  }
  g_autoptr (GBytes) page =
      g_resources_lookup_data ("/examples/http-page.html", G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!page) {
    log_line ("%s", error->message);
    return 1;
  }

  /* Listen, and say where: with --port 0 the port that the kernel picked. */
  g_autoptr (GSocket) socket = listen_socket_new (inet_address, (guint16) port, &error);
  g_autoptr (GSocketService) service = g_socket_service_new ();
  if (!socket ||
      !g_socket_listener_add_socket (G_SOCKET_LISTENER (service), socket, NULL, &error)) {
    log_line ("%s", error->message);
    return 1;
  }
  g_autoptr (GSocketAddress) bound = g_socket_get_local_address (socket, NULL);
  port = g_inet_socket_address_get_port (G_INET_SOCKET_ADDRESS (bound));
  g_autofree gchar *shown_address = g_inet_address_to_string (inet_address);
  g_autofree gchar *shown_uri = g_strdup_printf (
      g_inet_address_get_family (inet_address) == G_SOCKET_FAMILY_IPV6 ? "http://[%s]:%d/"
                                                                       : "http://%s:%d/",
      shown_address, port);

  /* Serve every path, with the limits; each connection goes to libsoup
   * once its first request's head has come. */
  g_autoptr (GPtrArray) hosts = served_hosts (inet_address, (guint) port, names);
  const Settings settings = {
    .max_streams = (guint) max_streams,
    .max_connections = (guint) max_connections,
    .head_timeout = (guint) head_timeout,
    .idle_timeout = (guint) idle_timeout,
    .hosts = hosts,
    .any_address = g_inet_address_get_is_any (inet_address),
    .port = (guint) port,
    .stream_profiles = stream_profiles,
    .options_json = options_json,
    .page = page,
  };
  /* Made before the SoupServer, freed after it: its connections leave the
   * table as they go. */
  g_autoptr (GHashTable) sockets =
      g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_object_unref);
  g_autoptr (SoupServer) soup_server = soup_server_new ("server-header", "http-server ", NULL);
  g_autoptr (GHashTable) encoders = g_hash_table_new_full (g_str_hash, g_str_equal, NULL,
                                                           (GDestroyNotify) encoder_unref);
  g_autoptr (GHashTable) clients =
      g_hash_table_new_full (NULL, NULL, (GDestroyNotify) client_free, NULL);
  Server server = { &settings, soup_server, sockets, encoders, clients, 0, 0 };
  soup_server_add_early_handler (soup_server, NULL, refuse_body, NULL, NULL);
  soup_server_add_handler (soup_server, NULL, serve, &server, NULL);
  g_signal_connect (service, "incoming", G_CALLBACK (on_incoming), &server);
  g_socket_service_start (service);
  log_line ("serving %s", shown_uri);

  /* Serve until SIGINT or SIGTERM. */
  g_autoptr (GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  guint sigint = g_unix_signal_add (SIGINT, on_quit_signal, loop);
  guint sigterm = g_unix_signal_add (SIGTERM, on_quit_signal, loop);
  g_main_loop_run (loop);

  /* Stop every stream, then run the pictures that were on their way, which
   * find their encoders stopped. */
  g_socket_service_stop (service);
  g_socket_listener_close (G_SOCKET_LISTENER (service));
  soup_server_disconnect (soup_server);
  GList *left = g_hash_table_get_keys (clients);
  for (GList *client = left; client; client = client->next)
    client_stop (client->data);
  g_list_free (left);
  while (g_main_context_iteration (NULL, FALSE))
    ;
  g_source_remove (sigint);
  g_source_remove (sigterm);
  /* GStreamer's streaming threads, idle in its pool, are joined: none is
   * left to end while the process exits. */
  gst_deinit ();
  return 0;
}
