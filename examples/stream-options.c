/* The stream kinds and their options: see stream-options.h. */
#include "stream-options.h"

#include <gio/gio.h>
#include <string.h>

typedef struct _StreamKind StreamKind;
typedef struct _StreamOption StreamOption;

/* Reads @value, the parsed value of @row's option (which the library has
 * checked against the option's own syntax), into @request; sets a
 * G_IO_ERROR_NOT_SUPPORTED error where a stream of @kind cannot have it. */
typedef gboolean ReadOption (const StreamOption *row, const GValue *value, const StreamKind *kind,
                             StreamRequest *request, GError **error);

/* The elements that make @request's stream of a kind, up to and including
 * its encoder, in gst_parse_launch syntax. */
typedef gchar *MakeElements (const StreamRequest *request);

/* One option that a stream kind serves, and how its value is read. */
struct _StreamOption {
  const gchar *option;
  ReadOption *read;
  const gchar *only; /* for read_only_value: the one value served */
};

/* The sizes a stream can have. */
typedef struct {
  guint minimum, maximum; /* of the width and of the height */
  guint multiple;         /* that the width and the height each are */
  const gchar *in_words;  /* the rule, for a refusal */
} SizeRule;

/* A stream kind: the media type as the library names it, its options, and
 * the elements that make it. */
struct _StreamKind {
  const gchar *media_type;
  const StreamOption *options; /* ended by a row without an option */
  const SizeRule *sizes;       /* video */
  VideoStream defaults;        /* video */
  const gchar *const *profiles; /* h264profile's values that its encoder makes, as caps name them */
  MakeElements *elements;
  const gchar *payloader, *payloader_settings; /* the RTP payloader after them */
};

static ReadOption read_chosen, read_audio, read_resolution, read_frame_rate, read_compression,
    read_rotation, read_mirror, read_profile, read_gop_length, read_gop_mode, read_only_value;
static MakeElements jpeg_elements, h264_elements, h265_elements, g711_elements;

/* --- The stream kinds --- */

/* RTP JPEG carries the size in units of 8 pixels, in one byte each. */
static const SizeRule jpeg_sizes = { 8, 2040, 8, "multiples of 8 from 8 to 2040" };

/* 4:2:0 pictures, which the encoders take, have an even width and height. */
static const SizeRule encoded_sizes = { 16, 4096, 2, "even numbers from 16 to 4096" };

static const StreamOption jpeg_options[] = {
  { "videocodec", read_chosen, NULL },
  { "resolution", read_resolution, NULL },
  { "fps", read_frame_rate, NULL },
  { "compression", read_compression, NULL },
  { "rotation", read_rotation, NULL },
  { "mirror", read_mirror, NULL },
  { NULL, NULL, NULL },
};

/* The catalogue's options of h264 and h265, one list for the two: neither
 * encoder lowers its rate where the picture does not change, nor leaves
 * out frames of a still picture, nor sends an empty frame in place of one
 * it had no time for: the last three are served as the encoders work
 * anyway. */
static const StreamOption h26x_options[] = {
  { "videocodec", read_chosen, NULL },
  { "resolution", read_resolution, NULL },
  { "fps", read_frame_rate, NULL },
  { "h264profile", read_profile, NULL },
  { "videozmaxgoplength", read_gop_length, NULL },
  { "videozgopmode", read_gop_mode, NULL },
  { "videozstrength", read_only_value, "off" },
  { "videozfpsmode", read_only_value, "fixed" },
  { "videoframeskipmode", read_only_value, "drop" },
  { NULL, NULL, NULL },
};

static const StreamOption g711_options[] = {
  { "audiocodec", read_audio, NULL },
  { NULL, NULL, NULL },
};

/* The H.264 encoder makes the three profiles that h264profile names; the
 * H.265 encoder makes 8-bit 4:2:0 pictures in the main profile alone. */
static const gchar *const h264_profiles[] = { "baseline", "main", "high", NULL };
static const gchar *const h265_profiles[] = { "main", NULL };

/* Every kind's defaults: 640x480 at 30 frames a second. */
#define DEFAULT_SIZE_AND_RATE 640, 480, 30, 1

static const StreamKind video_kinds[] = {
  { "jpeg", jpeg_options, &jpeg_sizes,
    { DEFAULT_SIZE_AND_RATE, .quality = 85 },
    NULL, jpeg_elements, "rtpjpegpay", "pt=26" },
  { "h264", h26x_options, &encoded_sizes,
    { DEFAULT_SIZE_AND_RATE, .profile = "high", .gop_length = 30, .fixed_gop = TRUE },
    h264_profiles, h264_elements, "rtph264pay", "pt=96 config-interval=1" },
  { "h265", h26x_options, &encoded_sizes,
    { DEFAULT_SIZE_AND_RATE, .profile = "main", .gop_length = 30, .fixed_gop = TRUE },
    h265_profiles, h265_elements, "rtph265pay", "pt=96 config-interval=1" },
};

/* RTP's static payload type 0. */
static const StreamKind g711_kind = {
  "g711", g711_options, NULL, { 0 }, NULL, g711_elements, "rtppcmupay", "pt=0",
};

/* --- Walking the tables --- */

static const StreamKind *
video_kind (const gchar *media_type)
{
  for (gsize i = 0; i < G_N_ELEMENTS (video_kinds); i++)
    if (strcmp (video_kinds[i].media_type, media_type) == 0)
      return &video_kinds[i];
  g_return_val_if_reached (NULL);
}

static const StreamOption *
find_option (const StreamKind *kind, const gchar *option)
{
  for (const StreamOption *row = kind->options; row->option; row++)
    if (strcmp (row->option, option) == 0)
      return row;
  return NULL;
}

/* Reads the values of @kind's options in the order of its table, so that
 * the first refusal is the same whatever the order of the query. */
static gboolean
read_options (const StreamKind *kind, GHashTable *values, StreamRequest *request, GError **error)
{
  for (const StreamOption *row = kind->options; row->option; row++) {
    const GValue *value = g_hash_table_lookup (values, row->option);

    if (value && !row->read (row, value, kind, request, error))
      return FALSE;
  }
  return TRUE;
}

/* Refuses the first name of @raw_values, in byte order whatever the
 * table's order, that neither @video nor @audio (may be NULL) serves. */
static gboolean
check_served (GHashTable *raw_values, const StreamKind *video, const StreamKind *audio,
              GError **error)
{
  g_autoptr (GList) names = g_list_sort (g_hash_table_get_keys (raw_values), (GCompareFunc) strcmp);

  for (GList *name = names; name; name = name->next) {
    if (!find_option (video, name->data) && !(audio && find_option (audio, name->data))) {
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                   "option %s is not served here", (const gchar *) name->data);
      return FALSE;
    }
  }
  return TRUE;
}

static gchar *
rtp_elements (const StreamKind *kind, const StreamRequest *request, guint payload)
{
  g_autofree gchar *elements = kind->elements (request);

  return g_strdup_printf ("%s ! %s name=pay%u %s", elements, kind->payloader, payload,
                          kind->payloader_settings);
}

static gchar *
launch_line (const StreamServed *served, const StreamKind *video, const StreamRequest *request)
{
  if (!served->rtp)
    return video->elements (request);

  g_autofree gchar *video_rtp = rtp_elements (video, request, 0);
  g_autofree gchar *audio_rtp = request->audio ? rtp_elements (&g711_kind, request, 1) : NULL;
  return g_strdup_printf ("( %s%s%s )", video_rtp, audio_rtp ? " " : "",
                          audio_rtp ? audio_rtp : "");
}

UrlOptionParserContext *
stream_served_context_new (const StreamServed *served, GError **error)
{
  static const gchar *audio_types[] = { "g711", NULL };
  g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();

  if (!url_option_parser_set_supported_video_media_types (context, served->video_types[0],
                                                          (const gchar **) served->video_types,
                                                          error) ||
      (served->audio &&
       !url_option_parser_set_supported_audio_media_types (context, "g711", audio_types, error)))
    return NULL;
  return g_steal_pointer (&context);
}

gboolean
stream_request_read (const StreamServed *served, const gchar *query, GHashTable *stream_profiles,
                     StreamRequest *request, GError **error)
{
  g_autoptr (UrlOptionParserContext) context = NULL;
  g_autoptr (GHashTable) values = NULL;
  const StreamKind *kind;

  memset (request, 0, sizeof *request);
  if (query && *query) {
    if (!(context = stream_served_context_new (served, error)))
      return FALSE;
    if (stream_profiles)
      url_option_parser_set_stream_profiles (context, stream_profiles);
    if (!url_option_parser_parse (context, query, &values, error))
      return FALSE;
  }

  /* The media type that the parse chose, named by the query or the
   * default: one of the served list. */
  kind = video_kind (context ? url_option_parser_get_chosen_video_media_type (context)
                             : served->video_types[0]);
  request->video_type = kind->media_type;
  request->video = kind->defaults;
  if (values &&
      (!check_served (url_option_parser_get_raw_values (context), kind,
                      served->audio ? &g711_kind : NULL, error) ||
       !read_options (kind, values, request, error) ||
       (served->audio && !read_options (&g711_kind, values, request, error))))
    return FALSE;
  request->launch_line = launch_line (served, kind, request);
  return TRUE;
}

void
stream_request_clear (StreamRequest *request)
{
  g_free (request->launch_line);
  memset (request, 0, sizeof *request);
}

gboolean
stream_option_is_served (const StreamServed *served, const gchar *media_type, const gchar *option)
{
  gboolean any = *media_type == '\0';

  for (const gchar *const *type = served->video_types; *type; type++)
    if ((any || strcmp (*type, media_type) == 0) && find_option (video_kind (*type), option))
      return TRUE;
  return served->audio && (any || strcmp (media_type, "g711") == 0) &&
         find_option (&g711_kind, option);
}

/* A picture has under 2^25 pixels and the rate's numerator is under 2^31,
 * so that the product fits. */
guint64
stream_request_cost (const StreamRequest *request)
{
  const VideoStream *video = &request->video;
  const guint64 pixels = (guint64) video->width * video->height;

  return (pixels * (guint64) video->fps_n + (guint64) video->fps_d - 1) / (guint64) video->fps_d;
}

gboolean
stream_request_check_cost (const StreamRequest *request, guint64 most, GError **error)
{
  const guint64 cost = stream_request_cost (request);

  if (cost <= most)
    return TRUE;
  g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
               "costs %" G_GUINT64_FORMAT " pixels a second, more than the %" G_GUINT64_FORMAT
               " served here", cost, most);
  return FALSE;
}

/* --- Reading the values --- */

/* videocodec: the kind is chosen from it before its table is read. */
static gboolean
read_chosen (const StreamOption *row, const GValue *value, const StreamKind *kind,
             StreamRequest *request, GError **error)
{
  return TRUE;
}

/* audiocodec: the library has checked the name against the served list. */
static gboolean
read_audio (const StreamOption *row, const GValue *value, const StreamKind *kind,
            StreamRequest *request, GError **error)
{
  request->audio = TRUE;
  return TRUE;
}

static const struct { const gchar *name; guint width, height; } named_sizes[] = {
  { "QCIF", 176, 144 }, { "CIF", 352, 288 }, { "2CIF", 704, 288 },
  { "4CIF", 704, 576 }, { "D1", 720, 576 },
};

static gboolean
read_dimension (const gchar *text, const SizeRule *rule, guint *dimension)
{
  guint64 number;

  if (!g_ascii_string_to_unsigned (text, 10, rule->minimum, rule->maximum, &number, NULL) ||
      number % rule->multiple != 0)
    return FALSE;
  *dimension = (guint) number;
  return TRUE;
}

/* resolution: "WxH" (the parser has checked the shape), within the kind's
 * size rule, or a named size in any case. */
static gboolean
read_resolution (const StreamOption *row, const GValue *value, const StreamKind *kind,
                 StreamRequest *request, GError **error)
{
  const gchar *text = g_value_get_string (value);
  VideoStream *video = &request->video;

  if (strchr (text, 'x')) {
    g_auto (GStrv) sides = g_strsplit (text, "x", 2);
    if (read_dimension (sides[0], kind->sizes, &video->width) &&
        read_dimension (sides[1], kind->sizes, &video->height))
      return TRUE;
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                 "unsupported resolution %s: width and height are %s", text,
                 kind->sizes->in_words);
    return FALSE;
  }
  for (gsize i = 0; i < G_N_ELEMENTS (named_sizes); i++) {
    if (g_ascii_strcasecmp (text, named_sizes[i].name) == 0) {
      video->width = named_sizes[i].width;
      video->height = named_sizes[i].height;
      return TRUE;
    }
  }
  g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "unknown resolution %s", text);
  return FALSE;
}

/* fps: a GFraction, above 0 and up to 120 frames a second, what the
 * servers make. */
static gboolean
read_frame_rate (const StreamOption *row, const GValue *value, const StreamKind *kind,
                 StreamRequest *request, GError **error)
{
  gint fps_n, fps_d;

  g_value_get_fraction (value, &fps_n, &fps_d);
  if (fps_n == 0 || (gdouble) fps_n / fps_d > 120) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                 "unsupported frame rate %d/%d: above 0 and up to 120", fps_n, fps_d);
    return FALSE;
  }
  request->video.fps_n = fps_n;
  request->video.fps_d = fps_d;
  return TRUE;
}

static gboolean
read_compression (const StreamOption *row, const GValue *value, const StreamKind *kind,
                  StreamRequest *request, GError **error)
{
  request->video.quality = 100 - g_value_get_uint (value);
  return TRUE;
}

static gboolean
read_rotation (const StreamOption *row, const GValue *value, const StreamKind *kind,
               StreamRequest *request, GError **error)
{
  request->video.rotation = g_value_get_uint (value);
  return TRUE;
}

static gboolean
read_mirror (const StreamOption *row, const GValue *value, const StreamKind *kind,
             StreamRequest *request, GError **error)
{
  request->video.mirror = g_value_get_boolean (value);
  return TRUE;
}

/* h264profile: one of the profiles that the kind's encoder makes, by its
 * caps name; the parser has checked the name, in any case. */
static gboolean
read_profile (const StreamOption *row, const GValue *value, const StreamKind *kind,
              StreamRequest *request, GError **error)
{
  const gchar *asked = g_value_get_string (value);

  for (const gchar *const *profile = kind->profiles; *profile; profile++) {
    if (g_ascii_strcasecmp (asked, *profile) == 0) {
      request->video.profile = *profile;
      return TRUE;
    }
  }
  g_autofree gchar *served = g_strjoinv (", ", (gchar **) kind->profiles);
  g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "%s %s is not served here for %s: only %s",
               row->option, asked, kind->media_type, served);
  return FALSE;
}

static gboolean
read_gop_length (const StreamOption *row, const GValue *value, const StreamKind *kind,
                 StreamRequest *request, GError **error)
{
  request->video.gop_length = g_value_get_uint (value);
  return TRUE;
}

static gboolean
read_gop_mode (const StreamOption *row, const GValue *value, const StreamKind *kind,
               StreamRequest *request, GError **error)
{
  request->video.fixed_gop = g_ascii_strcasecmp (g_value_get_string (value), "fixed") == 0;
  return TRUE;
}

/* A keyword option that the encoders honour in one value only. */
static gboolean
read_only_value (const StreamOption *row, const GValue *value, const StreamKind *kind,
                 StreamRequest *request, GError **error)
{
  if (g_ascii_strcasecmp (g_value_get_string (value), row->only) == 0)
    return TRUE;
  g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "%s %s is not served here: only %s",
               row->option, g_value_get_string (value), row->only);
  return FALSE;
}

/* --- The elements of each kind, one function per encoder --- */

static gchar *
video_source (guint width, guint height, const VideoStream *video)
{
  return g_strdup_printf ("videotestsrc is-live=true"
                          " ! video/x-raw,format=I420,width=%u,height=%u,framerate=%d/%d",
                          width, height, video->fps_n, video->fps_d);
}

/* The picture is mirrored (left to right) first, then rotated clockwise;
 * rotating by 90 or 270 swaps the size of the source. */
static gchar *
jpeg_elements (const StreamRequest *request)
{
  static const struct { guint rotation; const gchar *plain, *mirrored; } directions[] = {
    { 0, "identity", "horiz" }, { 90, "90r", "ur-ll" },
    { 180, "180", "vert" }, { 270, "90l", "ul-lr" },
  };
  const VideoStream *video = &request->video;
  gboolean swap = video->rotation == 90 || video->rotation == 270;
  g_autofree gchar *source = video_source (swap ? video->height : video->width,
                                           swap ? video->width : video->height, video);
  const gchar *direction = "identity";

  for (gsize i = 0; i < G_N_ELEMENTS (directions); i++)
    if (directions[i].rotation == video->rotation)
      direction = video->mirror ? directions[i].mirrored : directions[i].plain;
  return g_strdup_printf ("%s ! videoflip video-direction=%s ! jpegenc quality=%u", source,
                          direction, video->quality);
}

/* A frame that comes while the encoder is still busy is dropped, in front
 * of the encoder (videoframeskipmode=drop): the queue holds four. The RTSP
 * server's sinks hold each picture until its time plus the pipeline's
 * latency, which for x264 is a frame and 20 ms, and the queue's thread
 * with it; the frames that come meanwhile, 3.4 at 120 fps, wait in the
 * queue. */
#define DROPPING_QUEUE "queue leaky=downstream max-size-buffers=4 max-size-bytes=0 max-size-time=0"

/* Key frames come every gop_length frames; in a fixed GOP the encoder's
 * scene-cut detection is off, so they come at no other time. x264 is
 * tuned for latency. SPS and PPS are in the SDP, and come before a key
 * frame once a second at most (the payloaders' config-interval=1): with -1
 * they come before each slice of a key frame (x264 cuts a picture into one
 * slice a thread), where some clients start a new picture. */
static gchar *
h264_elements (const StreamRequest *request)
{
  const VideoStream *video = &request->video;
  g_autofree gchar *source = video_source (video->width, video->height, video);

  return g_strdup_printf ("%s ! " DROPPING_QUEUE
                          " ! x264enc tune=zerolatency speed-preset=superfast key-int-max=%u%s"
                          " ! video/x-h264,profile=%s",
                          source, video->gop_length,
                          video->fixed_gop ? " option-string=scenecut=0" : "", video->profile);
}

/* As for H.264; x265's scene cuts need its look-ahead, which the latency
 * tuning turns off, so it keeps it down to 5 fps: below, waiting for the
 * look-ahead's frames would take seconds before the first picture (at 1/2
 * fps, longer than a client waits), and its key frames come only at the
 * GOP's length. A closed GOP lets a client that joins a shared stream
 * start at any key frame. */
static gchar *
h265_elements (const StreamRequest *request)
{
  const VideoStream *video = &request->video;
  g_autofree gchar *source = video_source (video->width, video->height, video);

  return g_strdup_printf ("%s ! " DROPPING_QUEUE
                          " ! x265enc speed-preset=superfast%s key-int-max=%u"
                          " option-string=open-gop=0%s ! video/x-h265,profile=%s",
                          source, video->fps_n < 5 * video->fps_d ? " tune=zerolatency" : "",
                          video->gop_length, video->fixed_gop ? ":scenecut=0" : "",
                          video->profile);
}

/* G.711 mu-law, 8000 Hz, one channel, in packets of 20 ms. */
static gchar *
g711_elements (const StreamRequest *request)
{
  return g_strdup ("audiotestsrc is-live=true volume=0.1 samplesperbuffer=160"
                   " ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! mulawenc");
}
