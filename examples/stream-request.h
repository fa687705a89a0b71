/* The example RTSP server's request: its query parsed with the library,
 * checked against what the server serves, and the pipeline that serves
 * it. The server itself is rtsp-server.c. */
#pragma once

#include <glib.h>

#include "jpeg-stream.h"

G_BEGIN_DECLS

typedef enum { STREAM_VIDEO_JPEG, STREAM_VIDEO_H264, STREAM_VIDEO_H265 } StreamVideoCodec;

/* What an h264 or h265 request asks for, checked, with the defaults filled in. */
typedef struct {
  guint width, height;
  gint fps_n, fps_d;
  const gchar *profile; /* as the stream's caps name it */
  guint gop_length;     /* frames from a key frame to the next, at most */
  gboolean fixed_gop;   /* exactly gop_length; else the encoder may cut earlier */
} EncodedStream;

typedef struct {
  StreamVideoCodec codec;
  JpegStream jpeg;       /* for jpeg */
  EncodedStream encoded; /* for h264 and h265 */
  gboolean audio;        /* G.711 beside the video */
} StreamRequest;

/* Parses @query (NULL or "" for the defaults) with a fresh parser context
 * and @stream_profiles (may be NULL), and fills @request. Sets an error
 * that names the option or value when the library refuses the query or
 * this server does not serve what it asks for. */
gboolean stream_request_parse (const gchar *query, GHashTable *stream_profiles,
                               StreamRequest *request, GError **error);

/* The bin that serves @request, in gst_parse_launch syntax: the video as
 * pay0 and the audio, if asked for, as pay1. Equal streams have equal
 * lines, and no text from the client is in it. Free with g_free. */
gchar *stream_request_launch_line (const StreamRequest *request);

G_END_DECLS
