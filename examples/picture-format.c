/* A request's picture size and frame rate: see picture-format.h. */
#include "picture-format.h"

#include <gio/gio.h>
#include <url-option-parser.h>
#include <string.h>

/* These sizes are returned without a check against the caller's SizeRule, so an entry added here
   must itself fit the rules in use; all of these sides are multiples of 8. */
static const struct { const gchar *name; guint width, height; } named_sizes[] = {
  { "QCIF", 176, 144 }, { "CIF", 352, 288 }, { "2CIF", 704, 288 },
  { "4CIF", 704, 576 }, { "D1", 720, 576 },
};

static gboolean
read_dimension (const gchar *text, const SizeRule *rule, guint *dimension)
{
  guint64 number;

  /* The whole text must be a decimal number in range. With a range of 8 to 2040 and a multiple of
     8, 644 is refused because it leaves 4. */
  if (!g_ascii_string_to_unsigned (text, 10, rule->minimum, rule->maximum, &number, NULL) ||
      number % rule->multiple != 0)
    return FALSE;
  *dimension = (guint) number;
  return TRUE;
}

gboolean
read_resolution (const gchar *text, const SizeRule *rule, guint *width, guint *height,
                 GError **error)
{
  if (strchr (text, 'x')) {
    /* At most two parts: "640x480x2" leaves "480x2" as the height, which fails as a number. */
    g_auto (GStrv) sides = g_strsplit (text, "x", 2);
    if (read_dimension (sides[0], rule, width) && read_dimension (sides[1], rule, height))
      return TRUE;
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                 "unsupported resolution %s: width and height are %s", text, rule->in_words);
    return FALSE;
  }
  for (gsize i = 0; i < G_N_ELEMENTS (named_sizes); i++) {
    if (g_ascii_strcasecmp (text, named_sizes[i].name) == 0) {
      *width = named_sizes[i].width;
      *height = named_sizes[i].height;
      return TRUE;
    }
  }
  g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "unknown resolution %s", text);
  return FALSE;
}

gboolean
read_frame_rate (const GValue *value, gint *fps_n, gint *fps_d, GError **error)
{
  /* Stored before the check, so the refusal can print the rate. */
  g_value_get_fraction (value, fps_n, fps_d);
  /* Dividing as doubles keeps the fraction: 241/2 is 120.5 and is refused, where integer division
     would give 120. */
  if (*fps_n == 0 || (gdouble) *fps_n / *fps_d > 120) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                 "unsupported frame rate %d/%d: above 0 and up to 120", *fps_n, *fps_d);
    return FALSE;
  }
  return TRUE;
}
