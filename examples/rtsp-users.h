/* The example RTSP server's --users: Digest authentication of each
 * request that reaches the media (DESCRIBE, SETUP, and those of a tunnel
 * over HTTP alike), by the RTSP library's own GstRTSPAuth, against a
 * users file (users-file.h). A nonce holds for the connection whose
 * challenge gave it alone. */
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include "rtsp-session-owner.h"
#include "users-file.h"

G_BEGIN_DECLS

/* The most nonces that one connection keeps, the newest: a client answers
 * the last challenge, and a few before stay good for requests sent before
 * it came; a connection asked again and again holds no more. */
#define MAX_CONNECTION_NONCES 16

/* An authentication of Digest alone, in the realm of @users, whose users
 * are those of the file @path that users_load() read as @users, and by
 * which a request for a session that @session_check refuses gets 454
 * (rtsp-session-owner.h);
 * NULL with @error set when the RTSP library cannot read the file. */
GstRTSPAuth *rtsp_users_auth_new (const gchar *path, const Users *users,
                                  RtspSessionCheck session_check, GError **error);

/* Lets the users of an authentication made by rtsp_users_auth_new() reach
 * the media of @factory and make them; no one else may. */
void rtsp_users_admit (GstRTSPMediaFactory *factory);

/* The user that @request's Digest credentials name, or NULL when it has
 * none (or only Basic ones, whose name is not read apart from the
 * password). Free with g_free. */
gchar *rtsp_users_request_user (GstRTSPMessage *request);

/* The user that the request of @client being answered is authenticated
 * as: the one whose credentials the authentication accepted for it, else,
 * for a request of @session (may be NULL), the one whose SETUP made that
 * session; NULL when neither, as for a request that reaches no media
 * (OPTIONS) or one refused for its credentials. Owned by @client or
 * @session, valid until rtsp_users_answered. */
const gchar *rtsp_users_authenticated (GstRTSPClient *client, GstRTSPSession *session);

/* @session, of the request of @client being answered, keeps the user
 * that request is authenticated as, when it keeps none yet: the SETUP
 * that made it names its user. (The library makes a session before it
 * authenticates the SETUP, so its new-session signal is too early.) */
void rtsp_users_session_made (GstRTSPClient *client, GstRTSPSession *session);

/* The request of @client has been answered: the next starts without a
 * user. */
void rtsp_users_answered (GstRTSPClient *client);

G_END_DECLS
