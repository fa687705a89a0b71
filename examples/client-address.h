/* The client address that the full servers' shares and log bounds count
 * by: one for each machine, as far as an address can say it. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The group that the client address @ip (as GInetAddress writes it)
 * counts in. An IPv4 address is its own group, also when it is written
 * mapped into IPv6 ("::ffff:192.0.2.7" is "192.0.2.7"; GLib gives the
 * IPv4 clients of an IPv6 socket as IPv4 already). A global IPv6
 * address counts with its whole /64 ("2001:db8:1:2::/64"): one host is
 * given a /64 and may take any address of it, so a share of one address
 * would be a share as large as the host wished. Loopback and link-local
 * addresses, whose /64 every machine of the link has, are their own
 * groups, and so is a text that is not an address. */
gchar *client_address_group (const gchar *ip);

/* A share of one address that the command line did not give: the
 * server's default, shrunk with its total (client_address_share). */
#define ADDRESS_SHARE_NOT_GIVEN (-1)
/* The most of a total that a share left at its default takes: half, at
 * least 1, so that another address still finds room when the total is
 * small (given so, or lowered to fit in the process's descriptors). */
#define ADDRESS_SHARE_OF_TOTAL 2

/* The share of one address of a @total: @given when the command line gave
 * it, else @fallback, at most the total's ADDRESS_SHARE_OF_TOTAL. */
gint client_address_share (gint given, gint fallback, gint total);

/* Whether a share of one address from the command line is left to its
 * default or given above 0. */
gboolean client_address_share_is_given_right (gint share);

G_END_DECLS
