/* The Motion JPEG stream of a request: see jpeg-stream.h. */
#include "jpeg-stream.h"

#include <gio/gio.h>
#include <url-option-parser.h>

#include "picture-format.h"

/* The values follow the field order of JpegStream. Quality 85 equals a compression of 15, and
   "identity" is what directions gives for rotation 0 without mirroring, so the defaults need no
   lookup. */
static const JpegStream default_stream = { 640, 480, 30, 1, 85, 0, "identity" };

const gchar *const jpeg_stream_options[] = {
  "videocodec", "resolution", "fps", "compression", "rotation", "mirror", NULL
};

/* The picture is mirrored (left to right) first, then rotated clockwise. */
static const struct { guint rotation; const gchar *plain, *mirrored; } directions[] = {
  { 0, "identity", "horiz" }, { 90, "90r", "ur-ll" },
  { 180, "180", "vert" }, { 270, "90l", "ul-lr" },
};

/* RTP JPEG carries the size in units of 8 pixels, in one byte each. */
static const SizeRule jpeg_sizes = { 8, 2040, 8, "multiples of 8 from 8 to 2040" };

/* When this returns FALSE, stream may be partly overwritten, for example with the refused frame
   rate, so callers must not use it. */
gboolean
jpeg_stream_from_values (GHashTable *values, JpegStream *stream, GError **error)
{
  const GValue *value;
  gboolean mirror = FALSE;

  *stream = default_stream;
  if (!values)
    return TRUE;
  if ((value = g_hash_table_lookup (values, "resolution")) &&
      !read_resolution (g_value_get_string (value), &jpeg_sizes, &stream->width,
                       &stream->height, error))
    return FALSE;
  if ((value = g_hash_table_lookup (values, "fps")) &&
      !read_frame_rate (value, &stream->fps_n, &stream->fps_d, error))
    return FALSE;
  /* The subtraction is unsigned, so it relies on a compression of at most 100; 30 gives quality
     70. */
  if ((value = g_hash_table_lookup (values, "compression")))
    stream->quality = 100 - g_value_get_uint (value);
  if ((value = g_hash_table_lookup (values, "rotation")))
    stream->rotation = g_value_get_uint (value);
  if ((value = g_hash_table_lookup (values, "mirror")))
    mirror = g_value_get_boolean (value);
  /* Runs after both options are read, since the direction depends on the pair: 90 with mirror
     gives "ur-ll". A rotation that is not in the table keeps the default direction. The strings
     are static, so a JpegStream owns nothing to free. */
  for (gsize i = 0; i < G_N_ELEMENTS (directions); i++)
    if (directions[i].rotation == stream->rotation)
      stream->direction = mirror ? directions[i].mirrored : directions[i].plain;
  return TRUE;
}

/* Rotating by 90 or 270 swaps the size of the source. */
gchar *
jpeg_stream_launch_line (const JpegStream *stream)
{
  /* For 640x480 pictures rotated by 90, the source makes 480x640 and videoflip turns that into
     640x480. */
  gboolean swap = stream->rotation == 90 || stream->rotation == 270;

  return g_strdup_printf ("videotestsrc is-live=true"
                          " ! video/x-raw,format=I420,width=%u,height=%u,framerate=%d/%d"
                          " ! videoflip video-direction=%s ! jpegenc quality=%u",
                          swap ? stream->height : stream->width,
                          swap ? stream->width : stream->height, stream->fps_n, stream->fps_d,
                          stream->direction, stream->quality);
}
