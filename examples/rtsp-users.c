/* The RTSP server's --users: see rtsp-users.h. */
#include "rtsp-users.h"

#include <string.h>

/* The role that every user of the file has: each may watch. */
#define VIEWER_ROLE "viewer"

/* Where a client, and a session that an authenticated SETUP made, keep
 * the user that the authentication accepted. */
#define AUTHENTICATED_USER "authenticated-user"

/* Where a client keeps the nonces that challenges on its connection gave,
 * the newest last, at most MAX_CONNECTION_NONCES. */
#define GIVEN_NONCES "given-nonces"

static void
given_nonces_free (GQueue *given)
{
  g_queue_free_full (given, g_free);
}

/* The nonce of each of @message's Digest credentials or challenges, those
 * of its @field headers, to @found with @data. */
static void
each_digest_nonce (GstRTSPMessage *message, GstRTSPHeaderField field,
                   gboolean (*found) (const gchar *nonce, gpointer data), gpointer data)
{
  GstRTSPAuthCredential **credentials = gst_rtsp_message_parse_auth_credentials (message, field);
  gboolean more = TRUE;

  for (GstRTSPAuthCredential **c = credentials; c && *c && more; c++) {
    if ((*c)->scheme != GST_RTSP_AUTH_DIGEST)
      continue;
    for (GstRTSPAuthParam **param = (*c)->params; param && *param && more; param++)
      if (g_ascii_strcasecmp ((*param)->name, "nonce") == 0 && (*param)->value)
        more = found ((*param)->value, data);
  }
  if (credentials)
    gst_rtsp_auth_credentials_free (credentials);
}

static gboolean
keep_nonce (const gchar *nonce, gpointer data)
{
  GQueue *given = data;

  g_queue_push_tail (given, g_strdup (nonce));
  if (g_queue_get_length (given) > MAX_CONNECTION_NONCES)
    g_free (g_queue_pop_head (given));
  return TRUE;
}

/* The nonces of @ctx's challenges kept on its client, for the requests of
 * its connection alone. */
static void
challenged (GstRTSPAuth *auth, GstRTSPContext *ctx)
{
  GQueue *given;

  if (!ctx->client || !ctx->response)
    return;
  given = g_object_get_data (G_OBJECT (ctx->client), GIVEN_NONCES);
  if (!given) {
    given = g_queue_new ();
    g_object_set_data_full (G_OBJECT (ctx->client), GIVEN_NONCES, given,
                            (GDestroyNotify) given_nonces_free);
  }
  each_digest_nonce (ctx->response, GST_RTSP_HDR_WWW_AUTHENTICATE, keep_nonce, given);
}

typedef struct {
  GQueue *given;
  gboolean all_given;
} NonceCheck;

static gboolean
check_nonce (const gchar *nonce, gpointer data)
{
  NonceCheck *check = data;

  check->all_given =
      check->given && g_queue_find_custom (check->given, nonce, (GCompareFunc) strcmp);
  return check->all_given;
}

/* Whether each nonce of @request's Digest credentials is one that a
 * challenge on @client's connection gave. */
static gboolean
nonces_given_here (GstRTSPClient *client, GstRTSPMessage *request)
{
  NonceCheck check = { g_object_get_data (G_OBJECT (client), GIVEN_NONCES), TRUE };

  each_digest_nonce (request, GST_RTSP_HDR_AUTHORIZATION, check_nonce, &check);
  return check.all_given;
}

/* The user that @request's first Digest credentials name, or NULL, and
 * whether others name another. */
static gchar *
digest_user (GstRTSPMessage *request, gboolean *several)
{
  GstRTSPAuthCredential **credentials =
      gst_rtsp_message_parse_auth_credentials (request, GST_RTSP_HDR_AUTHORIZATION);
  gchar *user = NULL;

  *several = FALSE;
  for (GstRTSPAuthCredential **c = credentials; c && *c && !*several; c++) {
    if ((*c)->scheme != GST_RTSP_AUTH_DIGEST)
      continue;
    for (GstRTSPAuthParam **param = (*c)->params; param && *param; param++) {
      if (g_ascii_strcasecmp ((*param)->name, "username") != 0 || !(*param)->value)
        continue;
      if (user && strcmp (user, (*param)->value) != 0)
        *several = TRUE;
      else if (!user)
        user = g_strdup ((*param)->value);
      break;
    }
  }
  if (credentials)
    gst_rtsp_auth_credentials_free (credentials);
  return user;
}

/* The library's Digest check (@library), and the user that it accepted
 * kept on the client until the answer (rtsp_users_answered). It accepts
 * the first of a request's credentials that match, which need not be the
 * first that names a user: a request whose credentials name more than one
 * user is read as one without credentials, so that the user logged is the
 * one accepted.
 *
 * Library fault (gst-rtsp-server 1.22, as in Debian 12): it gives a nonce
 * to a client address, and binds it to the first connection that sends
 * it, right or wrong, whichever that is; so another connection of the
 * address could take a nonce from the one it was given to. Credentials
 * with a nonce that was not given on their own connection are refused
 * here, before the library sees, and so binds, the nonce. */
static gboolean
authenticate_user (GstRTSPAuth *auth, GstRTSPContext *ctx, RtspLibraryAuthenticate library)
{
  gboolean several = FALSE;
  g_autofree gchar *user = ctx->request ? digest_user (ctx->request, &several) : NULL;

  if (several) {
    gst_rtsp_message_remove_header (ctx->request, GST_RTSP_HDR_AUTHORIZATION, -1);
    g_clear_pointer (&user, g_free);
  }
  /* Without a token, the request gets 401 and a challenge. */
  if (ctx->request && ctx->client && !nonces_given_here (ctx->client, ctx->request))
    return TRUE;
  if (!library (auth, ctx))
    return FALSE;
  if (ctx->token && user && ctx->client)
    g_object_set_data_full (G_OBJECT (ctx->client), AUTHENTICATED_USER, g_steal_pointer (&user),
                            g_free);
  return TRUE;
}

GstRTSPAuth *
rtsp_users_auth_new (const gchar *path, const Users *users, RtspSessionCheck session_check,
                     GError **error)
{
  g_autoptr (GstRTSPAuth) auth = rtsp_session_owner_auth_new (session_check, authenticate_user);
  g_autoptr (GstRTSPToken) viewer =
      gst_rtsp_token_new (GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, VIEWER_ROLE, NULL);

  rtsp_session_owner_auth_set_challenged (auth, challenged);
  gst_rtsp_auth_set_supported_methods (auth, GST_RTSP_AUTH_DIGEST);
  gst_rtsp_auth_set_realm (auth, users->realm);
  /* The library reads the file again, each line as users_load() did;
   * without a default token, a client without credentials has no role. */
  if (!gst_rtsp_auth_parse_htdigest (auth, path, viewer)) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_FAILED, "the RTSP library cannot read the file");
    return NULL;
  }
  return g_steal_pointer (&auth);
}

void
rtsp_users_admit (GstRTSPMediaFactory *factory)
{
  gst_rtsp_media_factory_add_role (factory, VIEWER_ROLE,
                                   GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                   GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE,
                                   NULL);
}

gchar *
rtsp_users_request_user (GstRTSPMessage *request)
{
  gboolean several;

  return digest_user (request, &several);
}

const gchar *
rtsp_users_authenticated (GstRTSPClient *client, GstRTSPSession *session)
{
  const gchar *user = g_object_get_data (G_OBJECT (client), AUTHENTICATED_USER);

  if (!user && session)
    user = g_object_get_data (G_OBJECT (session), AUTHENTICATED_USER);
  return user;
}

void
rtsp_users_session_made (GstRTSPClient *client, GstRTSPSession *session)
{
  const gchar *user = g_object_get_data (G_OBJECT (client), AUTHENTICATED_USER);

  if (user && !g_object_get_data (G_OBJECT (session), AUTHENTICATED_USER))
    g_object_set_data_full (G_OBJECT (session), AUTHENTICATED_USER, g_strdup (user), g_free);
}

void
rtsp_users_answered (GstRTSPClient *client)
{
  g_object_set_data (G_OBJECT (client), AUTHENTICATED_USER, NULL);
}
