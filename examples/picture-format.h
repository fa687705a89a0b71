/* What the example servers make of a request's picture size and frame rate. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

/* The sizes a stream can have. */
typedef struct {
  guint minimum, maximum; /* of the width and of the height */
  guint multiple;         /* that the width and the height each are */
  const gchar *in_words;  /* the rule, for a refusal */
} SizeRule;

/* Reads @text, "WxH" (the parser has checked the shape) or a named size
 * (QCIF, CIF, 2CIF, 4CIF or D1, in any case), into @width and @height.
 * Sets a G_IO_ERROR_NOT_SUPPORTED error when "WxH" breaks @rule or the
 * name is not one of those. */
gboolean read_resolution (const gchar *text, const SizeRule *rule, guint *width, guint *height,
                          GError **error);

/* Reads @value, a parsed frame rate (a GFraction), into @fps_n and
 * @fps_d. Sets a G_IO_ERROR_NOT_SUPPORTED error when the rate is not
 * above 0 and up to 120 frames a second, what the servers make. */
gboolean read_frame_rate (const GValue *value, gint *fps_n, gint *fps_d, GError **error);

G_END_DECLS
