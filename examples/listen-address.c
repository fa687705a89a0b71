/* The servers' --address: see listen-address.h. */
#include "listen-address.h"

#include <gio/gio.h>

gboolean
check_listen_address (const gchar *address, GError **error)
{
  g_autoptr (GInetAddress) inet_address = g_inet_address_new_from_string (address);

  if (inet_address)
    return TRUE;
  g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--address %s is not an IP address",
               address);
  return FALSE;
}
