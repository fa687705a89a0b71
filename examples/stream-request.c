/* The example RTSP server's request: see stream-request.h. */
#include "stream-request.h"

#include <gio/gio.h>
#include <url-option-parser.h>
#include <string.h>

#include "picture-format.h"
#include "served-options.h"

/* The options of an h264 or h265 stream that the encoders can honour. */
static const gchar *const encoded_stream_options[] = {
  "videocodec", "resolution", "fps", "h264profile", "videozmaxgoplength", "videozgopmode",
  "videozstrength", "videozfpsmode", "videoframeskipmode", NULL
};

static const EncodedStream default_encoded_stream = { 640, 480, 30, 1, NULL, 30, TRUE };

/* A keyword option that the encoders honour in one value only. */
static gboolean
check_only (GHashTable *values, const gchar *option, const gchar *served, GError **error)
{
  const GValue *value = g_hash_table_lookup (values, option);

  if (!value || g_ascii_strcasecmp (g_value_get_string (value), served) == 0)
    return TRUE;
  g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "%s %s is not served here: only %s",
               option, g_value_get_string (value), served);
  return FALSE;
}

/* 4:2:0 pictures, which the encoders take, have an even width and height. */
static const SizeRule encoded_sizes = { 16, 4096, 2, "even numbers from 16 to 4096" };

/* The H.265 encoder makes 8-bit 4:2:0 pictures in the main profile alone. */
static gboolean
read_profile (const gchar *text, StreamVideoCodec codec, EncodedStream *stream, GError **error)
{
  static const gchar *const h264_profiles[] = { "baseline", "main", "high" };

  if (codec == STREAM_VIDEO_H265) {
    if (g_ascii_strcasecmp (text, "main") == 0)
      return TRUE;
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                 "h264profile %s is not served here for h265: only main", text);
    return FALSE;
  }
  for (gsize i = 0; i < G_N_ELEMENTS (h264_profiles); i++)
    if (g_ascii_strcasecmp (text, h264_profiles[i]) == 0)
      stream->profile = h264_profiles[i];
  return TRUE;
}

static gboolean
encoded_stream_from_values (GHashTable *values, StreamVideoCodec codec, EncodedStream *stream,
                            GError **error)
{
  const GValue *value;

  *stream = default_encoded_stream;
  stream->profile = codec == STREAM_VIDEO_H265 ? "main" : "high";
  if ((value = g_hash_table_lookup (values, "resolution")) &&
      !read_resolution (g_value_get_string (value), &encoded_sizes, &stream->width,
                       &stream->height, error))
    return FALSE;
  if ((value = g_hash_table_lookup (values, "fps")) &&
      !read_frame_rate (value, &stream->fps_n, &stream->fps_d, error))
    return FALSE;
  if ((value = g_hash_table_lookup (values, "h264profile")) &&
      !read_profile (g_value_get_string (value), codec, stream, error))
    return FALSE;
  if ((value = g_hash_table_lookup (values, "videozmaxgoplength")))
    stream->gop_length = g_value_get_uint (value);
  if ((value = g_hash_table_lookup (values, "videozgopmode")))
    stream->fixed_gop = g_ascii_strcasecmp (g_value_get_string (value), "fixed") == 0;
  /* Neither encoder lowers its rate where the picture does not change, nor
   * leaves out frames of a still picture, nor sends an empty frame in
   * place of one it had no time for: these three are served as the
   * encoders work anyway. */
  return check_only (values, "videozstrength", "off", error) &&
         check_only (values, "videozfpsmode", "fixed", error) &&
         check_only (values, "videoframeskipmode", "drop", error);
}

gboolean
stream_request_parse (const gchar *query, GHashTable *stream_profiles, StreamRequest *request,
                      GError **error)
{
  static const gchar *video_types[] = { "jpeg", "h264", "h265", NULL };
  static const gchar *audio_types[] = { "g711", NULL };
  g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
  g_autoptr (GHashTable) values = NULL;
  const GValue *codec;

  memset (request, 0, sizeof *request);
  if (!query || !*query)
    return jpeg_stream_from_values (NULL, &request->jpeg, error);
  if (!url_option_parser_set_supported_video_media_types (context, "jpeg", video_types, error) ||
      !url_option_parser_set_supported_audio_media_types (context, "g711", audio_types, error))
    return FALSE;
  if (stream_profiles)
    url_option_parser_set_stream_profiles (context, stream_profiles);
  if (!url_option_parser_parse (context, query, &values, error))
    return FALSE;

  /* The library has checked the codecs' names against the lists above. */
  codec = g_hash_table_lookup (values, "videocodec");
  if (codec && strcmp (g_value_get_string (codec), "h264") == 0)
    request->codec = STREAM_VIDEO_H264;
  else if (codec && strcmp (g_value_get_string (codec), "h265") == 0)
    request->codec = STREAM_VIDEO_H265;
  request->audio = g_hash_table_contains (values, "audiocodec");

  /* audiocodec is served with every video media type. */
  GHashTable *raw_values = url_option_parser_get_raw_values (context);
  if (request->codec == STREAM_VIDEO_JPEG)
    return check_served (raw_values, jpeg_stream_options, "audiocodec", error) &&
           jpeg_stream_from_values (values, &request->jpeg, error);
  return check_served (raw_values, encoded_stream_options, "audiocodec", error) &&
         encoded_stream_from_values (values, request->codec, &request->encoded, error);
}

/* A frame that comes while the encoder is still busy is dropped, in front
 * of the encoder: the queue holds four. The server's sinks hold each
 * picture until its time plus the pipeline's latency, which for x264 is a
 * frame and 20 ms, and the queue's thread with it; the frames that come
 * meanwhile, 3.4 at 120 fps, wait in the queue. Key frames come every
 * gop_length frames; in a fixed GOP the encoder's scene-cut detection is
 * off, so they come at no other time. x264 is tuned for latency; x265's
 * scene cuts need its look-ahead, which that tuning turns off, so it keeps
 * it down to 5 fps: below, waiting for the look-ahead's frames would take
 * seconds before the first picture (at 1/2 fps, longer than a client
 * waits), and its key frames come only at the GOP's length. SPS and PPS
 * are in the SDP, and come before a key frame once a second at most
 * (config-interval=1): with -1 they come before each slice of a key frame
 * (x264 cuts a picture into one slice a thread), where some clients start
 * a new picture. A closed GOP lets a client that joins a shared stream
 * start at any key frame. */
static gchar *
encoded_launch_line (const StreamRequest *request)
{
  const EncodedStream *stream = &request->encoded;
  g_autofree gchar *encoder = NULL;

  if (request->codec == STREAM_VIDEO_H264)
    encoder = g_strdup_printf ("x264enc tune=zerolatency speed-preset=superfast key-int-max=%u%s"
                               " ! video/x-h264,profile=%s ! rtph264pay",
                               stream->gop_length, stream->fixed_gop ? " option-string=scenecut=0" : "",
                               stream->profile);
  else
    encoder = g_strdup_printf ("x265enc speed-preset=superfast%s key-int-max=%u"
                               " option-string=open-gop=0%s ! video/x-h265,profile=%s ! rtph265pay",
                               stream->fps_n < 5 * stream->fps_d ? " tune=zerolatency" : "",
                               stream->gop_length, stream->fixed_gop ? ":scenecut=0" : "",
                               stream->profile);
  return g_strdup_printf ("videotestsrc is-live=true"
                          " ! video/x-raw,format=I420,width=%u,height=%u,framerate=%d/%d"
                          " ! queue leaky=downstream max-size-buffers=4 max-size-bytes=0 max-size-time=0"
                          " ! %s name=pay0 pt=96 config-interval=1",
                          stream->width, stream->height, stream->fps_n, stream->fps_d, encoder);
}

gchar *
stream_request_launch_line (const StreamRequest *request)
{
  g_autofree gchar *video = NULL;

  if (request->codec == STREAM_VIDEO_JPEG) {
    g_autofree gchar *pictures = jpeg_stream_launch_line (&request->jpeg);
    video = g_strdup_printf ("%s ! rtpjpegpay name=pay0 pt=26", pictures);
  } else {
    video = encoded_launch_line (request);
  }
  /* G.711 mu-law, RTP's static payload type 0, in packets of 20 ms. */
  return g_strdup_printf ("( %s%s )", video,
                          request->audio ? " audiotestsrc is-live=true volume=0.1 samplesperbuffer=160"
                                           " ! audio/x-raw,format=S16LE,rate=8000,channels=1"
                                           " ! mulawenc ! rtppcmupay name=pay1 pt=0"
                                         : "");
}
