/* The group of a client address: see client-address.h. */
#include "client-address.h"

#include <gio/gio.h>
#include <string.h>

#define IPV6_BYTES 16
#define IPV6_HOST_BYTES 8 /* of a /64 */

gchar *
client_address_group (const gchar *ip)
{
  static const guint8 mapped_prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
  g_autoptr (GInetAddress) address = g_inet_address_new_from_string (ip);

  /* Text that does not parse gives NULL here and is copied unchanged like IPv4, so the caller gets
     a new string to free on every path. */
  if (!address || g_inet_address_get_family (address) != G_SOCKET_FAMILY_IPV6)
    return g_strdup (ip);
  const guint8 *bytes = g_inet_address_to_bytes (address);
  if (memcmp (bytes, mapped_prefix, sizeof mapped_prefix) == 0) {
    g_autoptr (GInetAddress) ipv4 = g_inet_address_new_from_bytes (bytes + 12, G_SOCKET_FAMILY_IPV4);
    return g_inet_address_to_string (ipv4);
  }
  if (g_inet_address_get_is_loopback (address) || g_inet_address_get_is_link_local (address))
    return g_inet_address_to_string (address);
  guint8 prefix[IPV6_BYTES];
  /* The upper 8 bytes are kept and the rest zeroed, so 2001:db8:1:2:3:4:5:6 and 2001:db8:1:2::9
     both give "2001:db8:1:2::/64". */
  memcpy (prefix, bytes, IPV6_BYTES - IPV6_HOST_BYTES);
  memset (prefix + IPV6_BYTES - IPV6_HOST_BYTES, 0, IPV6_HOST_BYTES);
  g_autoptr (GInetAddress) network = g_inet_address_new_from_bytes (prefix, G_SOCKET_FAMILY_IPV6);
  g_autofree gchar *shown = g_inet_address_to_string (network);
  return g_strconcat (shown, "/64", NULL);
}

gint
client_address_share (gint given, gint fallback, gint total)
{
  /* A given share is not capped by the total. */
  if (given != ADDRESS_SHARE_NOT_GIVEN)
    return given;
  /* With a fallback of 8, a total of 10 gives 5, and a total of 1 gives 1, as MAX lifts the halved
     0. */
  return MIN (fallback, MAX (1, total / ADDRESS_SHARE_OF_TOTAL));
}

gboolean
client_address_share_is_given_right (gint share)
{
  return share == ADDRESS_SHARE_NOT_GIVEN || share > 0;
}
