/* The example HTTP server's accepting of connections, around what
 * libsoup 3.2 (as in Debian 12) does not limit: a connection goes to
 * libsoup once the head of its first request has come, within a time and
 * a size; no more connections are kept than a limit; a request with a
 * body is refused before libsoup reads the body; and the socket of each
 * connection is kept, which libsoup does not give. */
#pragma once

#include <libsoup/soup.h>

#include "log-rate.h"
#include "server-log.h"

G_BEGIN_DECLS

#define RETRY_AFTER_SECONDS 5     /* a slot frees when a viewer leaves; a fair wait */

typedef struct _HttpAccept HttpAccept;

/* Takes the connections that @service accepts, at most @max_connections
 * at once, those whose head is on its way and those that @soup_server
 * serves, and hands each to @soup_server once its head has come within
 * @head_timeout seconds; refuses every request of @soup_server that has a
 * body. Each refusal is a line of @log. Main thread. */
HttpAccept *http_accept_new (SoupServer *soup_server, GSocketService *service,
                             guint max_connections, guint head_timeout, ServerLogFunc *log);
void http_accept_free (HttpAccept *accept);

/* At most @max_per_address connections of one client address at once
 * (0: as many as the total allows), beyond which a connection gets 503 as
 * one beyond the total does; the lines about each address, its refusals
 * and its connections closed, are bounded by @log_rate (may be NULL: none
 * is). */
void http_accept_share (HttpAccept *accept, guint max_per_address, LogRate *log_rate);

/* The socket of the connection that @message came on, or NULL. */
GSocket *http_accept_socket (HttpAccept *accept, SoupServerMessage *message);

/* A socket that listens on @address and @port, with a backlog that a burst
 * of connections fits in. */
GSocket *http_listen_socket_new (GInetAddress *address, guint16 port, GError **error);

G_END_DECLS
