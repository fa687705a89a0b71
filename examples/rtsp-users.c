/* The RTSP server's --users: see rtsp-users.h. */
#include "rtsp-users.h"

/* The role that every user of the file has: each may watch. */
#define VIEWER_ROLE "viewer"

GstRTSPAuth *
rtsp_users_auth_new (const gchar *path, const Users *users, RtspSessionCheck session_check,
                     GError **error)
{
  g_autoptr (GstRTSPAuth) auth = rtsp_session_owner_auth_new (session_check, TRUE);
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
  GstRTSPAuthCredential **credentials =
      gst_rtsp_message_parse_auth_credentials (request, GST_RTSP_HDR_AUTHORIZATION);
  gchar *user = NULL;

  for (GstRTSPAuthCredential **c = credentials; c && *c && !user; c++) {
    if ((*c)->scheme != GST_RTSP_AUTH_DIGEST)
      continue;
    for (GstRTSPAuthParam **param = (*c)->params; param && *param && !user; param++)
      if (g_ascii_strcasecmp ((*param)->name, "username") == 0 && (*param)->value)
        user = g_strdup ((*param)->value);
  }
  if (credentials)
    gst_rtsp_auth_credentials_free (credentials);
  return user;
}
