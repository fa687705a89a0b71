/* The example servers' --address. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* Sets a G_OPTION_ERROR_BAD_VALUE error "--address ADDRESS is not an IP
 * address", with @address as it was given, unless @address is an IPv4 or
 * IPv6 address. */
gboolean check_listen_address (const gchar *address, GError **error);

/* Whether a server may listen on @address (an IP address) with @users (a
 * --users file was given: each client must name a user of it) or @open
 * (--open: any client may watch). Without either, only a loopback address
 * is served, so that a server started as it comes shows its pictures to no
 * one but this machine; beyond it, this sets a G_OPTION_ERROR_BAD_VALUE
 * error that says how to allow it. @users and @open together are refused
 * too: the one would undo the other. */
gboolean check_listen_access (const gchar *address, gboolean users, gboolean open,
                              GError **error);

G_END_DECLS
