/* The example servers' --users: who may watch, a file in the form that
 * Apache's htdigest writes, one line a user:
 *   NAME:REALM:HA1
 * HA1 being md5 ("NAME:REALM:PASSWORD") in 32 lowercase hexadecimal
 * digits, the secret of HTTP's and RTSP's Digest authentication, so that
 * the file holds no password. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* What a users file gives both servers: one realm, which each server
 * names in its challenge, and each user's HA1. */
typedef struct {
  gchar *realm;
  GHashTable *ha1s; /* each user's name to its HA1 */
} Users;

/* The users of the file @path. The file is refused whole, with a
 * G_IO_ERROR_INVALID_DATA error that names the line, when a line other
 * than an empty one is not NAME:REALM:HA1 with a name and a realm of
 * their own (no quote, backslash or control byte: both are written in
 * quotes in the protocols' headers) and an HA1 of 32 lowercase
 * hexadecimal digits, when a name comes twice, when two lines name
 * different realms (a realm is part of each HA1, and a server answers in
 * one), or when there is no user at all; with the error of
 * g_file_get_contents() when it cannot be read. Free with users_free. */
Users *users_load (const gchar *path, GError **error);

/* The HA1 of the user @name, or NULL when there is no such user. */
const gchar *users_ha1 (const Users *users, const gchar *name);

void users_free (Users *users);
G_DEFINE_AUTOPTR_CLEANUP_FUNC (Users, users_free)

/* What a server's log says of a request refused for its credentials:
 * "credentials of user NAME refused", @user escaped as a client's text is,
 * or "no credentials" when @user is NULL. Never a part of the credentials
 * but the name. Free with g_free. */
gchar *users_refusal_text (const gchar *user);

G_END_DECLS
