/* http-server [--address ADDRESS] [--port PORT] [--users FILE | --open] [--profiles FILE] ...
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
 * This file is the transport, HTTP's paths and answers, and main;
 * mjpeg-encoder.c feeds each stream's clients from one encoder, and
 * http-accept.c takes the connections for libsoup, within the limits that
 * libsoup does not hold. With --users, only the users of a file may watch
 * (http-users.c); without it, only clients on this machine, unless --open.
 */
#include <libsoup/soup.h>
#include <gst/gst.h>
#include <json-glib/json-glib.h>
#include <url-option-parser.h>
#include <string.h>

#include "client-address.h"
#include "descriptor-limit.h"
#include "http-accept.h"
#include "http-users.h"
#include "listen-address.h"
#include "log-rate.h"
#include "mjpeg-encoder.h"
#include "quit-signal.h"
#include "server-log.h"
#include "stream-options.h"
#include "stream-profiles.h"

/* This server's limits; each refused beyond with HTTP's own answer and a
 * log line. */
#define MAX_STREAMS 16            /* --max-streams: viewers at once; each may need an encoder */
#define MAX_CONNECTIONS 256       /* --max-connections: each holds a descriptor, streams' too */
#define HEAD_TIMEOUT_SECONDS 10   /* --head-timeout: a request's head takes well under one */
#define IDLE_TIMEOUT_SECONDS 30   /* --idle-timeout: a viewer that reads nothing so long hangs */
#define MIN_FPS_N 1               /* a picture a minute is the slowest that reads as live; */
#define MIN_FPS_D 60              /* slower is a snapshot's job (/jpg) */
/* ... and what one client address may take of them, so that one address
 * cannot take every place and another is still served; each that has a
 * total is at most half of it, unless the command line gives it
 * (ADDRESS_SHARE_OF_TOTAL, fit_shares); the cost of one stream is bounded
 * by --max-pixels-per-second (MAX_PIXELS_PER_SECOND). */
#define MAX_STREAMS_PER_ADDRESS 4 /* --max-streams-per-address: a page and a few snapshots */
#define MAX_CONNECTIONS_PER_ADDRESS 32 /* --max-connections-per-address: a browser opens 6 a host */
#define MAX_ADDRESS_PIXELS_PER_SECOND (2 * MAX_PIXELS_PER_SECOND) /* two of the costliest streams */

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
stream_from_query (const gchar *query, GHashTable *stream_profiles, guint64 max_cost,
                   StreamRequest *request, GError **error)
{
  const VideoStream *video = &request->video;

  if (!stream_request_read (&mjpg_served, query, stream_profiles, request, error) ||
      !stream_request_check_cost (request, max_cost, error))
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

#define SERVER_NAME "http-server"

/* Every line of the log, as server-log.c writes it for both servers. */
static void G_GNUC_PRINTF (1, 2)
log_line (const gchar *format, ...)
{
  va_list args;

  va_start (args, format);
  server_logv (SERVER_NAME, format, args);
  va_end (args);
}

/* The lines about one address, bounded (log-rate.c). */
static LogRate *log_rate;
#define log_refusal(address, ...) log_rate_line (log_rate, "refusals", address, __VA_ARGS__)

/* What the command line sets, and what is made once at start; read-only
 * once the server listens. */
typedef struct {
  guint max_streams, max_streams_per_address;
  guint64 max_pixels_per_second, max_address_pixels_per_second;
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
  HttpAccept *accept;
  MjpegEncoders *encoders;
} Server;

/* Errors are answered with text. libsoup 3.2 has no reason phrase for 421
 * ("Unknown Error"): it is given here. */
static void
answer_text (SoupServerMessage *message, guint status, const gchar *text)
{
  g_autofree gchar *body = g_strconcat (text, "\n", NULL);

  soup_server_message_set_status (message, status,
                                  status == SOUP_STATUS_MISDIRECTED_REQUEST ? "Misdirected Request"
                                                                            : NULL);
  soup_server_message_set_response (message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, body,
                                    strlen (body));
}

/* 400 with the message, one line of text, and the same in the log with the
 * client's address and query. */
static void
refuse_request (SoupServerMessage *message, const gchar *query, const GError *error)
{
  g_autofree gchar *shown_message = escape_query_message (error->message, query);
  g_autofree gchar *shown_query = escape_text (query ? query : "");

  log_refusal (soup_server_message_get_remote_host (message), "%s: %s: %s",
               soup_server_message_get_remote_host (message), shown_query, shown_message);
  answer_text (message, SOUP_STATUS_BAD_REQUEST, shown_message);
}

/* 503 with Retry-After, and a log line, when @server has as many clients
 * as it serves, or the client's address as many as its share, or their
 * streams and the one of @request would cost more than an address may. */
static gboolean
check_room (Server *server, SoupServerMessage *message, const StreamRequest *request)
{
  const Settings *settings = server->settings;
  const gchar *address = soup_server_message_get_remote_host (message);
  g_autofree gchar *why = NULL;
  guint clients;
  guint64 cost;

  mjpeg_encoders_address_share (server->encoders, address, &clients, &cost);
  cost += stream_request_cost (request);
  if (mjpeg_encoders_clients (server->encoders) >= settings->max_streams)
    why = g_strdup_printf ("%u streams already", settings->max_streams);
  else if (clients >= settings->max_streams_per_address)
    why = g_strdup_printf ("%u streams of this address already", clients);
  else if (cost > settings->max_address_pixels_per_second)
    why = g_strdup_printf ("the streams of this address would cost %" G_GUINT64_FORMAT
                           " pixels a second, more than the %" G_GUINT64_FORMAT " of one address",
                           cost, settings->max_address_pixels_per_second);
  else
    return TRUE;
  log_refusal (address, "%s: refused: %s", address, why);
  soup_message_headers_replace (soup_server_message_get_response_headers (message),
                                "Retry-After", G_STRINGIFY (RETRY_AFTER_SECONDS));
  answer_text (message, SOUP_STATUS_SERVICE_UNAVAILABLE, "too many streams; try again later");
  return FALSE;
}

/* GET or HEAD /mjpg?QUERY, and /jpg?QUERY for one picture. */
static void
serve_pictures (Server *server, SoupServerMessage *message, gboolean snapshot)
{
  /* The query as the client sent it: the parser decodes it. */
  const gchar *raw_query = g_uri_get_query (soup_server_message_get_uri (message));
  g_autoptr (GError) error = NULL;
  g_auto (StreamRequest) request = { 0 };

  if (!stream_from_query (raw_query, server->settings->stream_profiles,
                          server->settings->max_pixels_per_second, &request, &error)) {
    refuse_request (message, raw_query, error);
    return;
  }
  /* HEAD is answered as GET would be, with the headers alone. */
  if (!check_room (server, message, &request))
    return;
  if (soup_server_message_get_method (message) == SOUP_METHOD_HEAD) {
    mjpeg_set_headers (message, snapshot);
    return;
  }
  if (!mjpeg_encoders_serve (server->encoders, message, &request, snapshot,
                             http_accept_socket (server->accept, message), &error)) {
    log_rate_line (log_rate, "encoder lines", soup_server_message_get_remote_host (message), "%s",
                   error->message);
    soup_server_message_set_status (message, SOUP_STATUS_INTERNAL_SERVER_ERROR, NULL);
  }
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

static void
count_host (const char *name, const char *value, gpointer data)
{
  if (g_ascii_strcasecmp (name, "Host") == 0)
    (*(guint *) data)++;
}

/* Whether the request's target, as libsoup made its URI, names the host of
 * @host, a request's Host: a target in origin form (/mjpg) is made from the Host header, one
 * in absolute form (http://NAME/mjpg) names a host of its own. */
static gboolean
target_names_host (SoupServerMessage *message, const gchar *host)
{
  GUri *uri = soup_server_message_get_uri (message);
  g_autofree gchar *host_uri = g_strconcat ("http://", host, NULL);
  g_autofree gchar *name = NULL;
  gint port = 0;

  /* A Host that is no host and port is refused as not served. */
  if (!g_uri_split_network (host_uri, G_URI_FLAGS_NONE, NULL, &name, &port, NULL))
    return TRUE;
  return g_ascii_strcasecmp (name, g_uri_get_host (uri) ? g_uri_get_host (uri) : "") == 0 &&
         (port < 0 ? 80 : port) == (g_uri_get_port (uri) < 0 ? 80 : g_uri_get_port (uri));
}

/* A request with more than one Host, or whose absolute-form target names
 * another host than its Host, is malformed (RFC 9112, 3.2): 400. */
static gboolean
check_host_header (SoupServerMessage *message, const gchar *host)
{
  guint hosts = 0;
  const gchar *problem = NULL;

  soup_message_headers_foreach (soup_server_message_get_request_headers (message), count_host,
                                &hosts);
  if (hosts > 1)
    problem = "more than one Host header";
  else if (host && !target_names_host (message, host))
    problem = "the request's target names another host than its Host";
  if (!problem)
    return TRUE;
  log_refusal (soup_server_message_get_remote_host (message), "%s: refused: %s",
               soup_server_message_get_remote_host (message), problem);
  answer_text (message, SOUP_STATUS_BAD_REQUEST, problem);
  return FALSE;
}

/* Whether @message's Host is one served here; HTTP/1.0 may send none. */
static gboolean
request_host_is_served (const Settings *settings, SoupServerMessage *message)
{
  const gchar *host =
      soup_message_headers_get_one (soup_server_message_get_request_headers (message), "Host");

  return host_is_served (settings, host) ||
         (soup_server_message_get_http_version (message) == SOUP_HTTP_1_0 && !host);
}

/* With --users, a request that would be answered needs credentials; one
 * for another Host gets its 421 without a challenge, so that a page of
 * another site is not offered a camera's login. */
static gboolean
needs_auth (SoupAuthDomain *domain, SoupServerMessage *message, gpointer settings)
{
  return request_host_is_served (settings, message);
}

/* A request that libsoup refused for its credentials, with 401 and a
 * challenge, before any handler: its nonce is kept (http-users.h), its
 * connection closed as every other's (see serve), and the user that it
 * names logged. */
static void
on_request_read (SoupServer *soup_server, SoupServerMessage *message, gpointer auth_domain)
{
  if (soup_server_message_get_status (message) != SOUP_STATUS_UNAUTHORIZED)
    return;
  const gboolean stale = http_users_challenged (auth_domain, message);
  g_autofree gchar *user = http_users_request_user (message);
  g_autofree gchar *refusal = users_refusal_text (user);
  soup_message_headers_replace (soup_server_message_get_response_headers (message), "Connection",
                                "close");
  log_refusal (soup_server_message_get_remote_host (message), "%s: %s%s",
               soup_server_message_get_remote_host (message), refusal,
               stale ? ": a nonce not given here, or used before" : "");
}

/* Every request: the Host is checked, the path and method chosen. Every
 * answer closes its connection: the head timeout and the head's size limit
 * (http-accept.c) hold for a connection's first request alone, looked at
 * before libsoup takes the connection. Library fault (libsoup 3.2, as in
 * Debian 12): on connections it accepts itself, it does not notice a
 * keep-alive connection that the client closes while it is idle, and
 * keeps its descriptor for ever, one for each visit of a browser or curl. */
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
  if (!check_host_header (message, host))
    return;
  if (!request_host_is_served (server->settings, message)) {
    g_autofree gchar *shown_host = escape_text (host ? host : "");
    log_refusal (soup_server_message_get_remote_host (message),
                 "%s: refused: Host %s is not served here",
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

/* The Host values that name @address and @port; for a loopback address,
 * and for every address (which takes loopback's clients too), also
 * localhost. Port 80 may go unsaid. */
static GPtrArray *
served_hosts (GInetAddress *address, guint port, gchar **names)
{
  GPtrArray *hosts = g_ptr_array_new_with_free_func (g_free);
  g_autofree gchar *literal = g_inet_address_to_string (address);
  g_autoptr (GPtrArray) shown = g_ptr_array_new_with_free_func (g_free);

  g_ptr_array_add (shown, g_inet_address_get_family (address) == G_SOCKET_FAMILY_IPV6
                              ? g_strdup_printf ("[%s]", literal)
                              : g_strdup (literal));
  if (g_inet_address_get_is_loopback (address) || g_inet_address_get_is_any (address))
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

/* What the process's descriptors bound, and what one address may take. */
typedef struct {
  gint max_streams, max_connections;
  gint max_streams_per_address, max_connections_per_address;
  gint max_pixels_per_second, max_address_pixels_per_second;
  gint max_log_lines; /* of one kind about one address a window (log-rate.h) */
} Limits;

/* Raises the process's soft limit of open files to the hard one and
 * lowers @limits's connections to what fits in it beside the encoders of
 * its streams. Sets a G_IO_ERROR_TOO_MANY_OPEN_FILES error when not one
 * connection fits. */
static gboolean
fit_in_descriptors (Limits *limits, GError **error)
{
  const guint64 files = raise_descriptor_limit ();

  if (files == G_MAXUINT64)
    return TRUE;
  gint64 room =
      (gint64) files - SERVER_DESCRIPTORS - (gint64) limits->max_streams * ENCODER_DESCRIPTORS;
  limits->max_connections = (gint) CLAMP (room, 0, limits->max_connections);
  if (limits->max_connections < 1) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES,
                 "too few descriptors for --max-streams %d", limits->max_streams);
    return FALSE;
  }
  return TRUE;
}

/* Sets each share of one address that the command line did not give to
 * its default, at most half of its total (client_address_share): once the
 * totals are fitted. The cost of one address's streams has no total
 * beside it. */
static void
fit_shares (Limits *limits)
{
  limits->max_streams_per_address = client_address_share (
      limits->max_streams_per_address, MAX_STREAMS_PER_ADDRESS, limits->max_streams);
  limits->max_connections_per_address =
      client_address_share (limits->max_connections_per_address, MAX_CONNECTIONS_PER_ADDRESS,
                            limits->max_connections);
  if (limits->max_address_pixels_per_second == ADDRESS_SHARE_NOT_GIVEN)
    limits->max_address_pixels_per_second = MAX_ADDRESS_PIXELS_PER_SECOND;
}

int
main (int argc, char *argv[])
{
  g_autofree gchar *address = NULL;
  g_autofree gchar *profiles_path = NULL;
  g_autofree gchar *users_path = NULL;
  gboolean open = FALSE;
  g_auto (GStrv) names = NULL;
  gint port = 8080, head_timeout = HEAD_TIMEOUT_SECONDS, idle_timeout = IDLE_TIMEOUT_SECONDS;
  /* The shares of one address once the totals are known (fit_shares). */
  Limits limits = { MAX_STREAMS, MAX_CONNECTIONS, ADDRESS_SHARE_NOT_GIVEN,
                    ADDRESS_SHARE_NOT_GIVEN, MAX_PIXELS_PER_SECOND,
                    ADDRESS_SHARE_NOT_GIVEN, LOG_RATE_LINES };
  const GOptionEntry entries[] = {
    { "address", 0, 0, G_OPTION_ARG_STRING, &address,
      "Address to listen on (127.0.0.1; beyond loopback with --users or --open)", "ADDRESS" },
    { "port", 0, 0, G_OPTION_ARG_INT, &port,
      "Port to listen on (8080; 0 picks a free one)", "PORT" },
    { "users", 0, 0, G_OPTION_ARG_FILENAME, &users_path,
      "Only these users may watch, by Digest: an htdigest file, NAME:REALM:HA1 a line",
      "FILE" },
    { "open", 0, 0, G_OPTION_ARG_NONE, &open,
      "Let anyone who reaches the address watch (without --users, only loopback is served)",
      NULL },
    { "profiles", 0, 0, G_OPTION_ARG_FILENAME, &profiles_path,
      "Stream profiles from the [profiles] group of a key file", "FILE" },
    { "host", 0, 0, G_OPTION_ARG_STRING_ARRAY, &names,
      "Also answer requests to this name (the address alone otherwise)", "NAME" },
    { "max-streams", 0, 0, G_OPTION_ARG_INT, &limits.max_streams,
      "Clients of /mjpg and /jpg served at once (" G_STRINGIFY (MAX_STREAMS) ")", "N" },
    { "max-connections", 0, 0, G_OPTION_ARG_INT, &limits.max_connections,
      "Connections kept open at once, streams' too (" G_STRINGIFY (MAX_CONNECTIONS)
      ", fewer when the descriptors do not suffice)", "N" },
    { "max-streams-per-address", 0, 0, G_OPTION_ARG_INT, &limits.max_streams_per_address,
      "Clients of /mjpg and /jpg from one address at once (" G_STRINGIFY (MAX_STREAMS_PER_ADDRESS)
      ", at most half of --max-streams)", "N" },
    { "max-connections-per-address", 0, 0, G_OPTION_ARG_INT, &limits.max_connections_per_address,
      "Connections kept open at once from one address (" G_STRINGIFY (MAX_CONNECTIONS_PER_ADDRESS)
      ", at most half of --max-connections)", "N" },
    { "max-pixels-per-second", 0, 0, G_OPTION_ARG_INT, &limits.max_pixels_per_second,
      "The most that one stream may cost, width x height x rate (124416000)", "N" },
    { "max-pixels-per-second-per-address", 0, 0, G_OPTION_ARG_INT,
      &limits.max_address_pixels_per_second,
      "What the streams of one address may cost together (248832000)", "N" },
    { "max-log-lines", 0, 0, G_OPTION_ARG_INT, &limits.max_log_lines,
      "Log lines of one kind about one address each " G_STRINGIFY (LOG_RATE_SECONDS) " s ("
      G_STRINGIFY (LOG_RATE_LINES) "; the others counted)", "N" },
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
      limits.max_streams < 1 || limits.max_connections < 1 || head_timeout < 1 ||
      idle_timeout < 1 || limits.max_pixels_per_second < 1 || limits.max_log_lines < 1 ||
      !client_address_share_is_given_right (limits.max_streams_per_address) ||
      !client_address_share_is_given_right (limits.max_connections_per_address) ||
      !client_address_share_is_given_right (limits.max_address_pixels_per_second)) {
    if (error)
      server_log_error (SERVER_NAME, NULL, error);
    else
      log_line ("--port is 0 to 65535, each --max- and the timeouts above 0");
    return SERVER_EXIT_USAGE;
  }
  if (!fit_in_descriptors (&limits, &error)) {
    server_log_error (SERVER_NAME, NULL, error);
    return SERVER_EXIT_FAILURE;
  }
  fit_shares (&limits);
  if (!address)
    address = g_strdup ("127.0.0.1");
  if (!check_listen_address (address, &error) ||
      !check_listen_access (address, users_path != NULL, open, &error)) {
    server_log_error (SERVER_NAME, NULL, error);
    return SERVER_EXIT_USAGE;
  }
  g_autoptr (GInetAddress) inet_address = g_inet_address_new_from_string (address);

  /* The stream profiles, read once; every request's parse shares them. */
  if (profiles_path && !(stream_profiles = load_stream_profiles (profiles_path, &error))) {
    server_log_error (SERVER_NAME, profiles_path, error);
    return SERVER_EXIT_USAGE;
  }

  /* Who may watch, read once. */
  g_autoptr (Users) users = NULL;
  if (users_path && !(users = users_load (users_path, &error))) {
    server_log_error (SERVER_NAME, users_path, error);
    return SERVER_EXIT_USAGE;
  }

  /* What /options and / send, made once. */
  g_autoptr (GBytes) options_json = served_options_json (&error);
  if (!options_json) {
    server_log_error (SERVER_NAME, NULL, error);
    return SERVER_EXIT_FAILURE;
  }
  g_autoptr (GBytes) page =
      g_resources_lookup_data ("/examples/http-page.html", G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!page) {
    server_log_error (SERVER_NAME, NULL, error);
    return SERVER_EXIT_FAILURE;
  }

  /* Listen, and say where: with --port 0 the port that the kernel picked. */
  g_autoptr (GSocket) socket = http_listen_socket_new (inet_address, (guint16) port, &error);
  g_autoptr (GSocketService) service = g_socket_service_new ();
  if (!socket ||
      !g_socket_listener_add_socket (G_SOCKET_LISTENER (service), socket, NULL, &error)) {
    server_log_error (SERVER_NAME, NULL, error);
    return SERVER_EXIT_FAILURE;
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
    .max_streams = (guint) limits.max_streams,
    .max_streams_per_address = (guint) limits.max_streams_per_address,
    .max_pixels_per_second = (guint64) limits.max_pixels_per_second,
    .max_address_pixels_per_second = (guint64) limits.max_address_pixels_per_second,
    .max_connections = (guint) limits.max_connections,
    .head_timeout = (guint) head_timeout,
    .idle_timeout = (guint) idle_timeout,
    .hosts = hosts,
    .any_address = g_inet_address_get_is_any (inet_address),
    .port = (guint) port,
    .stream_profiles = stream_profiles,
    .options_json = options_json,
    .page = page,
  };
  g_autoptr (SoupServer) soup_server = soup_server_new ("server-header", "http-server ", NULL);
  log_rate = log_rate_new (SERVER_NAME, (guint) limits.max_log_lines);
  Server server = { &settings, NULL, mjpeg_encoders_new (settings.idle_timeout, log_rate) };
  server.accept = http_accept_new (soup_server, service, settings.max_connections,
                                   settings.head_timeout, log_line);
  http_accept_share (server.accept, (guint) limits.max_connections_per_address, log_rate);
  soup_server_add_handler (soup_server, NULL, serve, &server, NULL);
  g_autoptr (SoupAuthDomain) auth_domain = NULL;
  if (users) {
    auth_domain = http_users_domain_new (users, needs_auth, (gpointer) &settings);
    soup_server_add_auth_domain (soup_server, auth_domain);
    g_signal_connect (soup_server, "request-read", G_CALLBACK (on_request_read), auth_domain);
  }
  g_socket_service_start (service);
  log_line ("serving %s", shown_uri);
  if (users) {
    g_autofree gchar *realm = escape_text (users->realm);
    log_line ("%u users may watch, by Digest in realm %s", g_hash_table_size (users->ha1s), realm);
  }

  /* Serve until SIGINT or SIGTERM. */
  g_autoptr (GMainLoop) loop = g_main_loop_new (NULL, FALSE);
  run_until_quit_signal (loop);

  /* Stop every stream, then run the pictures that were on their way, which
   * find their encoders stopped. */
  g_socket_service_stop (service);
  g_socket_listener_close (G_SOCKET_LISTENER (service));
  soup_server_disconnect (soup_server);
  mjpeg_encoders_stop (server.encoders);
  while (g_main_context_iteration (NULL, FALSE))
    ;
  mjpeg_encoders_free (server.encoders);
  http_accept_free (server.accept);
  log_rate_free (log_rate);
  /* GStreamer's streaming threads, idle in its pool, are joined: none is
   * left to end while the process exits. */
  gst_deinit ();
  return 0;
}
