/* The Motion JPEG stream that a request's parsed values ask for, shared by
 * the example servers: the checks of what the pictures can be, and the
 * GStreamer elements that make them from a test source. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* What a jpeg request asks for, checked, with the defaults filled in. */
typedef struct {
  guint width, height;    /* of the pictures as sent, after rotating */
  gint fps_n, fps_d;
  guint quality;          /* the encoder's quality, 100 - compression */
  guint rotation;         /* clockwise */
  const gchar *direction; /* videoflip's video-direction */
} JpegStream;

/* The options a jpeg stream is made from; NULL-terminated. */
extern const gchar *const jpeg_stream_options[];

/* Fills @stream from @values, a parse's parsed values table of the jpeg
 * media type (or NULL for a request without a query: the defaults). Sets
 * a G_IO_ERROR_NOT_SUPPORTED error naming the value when the pictures
 * cannot be made so. Options other than jpeg_stream_options are not read. */
gboolean jpeg_stream_from_values (GHashTable *values, JpegStream *stream, GError **error);

/* The elements that make @stream's pictures, up to and including the JPEG
 * encoder, in gst_parse_launch syntax; a payloader or muxer goes after it.
 * Every value in it is a number or a fixed name, none is text from the
 * client. Free with g_free. */
gchar *jpeg_stream_launch_line (const JpegStream *stream);

G_END_DECLS
