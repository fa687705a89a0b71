/* The example RTSP server's line for each answer, in the common log
 * format with the client's port:
 *   address:port - user [time] "request" status bytes */
#pragma once

#include <gst/rtsp/gstrtspmessage.h>

G_BEGIN_DECLS

/* Logs @response to @request (NULL, or one whose request line the library
 * could not read: "-") from @peer, its address and port, authenticated as
 * @user (NULL: "-"), as @server's line. The request is escaped as a
 * client's text is, a quote in it written \x22, and cut where the line
 * would be, so that the status and the length after it stay in the line;
 * the user is escaped alike, a space in it written \x20, so that it stays
 * one field. */
void access_log_answer (const gchar *server, const gchar *peer, const gchar *user,
                        GstRTSPMessage *request, GstRTSPMessage *response);

G_END_DECLS
