/* The RTSP server's --users: see rtsp-users.h. */
#include "rtsp-users.h"

#include <string.h>

/* The role that every user of the file has: each may watch. */
#define VIEWER_ROLE "viewer"

/* Where a client, and a session that an authenticated SETUP made, keep
 * the user that the authentication accepted. */
#define AUTHENTICATED_USER "authenticated-user"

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
 * one accepted. */
static gboolean
authenticate_user (GstRTSPAuth *auth, GstRTSPContext *ctx, RtspLibraryAuthenticate library)
{
  gboolean several = FALSE;
  g_autofree gchar *user = ctx->request ? digest_user (ctx->request, &several) : NULL;

  if (several) {
    gst_rtsp_message_remove_header (ctx->request, GST_RTSP_HDR_AUTHORIZATION, -1);
    g_clear_pointer (&user, g_free);
  }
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
