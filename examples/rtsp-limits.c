/* The RTSP server's limits: see rtsp-limits.h. */
#include "rtsp-limits.h"

#include <gio/gio.h>

#include "descriptor-limit.h"

/* Each of these takes descriptors, which the process has a limit of: the
 * limits are lowered to fit in it, so that the server refuses a client
 * with 503 where it would otherwise fail to make a pipe and abort. The
 * counts are those of /proc/PID/fd while ffmpeg clients play. */
#define SERVER_DESCRIPTORS 64     /* its own: 8 idle, a wakeup for each of the pool's threads, GStreamer's */
#define CONNECTION_DESCRIPTORS 3  /* the socket, the watch's duplicate of it and the client's wakeup */
/* A stream made, its first client's connection aside: over TCP 5, video
 * over UDP 17, video and audio over UDP 29 (each media's UDP sockets for
 * RTP and RTCP, their sources and sinks); the transport is known only at
 * SETUP, after the stream is made, so each stream is counted as the most,
 * ffmpeg's default of UDP. Clients that share a stream share its sockets. */
#define STREAM_DESCRIPTORS 29
#define STREAMS_SHARE 2           /* of the descriptors beside the server's own: half for the streams */

gboolean
limits_fit_in_descriptors (Limits *limits, GError **error)
{
  const guint64 files = raise_descriptor_limit ();
  gint64 room;

  if (files == G_MAXUINT64)
    return TRUE;
  room = (gint64) files - SERVER_DESCRIPTORS;
  limits->max_encoders = (gint) MIN (limits->max_encoders, room / STREAMS_SHARE / STREAM_DESCRIPTORS);
  room -= (gint64) limits->max_encoders * STREAM_DESCRIPTORS;
  limits->max_connections = (gint) MIN (limits->max_connections, room / CONNECTION_DESCRIPTORS);
  limits->max_sessions = MIN (limits->max_sessions, limits->max_connections);
  if (limits->max_encoders < 1 || limits->max_connections < 1) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES,
                 "%" G_GUINT64_FORMAT " open files are too few to serve a stream", files);
    return FALSE;
  }
  return TRUE;
}

/* The pixels a second that @request asks the server to make, rounded up,
 * and counted at LEAST_COUNTED_FPS at least: the encoders' time follows
 * the rate, their memory the size of a picture (H.265 at 4096x4096 takes
 * 2.9 GB at 7 fps). A picture has under 2^25 pixels and the rate's
 * numerator is under 2^31, so that the product fits. */
static guint64
request_cost (const StreamRequest *request)
{
  const VideoStream *video = &request->video;
  const guint64 pixels = (guint64) video->width * video->height;
  const guint64 cost = (pixels * (guint64) video->fps_n + (guint64) video->fps_d - 1) /
                       (guint64) video->fps_d;

  return MAX (cost, pixels * LEAST_COUNTED_FPS);
}

gboolean
limits_check_cost (const Limits *limits, const StreamRequest *request, GError **error)
{
  const guint64 most = (guint64) limits->max_pixels_per_second;

  if (request_cost (request) <= most)
    return TRUE;
  g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
               "costs %" G_GUINT64_FORMAT " pixels a second (at %d fps at least), more than the %"
               G_GUINT64_FORMAT " served here",
               request_cost (request), LEAST_COUNTED_FPS, most);
  return FALSE;
}

gboolean
limits_session_fits (const Limits *limits, GstRTSPSessionPool *sessions)
{
  return (gint) gst_rtsp_session_pool_get_n_sessions (sessions) < limits->max_sessions;
}

gboolean
limits_connection_opened (const Limits *limits, gint *open)
{
  return g_atomic_int_add (open, 1) >= limits->max_connections;
}

void
limits_connection_closed (gint *open)
{
  g_atomic_int_add (open, -1);
}
