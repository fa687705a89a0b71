/* The example HTTP server's --users: Digest authentication of every
 * request, by libsoup's own SoupAuthDomainDigest, against a users file
 * (users-file.h). libsoup answers a request without good credentials with
 * 401 and a challenge itself, before any handler runs. */
#pragma once

#include <libsoup/soup.h>

#include "users-file.h"

G_BEGIN_DECLS

/* A Digest domain in the realm of @users, over every path, that accepts
 * their HA1s; @users must outlive it. @needs_auth says which requests it
 * covers (those that the server would answer); libsoup's filter. */
SoupAuthDomain *http_users_domain_new (const Users *users, SoupAuthDomainFilter needs_auth,
                                       gpointer needs_auth_data);

/* The user that @message's Digest credentials name, or NULL when it has
 * none (or only Basic ones, whose name is not read apart from the
 * password). Free with g_free. */
gchar *http_users_request_user (SoupServerMessage *message);

G_END_DECLS
