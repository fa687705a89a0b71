/* The example RTSP server's limits: what one request may cost, and what
 * all clients may take at once (sessions, connections, streams made),
 * lowered at start to fit in the process's descriptors. Each is changed
 * by the server's option of its name. connection-watch.c holds a
 * connection to its request deadline and its rate. */
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include "stream-options.h"

G_BEGIN_DECLS

/* What a client may ask for, and send: */
#define MAX_PIXELS_PER_SECOND (1920 * 1080 * 60) /* a 1080p stream at 60 fps, as a camera makes */
#define LEAST_COUNTED_FPS 30 /* an encoder holds as many pictures of a slow stream as of a fast one */
#define MAX_BODY_BYTES 65536         /* a SET_PARAMETER's parameters: a few lines */
#define MAX_BYTES_PER_SECOND 65536   /* requests and RTCP reports are some hundred bytes a second */
#define REQUEST_SECONDS 10           /* for a request to come, from a client without a session */
#define MAX_HEAD_BYTES 16384         /* a request's line and headers: a SETUP's are some 300 bytes */
#define REPORT_BYTES_PER_SECOND 1024 /* RTCP over TCP beside requests: a report of some 100 bytes in 5 s */
/* ... and what all clients may take at once: */
#define MAX_ENCODERS 32    /* streams made at once: each encoder runs some 20 threads */
#define MAX_SESSIONS 100   /* clients served at once, a camera's handful and more */
#define MAX_CONNECTIONS 200 /* open at once, with a session or not */
#define RETRY_SECONDS 5    /* told in Retry-After to a client refused for lack of room */

typedef struct {
  gint max_pixels_per_second, max_body_bytes, max_bytes_per_second;
  gint max_encoders, max_sessions, max_connections;
} Limits;

/* Raises the process's soft limit of open files to the hard one and
 * lowers @limits to fit in it: the encoders may take half of the
 * descriptors, counted as over UDP with audio, the connections what
 * remains; a session needs a connection
 * to begin. Sets a G_IO_ERROR_TOO_MANY_OPEN_FILES error when not one
 * stream fits. */
gboolean limits_fit_in_descriptors (Limits *limits, GError **error);

/* Sets a G_IO_ERROR_NOT_SUPPORTED error, that says the cost, when
 * @request asks for more pixels a second than @limits serve. */
gboolean limits_check_cost (const Limits *limits, const StreamRequest *request, GError **error);

/* Whether one more session fits in @limits beside those of @sessions. */
gboolean limits_session_fits (const Limits *limits, GstRTSPSessionPool *sessions);

/* Counts a connection opened in @open (atomic), and returns whether it is
 * one beyond @limits; limits_connection_closed counts it closed. */
gboolean limits_connection_opened (const Limits *limits, gint *open);
void limits_connection_closed (gint *open);

G_END_DECLS
