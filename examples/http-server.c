/* http-server [--address ADDRESS] [--port PORT] [--profiles FILE]
 *
 * An HTTP server, on libsoup 3, whose /mjpg serves Motion JPEG from a test
 * source to browsers, as multipart/x-mixed-replace: one JPEG picture a
 * part, for an <img>. Each request's query is parsed with a fresh parser
 * context, and the values choose the pictures' size, frame rate, quality
 * and orientation, as in the example RTSP server. A request that the
 * parser refuses, or that asks for what this server cannot serve, gets
 * 400 Bad Request with the message. /options lists what /mjpg serves, as
 * JSON made from url_option_parser_list_options(), and / is a page that
 * builds a form from that list and shows the stream.
 *
 * libsoup is used from the main thread alone: the pictures come from
 * GStreamer's streaming threads and are handed to the main thread.
 */
#include <libsoup/soup.h>
#include <gst/gst.h>
#include <gst/app/gstappsink.h>
#include <json-glib/json-glib.h>
#include <glib-unix.h>
#include <url-option-parser.h>
#include <stdio.h>
#include <string.h>

#include "log-text.h"
#include "server-command-line.h"
#include "stream-options.h"

/* What /mjpg serves: the jpeg media type alone, without audio, its
 * pictures to the server's own sink. */
static const gchar *const video_types[] = { "jpeg", NULL };
static const StreamServed mjpg_served = { video_types, FALSE, FALSE };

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

/* One line of the log, on standard error, its bytes as they are:
 * g_printerr() would write "?" for each character that is not ASCII when
 * the locale is C. */
static void G_GNUC_PRINTF (1, 2)
log_line (const gchar *format, ...)
{
  va_list args;
  g_autofree gchar *text = NULL;

  va_start (args, format);
  text = g_strdup_vprintf (format, args);
  va_end (args);
  fprintf (stderr, "http-server: %s\n", text);
}

/* 400 with the message, one line of text, and the same in the log with the
 * client's address and query. */
static void
refuse_request (SoupServerMessage *message, const gchar *query, const GError *error)
{
  g_autofree gchar *shown_message = escape_text (error->message);
  g_autofree gchar *shown_query = escape_text (query ? query : "");
  g_autofree gchar *body = g_strconcat (shown_message, "\n", NULL);

  log_line ("%s: %s: %s", soup_server_message_get_remote_host (message),
              shown_query, shown_message);
  soup_server_message_set_status (message, SOUP_STATUS_BAD_REQUEST, NULL);
  soup_server_message_set_response (message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, body,
                                    strlen (body));
}

/* Each part is one picture, ended by the boundary, so that a browser shows
 * a picture as soon as it has it rather than when the next one starts. */
#define BOUNDARY "jpeg-picture"

/* Parts handed to libsoup and not yet written: a client that reads slower
 * than the pictures come misses pictures rather than having them pile up. */
#define MAX_PARTS_WAITING 2

/* One client of /mjpg and its pipeline. Reference-counted: the streaming
 * thread's parts on their way to the main thread hold references too. */
typedef struct {
  GHashTable *clients;        /* the server's clients, this one among them */
  SoupServerMessage *message; /* NULL once the client has gone */
  gchar *peer;                /* its address and port, for the log */
  GstElement *pipeline;
  guint bus_watch;
  guint parts_waiting;
  gboolean ended;             /* the last chunk is appended */
} Client;

static void
client_clear (Client *client)
{
  g_free (client->peer);
}

static Client *
client_ref (Client *client)
{
  return g_atomic_rc_box_acquire (client);
}

static void
client_unref (Client *client)
{
  g_atomic_rc_box_release_full (client, (GDestroyNotify) client_clear);
}

/* The client has gone, or its stream ended: stops the pipeline, whose
 * streaming thread may still be handing over a last part, which then
 * finds no message. Main thread; does nothing the second time. */
static void
client_stop (Client *client)
{
  if (!client->message)
    return;
  g_signal_handlers_disconnect_by_data (client->message, client);
  g_clear_object (&client->message);
  gst_element_set_state (client->pipeline, GST_STATE_NULL);
  g_clear_handle_id (&client->bus_watch, g_source_remove);
  g_clear_object (&client->pipeline);
  log_line ("%s: stream stopped", client->peer);
  g_hash_table_remove (client->clients, client);
}

typedef struct {
  Client *client;
  GBytes *part;
} Part;

static void
part_free (Part *part)
{
  client_unref (part->client);
  g_bytes_unref (part->part);
  g_free (part);
}

/* Main thread: the part goes to the client, unless the client has gone,
 * its response has ended, or it has too many parts waiting. */
static gboolean
send_part (gpointer data)
{
  Part *part = data;
  Client *client = part->client;

  if (!client->message || client->ended || client->parts_waiting >= MAX_PARTS_WAITING)
    return G_SOURCE_REMOVE;
  client->parts_waiting++;
  soup_message_body_append_bytes (soup_server_message_get_response_body (client->message),
                                  part->part);
  soup_server_message_unpause (client->message);
  return G_SOURCE_REMOVE;
}

static void
on_wrote_chunk (SoupServerMessage *message, gpointer data)
{
  Client *client = data;

  client->parts_waiting--;
}

/* A streaming thread: one picture, framed as a part, handed to the main
 * thread through a source of its own. g_main_context_invoke() would run it
 * here when the main context is free, as it is while the server stops. */
static GstFlowReturn
on_new_sample (GstAppSink *sink, gpointer data)
{
  g_autoptr (GstSample) sample = gst_app_sink_pull_sample (sink);
  GstBuffer *buffer = sample ? gst_sample_get_buffer (sample) : NULL;
  GstMapInfo map;

  if (!buffer || !gst_buffer_map (buffer, &map, GST_MAP_READ))
    return GST_FLOW_ERROR;
  GString *text = g_string_sized_new (map.size + 128);
  g_string_append_printf (text, "Content-Type: image/jpeg\r\nContent-Length: %" G_GSIZE_FORMAT
                          "\r\n\r\n", map.size);
  g_string_append_len (text, (const gchar *) map.data, (gssize) map.size);
  g_string_append (text, "\r\n--" BOUNDARY "\r\n");
  gst_buffer_unmap (buffer, &map);

  Part *part = g_new (Part, 1);
  part->client = client_ref (data);
  part->part = g_string_free_to_bytes (text);
  GSource *source = g_idle_source_new ();
  g_source_set_callback (source, send_part, part, (GDestroyNotify) part_free);
  g_source_attach (source, NULL);
  g_source_unref (source);
  return GST_FLOW_OK;
}

/* An error or the end of the pipeline ends the response, once. */
static gboolean
on_bus_message (GstBus *bus, GstMessage *bus_message, gpointer data)
{
  Client *client = data;

  if (GST_MESSAGE_TYPE (bus_message) == GST_MESSAGE_ERROR) {
    g_autoptr (GError) error = NULL;
    gst_message_parse_error (bus_message, &error, NULL);
    log_line ("%s: %s", client->peer, error->message);
  } else if (GST_MESSAGE_TYPE (bus_message) != GST_MESSAGE_EOS) {
    return G_SOURCE_CONTINUE;
  }
  client->bus_watch = 0;
  if (!client->ended) {
    client->ended = TRUE;
    soup_message_body_complete (soup_server_message_get_response_body (client->message));
    soup_server_message_unpause (client->message);
  }
  return G_SOURCE_REMOVE;
}

static void
on_client_gone (SoupServerMessage *message, gpointer data)
{
  client_stop (data);
}

/* The pipeline: the jpeg stream, each picture to the appsink. */
static GstElement *
stream_pipeline_new (const StreamRequest *request, GError **error)
{
  g_autofree gchar *launch =
      g_strdup_printf ("%s ! appsink name=pictures sync=false", request->launch_line);
  g_autoptr (GstElement) pipeline = gst_parse_launch (launch, error);

  return error && *error ? NULL : g_steal_pointer (&pipeline);
}

/* What /mjpg's handler reads. */
typedef struct {
  GHashTable *clients;
  GHashTable *stream_profiles; /* read only; every request's parse shares them */
} Streams;

/* GET /mjpg?QUERY */
static void
serve_stream (SoupServer *server, SoupServerMessage *message, const char *path, GHashTable *query,
              gpointer data)
{
  Streams *streams = data;
  /* The query as the client sent it: the parser decodes it. */
  const gchar *raw_query = g_uri_get_query (soup_server_message_get_uri (message));
  g_autoptr (GError) error = NULL;
  g_auto (StreamRequest) request = { 0 };

  if (strcmp (path, "/mjpg") != 0) {
    soup_server_message_set_status (message, SOUP_STATUS_NOT_FOUND, NULL);
    return;
  }
  if (soup_server_message_get_method (message) != SOUP_METHOD_GET) {
    soup_message_headers_replace (soup_server_message_get_response_headers (message), "Allow",
                                  "GET");
    soup_server_message_set_status (message, SOUP_STATUS_METHOD_NOT_ALLOWED, NULL);
    return;
  }
  if (!stream_request_read (&mjpg_served, raw_query, streams->stream_profiles, &request, &error)) {
    refuse_request (message, raw_query, error);
    return;
  }
  g_autoptr (GstElement) pipeline = stream_pipeline_new (&request, &error);
  if (!pipeline) {
    log_line ("%s", error->message);
    soup_server_message_set_status (message, SOUP_STATUS_INTERNAL_SERVER_ERROR, NULL);
    return;
  }

  Client *client = g_atomic_rc_box_new0 (Client);
  client->clients = streams->clients;
  client->message = g_object_ref (message);
  client->peer = g_socket_connectable_to_string (
      G_SOCKET_CONNECTABLE (soup_server_message_get_remote_address (message)));
  client->pipeline = g_steal_pointer (&pipeline);
  g_hash_table_add (streams->clients, client);

  g_autoptr (GstElement) sink = gst_bin_get_by_name (GST_BIN (client->pipeline), "pictures");
  GstAppSinkCallbacks callbacks = { .new_sample = on_new_sample };
  gst_app_sink_set_callbacks (GST_APP_SINK (sink), &callbacks, client_ref (client),
                              (GDestroyNotify) client_unref);
  g_autoptr (GstBus) bus = gst_element_get_bus (client->pipeline);
  client->bus_watch = gst_bus_add_watch (bus, on_bus_message, client);

  /* A chunked response that never ends by itself: the first chunk is the
   * boundary before the first part; libsoup waits for the next chunk
   * whenever it has written them all. HTTP/1.0 has no chunks: there the
   * body ends when the connection closes. */
  SoupMessageHeaders *headers = soup_server_message_get_response_headers (message);
  SoupMessageBody *body = soup_server_message_get_response_body (message);
  soup_message_headers_set_encoding (headers,
                                     soup_server_message_get_http_version (message) == SOUP_HTTP_1_0
                                         ? SOUP_ENCODING_EOF
                                         : SOUP_ENCODING_CHUNKED);
  soup_message_headers_replace (headers, "Content-Type",
                                "multipart/x-mixed-replace;boundary=" BOUNDARY);
  soup_message_headers_replace (headers, "Cache-Control", "no-store");
  soup_message_body_set_accumulate (body, FALSE);
  soup_message_body_append (body, SOUP_MEMORY_STATIC, "--" BOUNDARY "\r\n",
                            strlen ("--" BOUNDARY "\r\n"));
  client->parts_waiting = 1;
  soup_server_message_set_status (message, SOUP_STATUS_OK, NULL);
  g_signal_connect (message, "wrote-chunk", G_CALLBACK (on_wrote_chunk), client);
  g_signal_connect (message, "finished", G_CALLBACK (on_client_gone), client);
  g_signal_connect (message, "disconnected", G_CALLBACK (on_client_gone), client);

  log_line ("%s: streaming %ux%u at %d/%d", client->peer, request.video.width,
            request.video.height, request.video.fps_n, request.video.fps_d);
  if (gst_element_set_state (client->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    log_line ("%s: the pipeline does not start", client->peer);
    client->ended = TRUE;
    soup_message_body_complete (body);
  }
}

/* Answers GET and HEAD of @path alone. */
static gboolean
check_static (SoupServerMessage *message, const char *path, const char *wanted_path)
{
  const char *method = soup_server_message_get_method (message);

  if (strcmp (path, wanted_path) != 0) {
    soup_server_message_set_status (message, SOUP_STATUS_NOT_FOUND, NULL);
    return FALSE;
  }
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    soup_message_headers_replace (soup_server_message_get_response_headers (message), "Allow",
                                  "GET, HEAD");
    soup_server_message_set_status (message, SOUP_STATUS_METHOD_NOT_ALLOWED, NULL);
    return FALSE;
  }
  return TRUE;
}

/* GET /options */
static void
serve_options (SoupServer *server, SoupServerMessage *message, const char *path, GHashTable *query,
               gpointer options_json)
{
  if (!check_static (message, path, "/options"))
    return;
  soup_server_message_set_status (message, SOUP_STATUS_OK, NULL);
  soup_server_message_set_response (message, "application/json", SOUP_MEMORY_COPY,
                                    g_bytes_get_data (options_json, NULL),
                                    g_bytes_get_size (options_json));
}

/* The page: a form made from /options, and the stream it asks for. Plain
 * HTML and JavaScript, with nothing from elsewhere; the
 * Content-Security-Policy header keeps it so. */
static const gchar page[] =
  "<!DOCTYPE html>\n"
  "<html lang=\"en\">\n"
  "<head>\n"
  "<meta charset=\"utf-8\">\n"
  "<title>Test stream</title>\n"
  "<style>\n"
  "  body { font-family: sans-serif; margin: 1em; }\n"
  "  label { display: block; margin: 0.3em 0; }\n"
  "  label > span { display: inline-block; width: 8em; font-family: monospace; }\n"
  "  small { color: #555; }\n"
  "  #message { color: #b00; min-height: 1.2em; }\n"
  "</style>\n"
  "</head>\n"
  "<body>\n"
  "<form id=\"request\">\n"
  "<div id=\"controls\"></div>\n"
  "<button type=\"submit\">Show</button>\n"
  "</form>\n"
  "<p id=\"message\" role=\"alert\"></p>\n"
  "<img id=\"stream\" alt=\"the stream\">\n"
  "<script>\n"
  "\"use strict\";\n"
  "const form = document.getElementById(\"request\");\n"
  "const image = document.getElementById(\"stream\");\n"
  "const message = document.getElementById(\"message\");\n"
  "\n"
  "// A control named after the option: a choice among its values, a number\n"
  "// between its bounds, or text. Left empty, the option is not sent.\n"
  "function control(entry) {\n"
  "  let input;\n"
  "  if (entry.values) {\n"
  "    input = document.createElement(\"select\");\n"
  "    input.add(new Option(\"(default)\", \"\"));\n"
  "    for (const value of entry.values)\n"
  "      input.add(new Option(value, value));\n"
  "  } else if ((entry.type === \"guint\" || entry.type === \"gint\")\n"
  "             && \"minimum\" in entry && \"maximum\" in entry) {\n"
  "    input = document.createElement(\"input\");\n"
  "    input.type = \"number\";\n"
  "    input.min = entry.minimum;\n"
  "    input.max = entry.maximum;\n"
  "  } else {\n"
  "    input = document.createElement(\"input\");\n"
  "    input.type = \"text\";\n"
  "  }\n"
  "  input.name = entry.option;\n"
  "  const label = document.createElement(\"label\");\n"
  "  const name = document.createElement(\"span\");\n"
  "  const accepted = document.createElement(\"small\");\n"
  "  name.textContent = entry.option;\n"
  "  accepted.textContent = \" \" + entry.accepted;\n"
  "  label.append(name, input, accepted);\n"
  "  return label;\n"
  "}\n"
  "\n"
  "fetch(\"/options\")\n"
  "  .then(response => response.json())\n"
  "  .then(entries => {\n"
  "    const controls = document.getElementById(\"controls\");\n"
  "    for (const entry of entries)\n"
  "      controls.append(control(entry));\n"
  "    form.dataset.ready = \"true\";\n"
  "  })\n"
  "  .catch(error => { message.textContent = \"no option list: \" + error; });\n"
  "\n"
  "form.addEventListener(\"submit\", event => {\n"
  "  event.preventDefault();\n"
  "  const query = new URLSearchParams();\n"
  "  for (const input of form.elements)\n"
  "    if (input.name && input.value !== \"\")\n"
  "      query.append(input.name, input.value);\n"
  "  message.textContent = \"\";\n"
  "  image.src = \"/mjpg?\" + query;\n"
  "});\n"
  "\n"
  "// A refused stream is no picture: ask once more, for the message. A\n"
  "// stream that is served after all is not read.\n"
  "image.addEventListener(\"error\", () => {\n"
  "  const asked = new AbortController();\n"
  "  fetch(image.src, { signal: asked.signal })\n"
  "    .then(response => {\n"
  "      if (response.ok)\n"
  "        asked.abort();\n"
  "      else\n"
  "        return response.text().then(text => { message.textContent = text.trim(); });\n"
  "    })\n"
  "    .catch(() => {});\n"
  "});\n"
  "</script>\n"
  "</body>\n"
  "</html>\n";

/* GET / */
static void
serve_page (SoupServer *server, SoupServerMessage *message, const char *path, GHashTable *query,
            gpointer data)
{
  if (!check_static (message, path, "/"))
    return;
  soup_message_headers_replace (soup_server_message_get_response_headers (message),
                                "Content-Security-Policy",
                                "default-src 'self'; script-src 'unsafe-inline'; "
                                "style-src 'unsafe-inline'");
  soup_server_message_set_status (message, SOUP_STATUS_OK, NULL);
  soup_server_message_set_response (message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, page,
                                    strlen (page));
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
  gint port = 8080;
  const GOptionEntry entries[] = {
    { "address", 0, 0, G_OPTION_ARG_STRING, &address,
      "Address to listen on (127.0.0.1)", "ADDRESS" },
    { "port", 0, 0, G_OPTION_ARG_INT, &port,
      "Port to listen on (8080; 0 picks a free one)", "PORT" },
    { "profiles", 0, 0, G_OPTION_ARG_FILENAME, &profiles_path,
      "Stream profiles from the [profiles] group of a key file", "FILE" },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options =
      g_option_context_new ("- serve Motion JPEG that follows the request's query");
  g_autoptr (GError) error = NULL;
  g_autoptr (GHashTable) stream_profiles = NULL;

  /* The command line. */
  g_option_context_add_main_entries (options, entries, NULL);
  g_option_context_add_group (options, gst_init_get_option_group ());
  if (!g_option_context_parse (options, &argc, &argv, &error) || port < 0 || port > 65535) {
    log_line ("%s", error ? error->message : "--port is 0 to 65535");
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

  /* What /options sends, made once. */
  g_autoptr (GBytes) options_json = served_options_json (&error);
  if (!options_json) {
    log_line ("%s", error->message);
    return 1;
  }

  /* The three paths; "/" also gets every path that no other handler has. */
  g_autoptr (GHashTable) clients =
      g_hash_table_new_full (NULL, NULL, (GDestroyNotify) client_unref, NULL);
  g_autoptr (SoupServer) server = soup_server_new ("server-header", "http-server ", NULL);
  Streams streams = { clients, stream_profiles };
  soup_server_add_handler (server, "/mjpg", serve_stream, &streams, NULL);
  soup_server_add_handler (server, "/options", serve_options, options_json, NULL);
  soup_server_add_handler (server, "/", serve_page, NULL, NULL);

  /* Listen, and say where: with --port 0 the port that the kernel picked. */
  g_autoptr (GSocketAddress) listen_address =
      g_inet_socket_address_new (inet_address, (guint16) port);
  if (!soup_server_listen (server, listen_address, 0, &error)) {
    log_line ("%s", error->message);
    return 1;
  }
  GSList *uris = soup_server_get_uris (server);
  g_autofree gchar *shown_uri = g_uri_to_string (uris->data);
  g_slist_free_full (uris, (GDestroyNotify) g_uri_unref);
  log_line ("serving %s", shown_uri);

  /* Serve until SIGINT or SIGTERM. */
  g_autoptr (GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  guint sigint = g_unix_signal_add (SIGINT, on_quit_signal, loop);
  guint sigterm = g_unix_signal_add (SIGTERM, on_quit_signal, loop);
  g_main_loop_run (loop);

  /* Stop every stream, then run the parts that were on their way, which
   * find their clients gone. */
  soup_server_disconnect (server);
  GList *left = g_hash_table_get_keys (clients);
  for (GList *client = left; client; client = client->next)
    client_stop (client->data);
  g_list_free (left);
  while (g_main_context_iteration (NULL, FALSE))
    ;
  g_source_remove (sigint);
  g_source_remove (sigterm);
  return 0;
}
