/* The HTTP server's --users: see http-users.h. */
#include "http-users.h"

#include <string.h>

/* What the domain keeps beside libsoup's own, on the main thread. */
typedef struct {
  const Users *users;
  GHashTable *nonces; /* each nonce given to the set of its counts used */
  GQueue order;       /* the nonces, the oldest first */
} Nonces;

static void
nonces_free (Nonces *nonces)
{
  g_hash_table_unref (nonces->nonces);
  g_queue_clear_full (&nonces->order, g_free);
  g_free (nonces);
}

/* The parameters of @message's Digest credentials, or NULL. */
static GHashTable *
digest_params (SoupServerMessage *message)
{
  const gchar *header = soup_message_headers_get_one (
      soup_server_message_get_request_headers (message), "Authorization");

  if (!header || g_ascii_strncasecmp (header, "Digest ", strlen ("Digest ")) != 0)
    return NULL;
  return soup_header_parse_param_list (header + strlen ("Digest "));
}

/* The counts used of @params' nonce, and the count, when the nonce is one
 * that was given and the count one of it not used yet; NULL otherwise. */
static GHashTable *
unused_count (Nonces *nonces, GHashTable *params, guint64 *number)
{
  const gchar *nonce = g_hash_table_lookup (params, "nonce");
  const gchar *count = g_hash_table_lookup (params, "nc");
  GHashTable *used = nonce ? g_hash_table_lookup (nonces->nonces, nonce) : NULL;

  /* libsoup reads a count as an int, and refuses one below 1. */
  if (!used || !count || !g_ascii_string_to_unsigned (count, 16, 1, G_MAXINT32, number, NULL) ||
      g_hash_table_contains (used, GSIZE_TO_POINTER (*number)) ||
      g_hash_table_size (used) >= MAX_NONCE_USES)
    return NULL;
  return used;
}

static gchar *
md5_of (const gchar *text)
{
  return g_compute_checksum_for_string (G_CHECKSUM_MD5, text, -1);
}

/* Whether @params' response is the one that @ha1 gives for @message, as
 * libsoup's check computes it (RFC 2617, MD5 with qop auth, the count as 8
 * hexadecimal digits): libsoup checks it after asking for the HA1, and says
 * nothing of the outcome to the domain. */
static gboolean
response_is_right (SoupServerMessage *message, GHashTable *params, const gchar *ha1,
                   guint64 number)
{
  const gchar *uri = g_hash_table_lookup (params, "uri");
  const gchar *cnonce = g_hash_table_lookup (params, "cnonce");
  const gchar *qop = g_hash_table_lookup (params, "qop");
  const gchar *response = g_hash_table_lookup (params, "response");

  if (!uri || !cnonce || !response || g_strcmp0 (qop, "auth") != 0)
    return FALSE;
  g_autofree gchar *a2 = g_strconcat (soup_server_message_get_method (message), ":", uri, NULL);
  g_autofree gchar *ha2 = md5_of (a2);
  g_autofree gchar *kd = g_strdup_printf ("%s:%s:%08" G_GINT64_MODIFIER "x:%s:auth:%s", ha1,
                                          (const gchar *) g_hash_table_lookup (params, "nonce"),
                                          number, cnonce, ha2);
  g_autofree gchar *right = md5_of (kd);
  return g_str_equal (response, right);
}

/* libsoup asks for the HA1 of the user that a request names, and checks
 * the credentials with it; NULL refuses them. A request on a nonce that
 * was not given, or on a count of it used before, is refused as stale;
 * a count is used only by a request whose response is right, so that a
 * client without a password makes the server keep no count. */
static gchar *
user_ha1 (SoupAuthDomain *domain, SoupServerMessage *message, const char *user, gpointer data)
{
  Nonces *nonces = data;
  GHashTable *params = digest_params (message);
  const gchar *ha1 = users_ha1 (nonces->users, user);
  guint64 number = 0;
  GHashTable *used = params ? unused_count (nonces, params, &number) : NULL;

  if (!used)
    g_object_set_data (G_OBJECT (message), "stale-nonce", GINT_TO_POINTER (TRUE));
  else if (ha1 && response_is_right (message, params, ha1, number))
    g_hash_table_add (used, GSIZE_TO_POINTER (number));
  if (params)
    soup_header_free_param_list (params);
  return used ? g_strdup (ha1) : NULL;
}

SoupAuthDomain *
http_users_domain_new (const Users *users, SoupAuthDomainFilter needs_auth,
                       gpointer needs_auth_data)
{
  SoupAuthDomain *domain = soup_auth_domain_digest_new ("realm", users->realm, NULL);
  Nonces *nonces = g_new0 (Nonces, 1);

  nonces->users = users;
  nonces->nonces = g_hash_table_new_full (g_str_hash, g_str_equal, NULL,
                                          (GDestroyNotify) g_hash_table_unref);
  g_queue_init (&nonces->order);
  g_object_set_data_full (G_OBJECT (domain), "nonces", nonces, (GDestroyNotify) nonces_free);
  soup_auth_domain_add_path (domain, "/");
  soup_auth_domain_set_filter (domain, needs_auth, needs_auth_data, NULL);
  soup_auth_domain_digest_set_auth_callback (domain, user_ha1, nonces, NULL);
  return domain;
}

gboolean
http_users_challenged (SoupAuthDomain *domain, SoupServerMessage *message)
{
  Nonces *nonces = g_object_get_data (G_OBJECT (domain), "nonces");
  SoupMessageHeaders *headers = soup_server_message_get_response_headers (message);
  const gchar *challenge = soup_message_headers_get_one (headers, "WWW-Authenticate");
  GHashTable *params;
  const gchar *nonce;

  if (!challenge || g_ascii_strncasecmp (challenge, "Digest ", strlen ("Digest ")) != 0)
    return FALSE;
  params = soup_header_parse_param_list (challenge + strlen ("Digest "));
  nonce = g_hash_table_lookup (params, "nonce");
  if (nonce && !g_hash_table_contains (nonces->nonces, nonce)) {
    gchar *kept = g_strdup (nonce);

    if (g_queue_get_length (&nonces->order) >= MAX_NONCES) {
      gchar *oldest = g_queue_pop_head (&nonces->order);
      g_hash_table_remove (nonces->nonces, oldest);
      g_free (oldest);
    }
    g_queue_push_tail (&nonces->order, kept);
    g_hash_table_insert (nonces->nonces, kept, g_hash_table_new (NULL, NULL));
  }
  soup_header_free_param_list (params);
  if (!g_object_get_data (G_OBJECT (message), "stale-nonce"))
    return FALSE;
  g_autofree gchar *stale = g_strconcat (challenge, ", stale=true", NULL);
  soup_message_headers_replace (headers, "WWW-Authenticate", stale);
  return TRUE;
}

gchar *
http_users_request_user (SoupServerMessage *message)
{
  GHashTable *params = digest_params (message);
  gchar *user = params ? g_strdup (g_hash_table_lookup (params, "username")) : NULL;

  if (params)
    soup_header_free_param_list (params);
  return user;
}
