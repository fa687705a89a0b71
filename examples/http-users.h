/* The example HTTP server's --users: Digest authentication of every
 * request, by libsoup's own SoupAuthDomainDigest, against a users file
 * (users-file.h). libsoup answers a request without good credentials with
 * 401 and a challenge itself, before any handler runs.
 *
 * libsoup 3.2 takes any nonce, and any count of it, that a client sends,
 * so that one recorded request could be sent again for as long as the
 * server runs: the domain here takes only a nonce that one of its
 * challenges gave, each count of it once, and only credentials whose
 * response is right use a count, so that a client without a password
 * makes the server keep none. */
#pragma once

#include <libsoup/soup.h>

#include "users-file.h"

G_BEGIN_DECLS

/* The most nonces kept: each client that is asked for credentials takes
 * one, which a browser then uses for every request; the oldest is
 * forgotten beyond, and its client asked again. */
#define MAX_NONCES 1024
/* The most requests on one nonce: each count that credentials with the
 * right response used is kept; beyond, its client is asked again. */
#define MAX_NONCE_USES 10000

/* A Digest domain in the realm of @users, over every path, that accepts
 * their HA1s; @users must outlive it. @needs_auth says which requests it
 * covers (those that the server would answer); libsoup's filter. */
SoupAuthDomain *http_users_domain_new (const Users *users, SoupAuthDomainFilter needs_auth,
                                       gpointer needs_auth_data);

/* To be called for each answer of 401 that @domain's challenge made, as
 * the request has been read: keeps the nonce that it gives, and marks the
 * challenge stale (RFC 7616: ask again without asking the user) when the
 * request's nonce was one that the domain did not take, which it returns. */
gboolean http_users_challenged (SoupAuthDomain *domain, SoupServerMessage *message);

/* The user that @message's Digest credentials name, or NULL when it has
 * none (or only Basic ones, whose name is not read apart from the
 * password). Free with g_free. */
gchar *http_users_request_user (SoupServerMessage *message);

G_END_DECLS
