/* The example RTSP server's --users: Digest authentication of each
 * request that reaches the media (DESCRIBE, SETUP, and those of a tunnel
 * over HTTP alike), by the RTSP library's own GstRTSPAuth, against a
 * users file (users-file.h). */
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include "rtsp-session-owner.h"
#include "users-file.h"

G_BEGIN_DECLS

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

G_END_DECLS
