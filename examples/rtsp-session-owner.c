/* The RTSP server's rule that a session is its connection's: see rtsp-session-owner.h. */
#include "rtsp-session-owner.h"

/* GstRTSPAuth, with a session's owner checked before anything else of a
 * request. Library fault (gst-rtsp-server 1.22, as in Debian 12): it finds
 * a session by its id alone and checks credentials only where a request
 * reaches the media factory (DESCRIBE, SETUP), so a PLAY, PAUSE or TEARDOWN
 * of any connection, without credentials, could use a session whose id it
 * learnt, and a SETUP of it could add a transport of its own; and a PLAY
 * refused from the pre-play-request signal has already joined the
 * session's transports, which breaks the session for its own connection.
 * The check of the URL is the first that the library makes of every
 * request, OPTIONS too, after it has found the session that it names. */
typedef struct {
  GstRTSPAuth parent;
  RtspSessionCheck session_check;
  RtspAuthenticate authenticate; /* NULL: no users */
  RtspChallenged challenged;     /* may be NULL */
} OwnerAuth;
typedef GstRTSPAuthClass OwnerAuthClass;
G_DEFINE_TYPE (OwnerAuth, owner_auth, GST_TYPE_RTSP_AUTH)

static GstRTSPFilterResult
let_go_of (GstRTSPClient *client, GstRTSPSession *session, gpointer named)
{
  return session == named ? GST_RTSP_FILTER_REMOVE : GST_RTSP_FILTER_KEEP;
}

/* Library fault (gst-rtsp-server 1.22, as in Debian 12): a client keeps
 * every session that a message of its connection names, a request before
 * any check and an answer without one, and as its connection closes it
 * ends the media of each session that it keeps, whichever connection set
 * the session up; so anyone who learnt a session's id could end another
 * viewer's stream with one message and a close. The client lets go of
 * @session here: REMOVE only stops its keeping the session while the
 * client drops its backlog, the library's default, which this server
 * keeps (with drop-backlog FALSE, REMOVE would end the session's media as
 * the close does). */
static void
let_go (GstRTSPClient *client, GstRTSPSession *session)
{
  gst_rtsp_client_session_filter (client, let_go_of, session);
}

/* A request for a session that its connection may not use gets 454, as
 * one for a session that does not exist. */
static gboolean
owner_auth_check (GstRTSPAuth *auth, GstRTSPContext *ctx, const gchar *check)
{
  OwnerAuth *owner_auth = (OwnerAuth *) auth;

  if (g_str_equal (check, GST_RTSP_AUTH_CHECK_URL) && ctx->session && ctx->client &&
      !owner_auth->session_check (ctx->client, ctx->session)) {
    let_go (ctx->client, ctx->session);
    gst_rtsp_message_init_response (ctx->response, GST_RTSP_STS_SESSION_NOT_FOUND,
                                    gst_rtsp_status_as_text (GST_RTSP_STS_SESSION_NOT_FOUND),
                                    ctx->request);
    gst_rtsp_client_send_message (ctx->client, NULL, ctx->response);
    return FALSE;
  }
  if (owner_auth->authenticate)
    return GST_RTSP_AUTH_CLASS (owner_auth_parent_class)->check (auth, ctx, check);
  /* What the library answers without an authentication: a client may not
   * choose its transport's own settings, and may do anything else. */
  return !g_str_equal (check, GST_RTSP_AUTH_CHECK_TRANSPORT_CLIENT_SETTINGS);
}

static gboolean
library_authenticate (GstRTSPAuth *auth, GstRTSPContext *ctx)
{
  return GST_RTSP_AUTH_CLASS (owner_auth_parent_class)->authenticate (auth, ctx);
}

static gboolean
owner_auth_authenticate (GstRTSPAuth *auth, GstRTSPContext *ctx)
{
  OwnerAuth *owner_auth = (OwnerAuth *) auth;

  return owner_auth->authenticate ? owner_auth->authenticate (auth, ctx, library_authenticate)
                                  : library_authenticate (auth, ctx);
}

static void
owner_auth_generate_authenticate_header (GstRTSPAuth *auth, GstRTSPContext *ctx)
{
  OwnerAuth *owner_auth = (OwnerAuth *) auth;

  GST_RTSP_AUTH_CLASS (owner_auth_parent_class)->generate_authenticate_header (auth, ctx);
  if (owner_auth->challenged)
    owner_auth->challenged (auth, ctx);
}

static void
owner_auth_class_init (OwnerAuthClass *klass)
{
  klass->check = owner_auth_check;
  klass->authenticate = owner_auth_authenticate;
  klass->generate_authenticate_header = owner_auth_generate_authenticate_header;
}

static void
owner_auth_init (OwnerAuth *auth)
{
}

GstRTSPAuth *
rtsp_session_owner_auth_new (RtspSessionCheck session_check, RtspAuthenticate authenticate)
{
  OwnerAuth *owner_auth = g_object_new (owner_auth_get_type (), NULL);

  owner_auth->session_check = session_check;
  owner_auth->authenticate = authenticate;
  return GST_RTSP_AUTH (owner_auth);
}

void
rtsp_session_owner_auth_set_challenged (GstRTSPAuth *auth, RtspChallenged challenged)
{
  ((OwnerAuth *) auth)->challenged = challenged;
}

void
rtsp_session_owner_check_answer (GstRTSPClient *client, GstRTSPSession *session,
                                 RtspSessionCheck session_check)
{
  if (session && !session_check (client, session))
    let_go (client, session);
}
