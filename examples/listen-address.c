/* The servers' --address: see listen-address.h. */
#include "listen-address.h"

#include <gio/gio.h>

/* Both checks parse the text of --address with GIO and report a refusal through the GError.
   check_listen_access takes for granted that the text parses, so check_listen_address must have
   accepted it first. */
gboolean
check_listen_address (const gchar *address, GError **error)
{
  /* Only numeric addresses parse, as no name is looked up: "localhost" gives NULL and is refused. */
  g_autoptr (GInetAddress) inet_address = g_inet_address_new_from_string (address);

  if (inet_address)
    return TRUE;
  g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--address %s is not an IP address",
               address);
  return FALSE;
}

gboolean
check_listen_access (const gchar *address, gboolean users, gboolean open, GError **error)
{
  g_autoptr (GInetAddress) inet_address = g_inet_address_new_from_string (address);

  if (users && open) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                 "--users and --open exclude each other: --users says who may watch, --open lets"
                 " anyone");
    return FALSE;
  }
  if (users || open || g_inet_address_get_is_loopback (inet_address))
    return TRUE;
  g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
               "--address %s reaches beyond this machine: give --users FILE to say who may watch,"
               " or --open to let anyone who reaches it watch", address);
  return FALSE;
}
