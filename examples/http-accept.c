/* The HTTP server's accepting of connections: see http-accept.h. */
#include "http-accept.h"

#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "client-address.h"

#define LISTEN_BACKLOG 256        /* a burst of viewers connecting at once fits */
#define MAX_HEAD_BYTES 16384      /* a request's line and headers; a browser's take under 8 KiB */
#define HEAD_LOOK_INTERVAL_MS 50  /* how often a head that came in part is looked at again */

struct _HttpAccept {
  SoupServer *soup_server;
  guint max_connections;
  guint head_timeout; /* seconds */
  ServerLogFunc *log;
  GHashTable *sockets; /* "ADDRESS:PORT" of a client -> its connection's GSocket */
  guint arriving;      /* connections whose head is on its way */
  guint max_per_address;
  GHashTable *per_address; /* address group (client-address.h) -> its connections open (GUINT_TO_POINTER) */
  LogRate *log_rate;   /* of the lines about each address; NULL: every line */
};

/* A line of @kind about @address (log-rate.h). */
static void G_GNUC_PRINTF (4, 5)
log_about (HttpAccept *accept, const gchar *kind, const gchar *address, const gchar *format, ...)
{
  g_autofree gchar *text = NULL;
  va_list args;

  va_start (args, format);
  text = g_strdup_vprintf (format, args);
  va_end (args);
  if (!accept->log_rate || log_rate_admit (accept->log_rate, kind, address))
    accept->log ("%s", text);
}

/* A refusal's line about @address, "ADDRESS: refused: WHY". */
static void G_GNUC_PRINTF (3, 4)
log_refusal (HttpAccept *accept, const gchar *address, const gchar *format, ...)
{
  g_autofree gchar *why = NULL;
  va_list args;

  va_start (args, format);
  why = g_strdup_vprintf (format, args);
  va_end (args);
  log_about (accept, "refusals", address, "%s: refused: %s", address, why);
}

/* Every request, once its head has come and before its body is read: no
 * path of the server takes a body. Library fault (libsoup 3.2, as in
 * Debian 12): it would read a body of any length into memory before the
 * request is served, whatever an early handler answers. The connection is
 * taken from libsoup, answered 413 and closed; libsoup has written
 * nothing on it, since every answer closes its connection. */
static void
refuse_body (SoupServer *soup_server, SoupServerMessage *message, const char *path,
             GHashTable *query, gpointer data)
{
  HttpAccept *accept = data;
  static const gchar answer[] = "HTTP/1.1 413 Content Too Large\r\nConnection: close\r\n"
                                "Content-Length: 0\r\n\r\n";
  SoupMessageHeaders *headers = soup_server_message_get_request_headers (message);
  SoupEncoding encoding = soup_message_headers_get_encoding (headers);

  if (encoding == SOUP_ENCODING_NONE ||
      (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
       soup_message_headers_get_content_length (headers) == 0))
    return;
  log_refusal (accept, soup_server_message_get_remote_host (message), "a request body");
  g_autoptr (GIOStream) connection = soup_server_message_steal_connection (message);
  g_output_stream_write_all (g_io_stream_get_output_stream (connection), answer,
                             sizeof answer - 1, NULL, NULL, NULL);
  g_io_stream_close (connection, NULL, NULL);
}

/* A connection whose first request head is still on its way, before
 * libsoup reads it. Library fault (libsoup 3.2, as in Debian 12): it
 * would wait for a head without end, and close one over 64 KiB without an
 * answer. The bytes are looked at, not read, and the connection goes to
 * libsoup once the head has ended. */
typedef struct {
  HttpAccept *accept;
  GSocketConnection *connection;
  gchar *peer;        /* its address, for the log */
  GSource *watch;     /* readable at first; then a timer, see on_arriving_readable */
  GSource *timeout;
  gint waiting;       /* bytes waiting at the last look */
} Arriving;

static void
arriving_free (Arriving *arriving)
{
  arriving->accept->arriving--;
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

  log_refusal (arriving->accept, arriving->peer, "%s", why);
  g_socket_send (socket, answer, strlen (answer), NULL, NULL);
  g_io_stream_close (G_IO_STREAM (arriving->connection), NULL, NULL);
  arriving_free (arriving);
}

static gboolean
on_arriving_timeout (gpointer data)
{
  Arriving *arriving = data;
  g_autofree gchar *why =
      g_strdup_printf ("no request head in %u s", arriving->accept->head_timeout);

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
  g_hash_table_unref (remembered->sockets);
  g_free (remembered->peer);
  g_free (remembered);
}

static void
remember_socket (HttpAccept *accept, GSocketConnection *connection, GSocketAddress *remote)
{
  Remembered *remembered = g_new (Remembered, 1);

  remembered->sockets = g_hash_table_ref (accept->sockets);
  remembered->peer = g_socket_connectable_to_string (G_SOCKET_CONNECTABLE (remote));
  remembered->socket = g_socket_connection_get_socket (connection);
  g_hash_table_replace (accept->sockets, g_strdup (remembered->peer),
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
  /* A head ends at an empty line; its lines may end in a bare LF, as
   * RFC 9112 (2.2) lets a server read them and libsoup does. */
  if (g_strstr_len (head, got, "\n\r\n") || g_strstr_len (head, got, "\n\n")) {
    g_autoptr (GError) error = NULL;
    g_autoptr (GSocketAddress) local = g_socket_get_local_address (socket, NULL);
    g_autoptr (GSocketAddress) remote = g_socket_get_remote_address (socket, NULL);
    remember_socket (arriving->accept, arriving->connection, remote);
    if (!soup_server_accept_iostream (arriving->accept->soup_server,
                                      G_IO_STREAM (arriving->connection), local, remote, &error))
      log_about (arriving->accept, "closed connections", arriving->peer, "%s: %s", arriving->peer,
                 error->message);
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

/* A connection of the address group @group counted open until it is
 * finalized. */
typedef struct {
  GHashTable *per_address; /* the accept's, which may have gone first */
  gchar *group;
} Counted;

static void
uncount_connection (gpointer data, GObject *connection)
{
  Counted *counted = data;
  GHashTable *per_address = counted->per_address;
  const guint open = GPOINTER_TO_UINT (g_hash_table_lookup (per_address, counted->group)) - 1;

  if (open == 0)
    g_hash_table_remove (per_address, counted->group);
  else
    g_hash_table_insert (per_address, g_strdup (counted->group), GUINT_TO_POINTER (open));
  g_hash_table_unref (per_address);
  g_free (counted->group);
  g_free (counted);
}

/* 503 with Retry-After, a log line and the connection closed, when
 * @accept has as many connections open as it keeps, those whose head is
 * on its way and those that libsoup serves, or @peer's address group
 * (client-address.h) as many as its share; otherwise the connection is
 * counted in its group's. */
static gboolean
check_connection_room (HttpAccept *accept, GSocketConnection *connection, const gchar *peer)
{
  static const gchar answer[] = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
                                "Retry-After: " G_STRINGIFY (RETRY_AFTER_SECONDS) "\r\n"
                                "Content-Length: 0\r\n\r\n";
  GSocket *socket = g_socket_connection_get_socket (connection);
  g_autofree gchar *group = client_address_group (peer);
  const guint of_address = GPOINTER_TO_UINT (g_hash_table_lookup (accept->per_address, group));

  if (accept->arriving + g_hash_table_size (accept->sockets) < accept->max_connections &&
      (accept->max_per_address == 0 || of_address < accept->max_per_address)) {
    Counted *counted = g_new (Counted, 1);
    counted->per_address = g_hash_table_ref (accept->per_address);
    counted->group = g_strdup (group);
    g_hash_table_insert (accept->per_address, g_steal_pointer (&group),
                         GUINT_TO_POINTER (of_address + 1));
    g_object_weak_ref (G_OBJECT (connection), uncount_connection, counted);
    return TRUE;
  }
  if (accept->arriving + g_hash_table_size (accept->sockets) >= accept->max_connections)
    log_refusal (accept, peer, "%u connections already", accept->max_connections);
  else
    log_refusal (accept, peer, "%u connections of this address already", of_address);
  g_socket_send (socket, answer, sizeof answer - 1, NULL, NULL);
  g_socket_close (socket, NULL);
  return FALSE;
}

/* A new connection: its head has until the head timeout. */
static gboolean
on_incoming (GSocketService *service, GSocketConnection *connection, GObject *source_object,
             gpointer data)
{
  HttpAccept *accept = data;
  GSocket *socket = g_socket_connection_get_socket (connection);
  g_autoptr (GSocketAddress) remote = g_socket_get_remote_address (socket, NULL);
  g_autofree gchar *peer = remote ? g_inet_address_to_string (g_inet_socket_address_get_address (
                                        G_INET_SOCKET_ADDRESS (remote)))
                                  : g_strdup ("?");

  if (!check_connection_room (accept, connection, peer))
    return TRUE;
  Arriving *arriving = g_new0 (Arriving, 1);
  accept->arriving++;
  arriving->accept = accept;
  arriving->connection = g_object_ref (connection);
  arriving->peer = g_steal_pointer (&peer);
  arriving->watch = g_socket_create_source (socket, G_IO_IN | G_IO_HUP | G_IO_ERR, NULL);
  g_source_set_callback (arriving->watch, G_SOURCE_FUNC (on_arriving_readable), arriving, NULL);
  g_source_attach (arriving->watch, NULL);
  arriving->timeout = g_timeout_source_new_seconds (accept->head_timeout);
  g_source_set_callback (arriving->timeout, on_arriving_timeout, arriving, NULL);
  g_source_attach (arriving->timeout, NULL);
  return TRUE;
}

/* The listening socket, with a backlog that a burst of connections fits
 * in: libsoup 3.2's own (as in Debian 12) has 10. */
GSocket *
http_listen_socket_new (GInetAddress *address, guint16 port, GError **error)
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

HttpAccept *
http_accept_new (SoupServer *soup_server, GSocketService *service, guint max_connections,
                 guint head_timeout, ServerLogFunc *log)
{
  HttpAccept *accept = g_new0 (HttpAccept, 1);

  accept->soup_server = g_object_ref (soup_server);
  accept->max_connections = max_connections;
  accept->head_timeout = head_timeout;
  accept->log = log;
  accept->sockets = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_object_unref);
  accept->per_address = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, NULL);
  soup_server_add_early_handler (soup_server, NULL, refuse_body, accept, NULL);
  g_signal_connect (service, "incoming", G_CALLBACK (on_incoming), accept);
  return accept;
}

/* Once the service has stopped and libsoup has let its connections go. */
void
http_accept_free (HttpAccept *accept)
{
  g_object_unref (accept->soup_server);
  g_hash_table_unref (accept->sockets);
  g_hash_table_unref (accept->per_address);
  g_free (accept);
}

/* Library fault (libsoup 3.2, as in Debian 12): it does not give the
 * socket of a connection handed to it, which the server needs to notice a
 * client that leaves (the table is kept by remember_socket). */
GSocket *
http_accept_socket (HttpAccept *accept, SoupServerMessage *message)
{
  g_autofree gchar *peer = g_socket_connectable_to_string (
      G_SOCKET_CONNECTABLE (soup_server_message_get_remote_address (message)));

  return g_hash_table_lookup (accept->sockets, peer);
}

void
http_accept_share (HttpAccept *accept, guint max_per_address, LogRate *log_rate)
{
  accept->max_per_address = max_per_address;
  accept->log_rate = log_rate;
}
