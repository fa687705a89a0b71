/* The example RTSP server's rule that a session is its connection's, the
 * one that set it up: a request of another connection that names it gets
 * 454 Session Not Found, as one for a session that does not exist, before
 * the RTSP library does anything of it, and that connection does not keep
 * the session, so that its close does not end it. With --users the
 * server's authentication (rtsp-users.h) is one of these; without, one of
 * these checks that rule alone. */
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

/* Whether @client may use @session: one that its connection set up. */
typedef gboolean (*RtspSessionCheck) (GstRTSPClient *client, GstRTSPSession *session);

/* The RTSP library's own GstRTSPAuth authenticate. */
typedef gboolean (*RtspLibraryAuthenticate) (GstRTSPAuth *auth, GstRTSPContext *ctx);

/* Authenticates @ctx's request, @library being the RTSP library's own
 * authenticate, which it calls. */
typedef gboolean (*RtspAuthenticate) (GstRTSPAuth *auth, GstRTSPContext *ctx,
                                      RtspLibraryAuthenticate library);

/* An authentication by which a request whose session @session_check
 * refuses gets 454. With @authenticate, every other check is that of the
 * RTSP library's own GstRTSPAuth (its users, realm and methods set on it
 * after), its authentication made by @authenticate; without, every other
 * check passes as without an authentication. */
GstRTSPAuth *rtsp_session_owner_auth_new (RtspSessionCheck session_check,
                                          RtspAuthenticate authenticate);

/* Called as @ctx's answer gets its challenges (WWW-Authenticate), which
 * the RTSP library has just added. */
typedef void (*RtspChallenged) (GstRTSPAuth *auth, GstRTSPContext *ctx);

/* @challenged is called for each challenge that @auth, made by
 * rtsp_session_owner_auth_new(), gives. */
void rtsp_session_owner_auth_set_challenged (GstRTSPAuth *auth, RtspChallenged challenged);

/* @client, which named @session in a message (an answer to the server, which
 * no authentication sees), keeps it no longer when @session_check refuses
 * it. For the client's handle-response signal. */
void rtsp_session_owner_check_answer (GstRTSPClient *client, GstRTSPSession *session,
                                      RtspSessionCheck session_check);

G_END_DECLS
