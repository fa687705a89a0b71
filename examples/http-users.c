/* The HTTP server's --users: see http-users.h. */
#include "http-users.h"

#include <string.h>

/* libsoup asks for the HA1 of the user that a request names, and checks
 * the credentials with it; NULL refuses them. */
static gchar *
user_ha1 (SoupAuthDomain *domain, SoupServerMessage *message, const char *user, gpointer data)
{
  return g_strdup (users_ha1 (data, user));
}

SoupAuthDomain *
http_users_domain_new (const Users *users, SoupAuthDomainFilter needs_auth,
                       gpointer needs_auth_data)
{
  SoupAuthDomain *domain = soup_auth_domain_digest_new ("realm", users->realm, NULL);

  soup_auth_domain_add_path (domain, "/");
  soup_auth_domain_set_filter (domain, needs_auth, needs_auth_data, NULL);
  soup_auth_domain_digest_set_auth_callback (domain, user_ha1, (gpointer) users, NULL);
  return domain;
}

gchar *
http_users_request_user (SoupServerMessage *message)
{
  const gchar *header = soup_message_headers_get_one (
      soup_server_message_get_request_headers (message), "Authorization");
  GHashTable *params;
  gchar *user;

  if (!header || g_ascii_strncasecmp (header, "Digest ", strlen ("Digest ")) != 0)
    return NULL;
  params = soup_header_parse_param_list (header + strlen ("Digest "));
  user = g_strdup (g_hash_table_lookup (params, "username"));
  soup_header_free_param_list (params);
  return user;
}
