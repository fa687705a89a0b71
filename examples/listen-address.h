/* The example servers' --address. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* Sets a G_OPTION_ERROR_BAD_VALUE error "--address ADDRESS is not an IP
 * address", with @address as it was given, unless @address is an IPv4 or
 * IPv6 address. */
gboolean check_listen_address (const gchar *address, GError **error);

G_END_DECLS
