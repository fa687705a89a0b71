/* What the example servers make of a request: its query parsed with the
 * library, checked against what the server serves, read into the stream it
 * asks for, and the GStreamer pipeline that makes that stream from test
 * sources. Each stream kind (jpeg, h264, h265 video; g711 audio) has a
 * table of the options it serves (h264 and h265 one for the two, as the
 * library's catalogue has), each row the option and how its value is read
 * into the stream; the check of served options and the reader both walk
 * it, so that serving one more option is one more row. */
#pragma once

#include <glib.h>
#include <url-option-parser.h>

G_BEGIN_DECLS

/* What a server serves, and the launch line it wants. */
typedef struct {
  /* Among jpeg, h264 and h265, NULL-terminated; the first is the default. */
  const gchar *const *video_types;
  gboolean audio;                  /* g711 beside the video */
  /* TRUE: the launch line is a bin of RTP payloaders, the video as pay0 and
   * the audio as pay1, as an RTSP media factory takes it. FALSE: it ends
   * with the video's encoder, and the server links its own sink. */
  gboolean rtp;
} StreamServed;

/* The video a request asks for, checked, with its kind's defaults filled in. */
typedef struct {
  guint width, height;  /* of the pictures as sent, after rotating */
  gint fps_n, fps_d;
  /* jpeg */
  guint quality;        /* the encoder's, 100 - compression */
  guint rotation;       /* clockwise */
  gboolean mirror;      /* left to right, before the rotation */
  /* h264 and h265 */
  const gchar *profile; /* as the stream's caps name it */
  guint gop_length;     /* frames from a key frame to the next, at most */
  gboolean fixed_gop;   /* exactly gop_length; else the encoder may cut earlier */
} VideoStream;

typedef struct {
  const gchar *video_type; /* "jpeg", "h264" or "h265" */
  VideoStream video;
  gboolean audio;          /* G.711 beside the video */
  /* The pipeline, in gst_parse_launch syntax; every value in it is a
   * number or a fixed name, none is text from the client, and equal
   * streams have equal lines. */
  gchar *launch_line;
} StreamRequest;

/* Frees what @request holds. */
void stream_request_clear (StreamRequest *request);
G_DEFINE_AUTO_CLEANUP_CLEAR_FUNC (StreamRequest, stream_request_clear)

/* A parser context that supports the media types that @served serves, as
 * each request is parsed with. Release with g_object_unref. */
UrlOptionParserContext *stream_served_context_new (const StreamServed *served, GError **error);

/* Parses @query (as the client sent it, still percent-encoded; NULL or ""
 * for the defaults) with a fresh context and @stream_profiles (may be
 * NULL), and fills @request, whatever it held; free what it then holds
 * with stream_request_clear, also after an error. Sets an error that
 * names the option or value when the library refuses the query, when it
 * carries an option that its stream kinds do not serve (the library
 * ignores an option of another media type, or one it does not know; the
 * first such name in byte order is named), or when it asks for a value
 * that the stream cannot have. */
gboolean stream_request_read (const StreamServed *served, const gchar *query,
                              GHashTable *stream_profiles, StreamRequest *request,
                              GError **error);

/* Whether @option, in the library's list of options of @media_type ("" for
 * the options of every media type), is one that @served serves. */
gboolean stream_option_is_served (const StreamServed *served, const gchar *media_type,
                                  const gchar *option);

/* What a stream costs the server that makes it, in pixels a second:
 * width x height x rate, the rate's fraction rounded up. An encoder's time
 * follows it; its memory follows the picture's size and kind, and the RTSP
 * server bounds that apart (rtsp-limits.h). */
#define MAX_PIXELS_PER_SECOND (1920 * 1080 * 60) /* 1080p at 60 fps or 2160p at 15, as cameras make */
guint64 stream_request_cost (const StreamRequest *request);

/* Sets a G_IO_ERROR_NOT_SUPPORTED error, that says the cost, when
 * @request costs more than @most pixels a second. Both full servers
 * refuse such a request with 400. */
gboolean stream_request_check_cost (const StreamRequest *request, guint64 most, GError **error);

G_END_DECLS
