/* The example RTSP server's media factory: requests that ask for the same
 * stream share one media, found by a key made of the stream's launch
 * line, so that fps=30 and fps=30/1, or no fps, are one stream; and no
 * more streams are made at once than a limit. */
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

/* The stream, as its launch line, that @url asks for in the request that
 * @client's thread handles, or NULL when it is refused (which the server
 * logs). The factory asks it in each step of the request. */
typedef const gchar *StreamOfRequest (GstRTSPClient *client, const GstRTSPUrl *url);

/* A new stream that @client's request asks for is refused: as many are
 * being made as may be at once. For the server to log. */
typedef void NoRoomForStream (GstRTSPClient *client);

/* What the stream of @client's request being handled takes, as the
 * server counts it: its cost in pixels a second and its memory. */
typedef struct {
  guint64 pixels_per_second, bytes;
} StreamWeight;
typedef StreamWeight WeightOfRequest (GstRTSPClient *client);

/* Whether @client's request, which asks for @stream, may have it made
 * anew, by what its client holds; when not, the server logs why and its
 * request gets 503. */
typedef gboolean AdmitNewStream (GstRTSPClient *client, const gchar *stream);

/* What the factory keeps of the streams made; the server's, for as long
 * as any media lives (static in the example, since the last media may be
 * finalized as main returns). */
typedef struct {
  gint max_encoders;
  StreamOfRequest *stream_of;
  NoRoomForStream *no_room;
  WeightOfRequest *weight_of;
  AdmitNewStream *admit;
  guint64 max_bytes;
  GMutex lock;
  GHashTable *streams; /* launch line -> MadeStream, under the lock */
  guint64 bytes;       /* the memory of the streams made, under the lock */
  /* A trim of the allocator's memory waits (shared-media.c), and another
   * media stopped since it was set, under the lock. */
  gboolean trim_waits, trim_again;
} SharedMedia;

/* Fills @shared, and returns a factory that makes the media of each
 * request's stream, shared with every request for the same stream; at
 * most @max_encoders streams at once, whose memory (@weight_of) is at
 * most @max_bytes, each new one that @admit lets be made. When the last stream has gone, the memory that the
 * allocator keeps is given back to the system. */
GstRTSPMediaFactory *shared_media_factory_new (SharedMedia *shared, gint max_encoders,
                                               guint64 max_bytes, StreamOfRequest *stream_of,
                                               WeightOfRequest *weight_of,
                                               AdmitNewStream *admit,
                                               NoRoomForStream *no_room);

/* Whether a media of @stream, which takes @bytes, may be made: one is
 * already, and a media more of it takes no more room, or there are fewer
 * than the most at once and their memory and @bytes fit. */
gboolean shared_media_has_room (SharedMedia *shared, const gchar *stream, guint64 bytes);

/* What the stream that @media serves takes (all 0 for a media of another
 * factory). */
StreamWeight shared_media_weight (GstRTSPMedia *media);

/* The stream, as its launch line, that @media serves. */
const gchar *shared_media_stream (GstRTSPMedia *media);

/* A shared media that the factory found for @client's request being
 * handled is held prepared until the request is answered: the server
 * calls this with each answer. */
void shared_media_release_held (GstRTSPClient *client);

G_END_DECLS
