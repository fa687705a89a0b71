/* The RTSP server's limits: see rtsp-limits.h. */
#include "rtsp-limits.h"

#include <gio/gio.h>
#include <string.h>

#include "client-address.h"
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

void
limits_fit_shares (Limits *limits)
{
  limits->max_connections_per_address =
      client_address_share (limits->max_connections_per_address, MAX_CONNECTIONS_PER_ADDRESS,
                            limits->max_connections);
  limits->max_sessions_per_address = client_address_share (
      limits->max_sessions_per_address, MAX_SESSIONS_PER_ADDRESS, limits->max_sessions);
  limits->max_streams_per_address = client_address_share (
      limits->max_streams_per_address, MAX_STREAMS_PER_ADDRESS, limits->max_encoders);
  limits->max_address_memory_mb = client_address_share (
      limits->max_address_memory_mb, MAX_ADDRESS_MEMORY_MB, limits->max_memory_mb);
  if (limits->max_address_pixels_per_second == ADDRESS_SHARE_NOT_GIVEN)
    limits->max_address_pixels_per_second = MAX_ADDRESS_PIXELS_PER_SECOND;
}

/* The memory model: an encoder takes some megabytes of its own and some
 * bytes for each pixel of its picture, whatever the rate, since it holds
 * as many pictures of a slow stream as of a fast one; x265enc holds its
 * look-ahead's pictures too, but where the pipeline tunes it for latency
 * (below 5 fps). Fitted, rounded up, to the server's VmRSS while
 * gst-launch clients watched 1 to 4 streams of a kind (the table in
 * docs/servers.md): jpeg 1080p 8-12 MB; h264 480p 12 MB, 1080p 84-89 MB
 * at 30 or 1/2 fps, 2160p 206-245 MB; h265 480p 86 MB, 1080p 421-434 MB
 * at 30 fps, 2160p 1592-1617 MB at 15, 2048x2024 225-231 MB at 1/2. */
#define JPEG_BASE_BYTES (2 << 20)
#define JPEG_BYTES_PER_PIXEL 6          /* a few raw pictures in flight */
#define H264_BASE_BYTES (4 << 20)
#define H264_BYTES_PER_PIXEL 44         /* x264enc's reference pictures, its threads' */
#define H265_BASE_BYTES (30 << 20)
#define H265_BYTES_PER_PIXEL 210        /* and its look-ahead's */
#define H265_TUNED_BYTES_PER_PIXEL 55   /* without the look-ahead */

guint64
limits_stream_memory (const StreamRequest *request)
{
  const guint64 pixels = (guint64) request->video.width * request->video.height;

  if (strcmp (request->video_type, "h265") == 0)
    return H265_BASE_BYTES + pixels * (strstr (request->launch_line, "tune=zerolatency")
                                           ? H265_TUNED_BYTES_PER_PIXEL
                                           : H265_BYTES_PER_PIXEL);
  if (strcmp (request->video_type, "h264") == 0)
    return H264_BASE_BYTES + pixels * H264_BYTES_PER_PIXEL;
  return JPEG_BASE_BYTES + pixels * JPEG_BYTES_PER_PIXEL;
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

/* What the clients of one address hold. */
typedef struct {
  guint connections, sessions;
  guint64 pixels_per_second, bytes;
  GHashTable *streams; /* launch line -> how many of its holdings name it (GUINT_TO_POINTER) */
} Share;

static void
share_free (Share *share)
{
  g_hash_table_unref (share->streams);
  g_free (share);
}

struct _AddressShares {
  const Limits *limits;
  GMutex lock;
  GHashTable *shares; /* address group (client-address.h) -> Share, while it holds anything; under the lock */
};

AddressShares *
address_shares_new (const Limits *limits)
{
  AddressShares *shares = g_new0 (AddressShares, 1);

  shares->limits = limits;
  g_mutex_init (&shares->lock);
  shares->shares =
      g_hash_table_new_full (g_str_hash, g_str_equal, g_free, (GDestroyNotify) share_free);
  return shares;
}

/* The share of @group, made when it holds nothing yet. Under the lock. */
static Share *
share_of (AddressShares *shares, const gchar *group)
{
  Share *share = g_hash_table_lookup (shares->shares, group);

  if (!share) {
    share = g_new0 (Share, 1);
    share->streams = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, NULL);
    g_hash_table_insert (shares->shares, g_strdup (group), share);
  }
  return share;
}

/* Forgets the share of @group once it holds nothing. Under the lock. */
static void
forget_if_empty (AddressShares *shares, const gchar *group, Share *share)
{
  if (share->connections == 0 && share->sessions == 0 && share->bytes == 0 &&
      share->pixels_per_second == 0 && g_hash_table_size (share->streams) == 0)
    g_hash_table_remove (shares->shares, group);
}

gboolean
address_shares_connection_opened (AddressShares *shares, const gchar *ip)
{
  g_autofree gchar *group = client_address_group (ip);
  g_mutex_lock (&shares->lock);
  Share *share = share_of (shares, group);
  const guint most = (guint) shares->limits->max_connections_per_address;
  const gboolean beyond = share->connections++ >= most;
  g_mutex_unlock (&shares->lock);
  return beyond;
}

void
address_shares_connection_closed (AddressShares *shares, const gchar *ip)
{
  g_autofree gchar *group = client_address_group (ip);
  g_mutex_lock (&shares->lock);
  Share *share = share_of (shares, group);
  share->connections--;
  forget_if_empty (shares, group, share);
  g_mutex_unlock (&shares->lock);
}

/* address_shares_take, and with @take it counted. */
static gboolean
take_share (AddressShares *shares, const gchar *ip, const ShareTaken *taken, gboolean take,
            gchar **why)
{
  g_autofree gchar *group = client_address_group (ip);
  const Limits *limits = shares->limits;

  g_mutex_lock (&shares->lock);
  Share *share = share_of (shares, group);
  const guint64 pixels = share->pixels_per_second + taken->pixels_per_second;
  const guint64 bytes = share->bytes + taken->bytes;
  const guint holdings =
      taken->stream ? GPOINTER_TO_UINT (g_hash_table_lookup (share->streams, taken->stream)) : 0;
  const guint streams = g_hash_table_size (share->streams);
  if (taken->sessions && share->sessions >= (guint) limits->max_sessions_per_address)
    *why = g_strdup_printf ("%u sessions, the most for one address", share->sessions);
  else if (taken->stream && holdings == 0 && streams >= (guint) limits->max_streams_per_address)
    *why = g_strdup_printf ("its connections hold %u streams, the most for one address", streams);
  else if (pixels > (guint64) limits->max_address_pixels_per_second)
    *why = g_strdup_printf ("its streams would cost %" G_GUINT64_FORMAT
                            " pixels a second, more than the %d of one address",
                            pixels, limits->max_address_pixels_per_second);
  else if (bytes > (guint64) limits->max_address_memory_mb << 20)
    *why = g_strdup_printf ("its streams would take some %" G_GUINT64_FORMAT
                            " MB, more than the %d MB of one address",
                            bytes >> 20, limits->max_address_memory_mb);
  else if (!take)
    *why = NULL;
  else {
    share->sessions += taken->sessions;
    share->pixels_per_second = pixels;
    share->bytes = bytes;
    if (taken->stream)
      g_hash_table_insert (share->streams, g_strdup (taken->stream), GUINT_TO_POINTER (holdings + 1));
    *why = NULL;
  }
  forget_if_empty (shares, group, share);
  g_mutex_unlock (&shares->lock);
  return *why == NULL;
}

gboolean
address_shares_take (AddressShares *shares, const gchar *ip, const ShareTaken *taken, gchar **why)
{
  return take_share (shares, ip, taken, TRUE, why);
}

gboolean
address_shares_fits (AddressShares *shares, const gchar *ip, const ShareTaken *taken, gchar **why)
{
  return take_share (shares, ip, taken, FALSE, why);
}

void
address_shares_give_back (AddressShares *shares, const gchar *ip, const ShareTaken *taken)
{
  g_autofree gchar *group = client_address_group (ip);
  g_mutex_lock (&shares->lock);
  Share *share = share_of (shares, group);
  share->sessions -= taken->sessions;
  share->pixels_per_second -= taken->pixels_per_second;
  share->bytes -= taken->bytes;
  if (taken->stream) {
    const guint holdings = GPOINTER_TO_UINT (g_hash_table_lookup (share->streams, taken->stream));
    if (holdings > 1)
      g_hash_table_insert (share->streams, g_strdup (taken->stream), GUINT_TO_POINTER (holdings - 1));
    else
      g_hash_table_remove (share->streams, taken->stream);
  }
  forget_if_empty (shares, group, share);
  g_mutex_unlock (&shares->lock);
}
