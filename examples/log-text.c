/* What the example servers write of a client's text: see log-text.h. */
#include "log-text.h"

/* Characters that change the order or the visibility of the text around
 * them; shown as escapes so that a log line reads as it was sent. */
static gboolean
is_invisible_format (gunichar ch)
{
  return ch == 0x061c || ch == 0x200e || ch == 0x200f || (ch >= 0x202a && ch <= 0x202e) ||
         (ch >= 0x2066 && ch <= 0x2069) || ch == 0xfeff;
}

gchar *
escape_text (const gchar *text)
{
  GString *out = g_string_new (NULL);

  for (const gchar *p = text; *p; p++) {
    const guchar c = (guchar) *p;
    const gunichar ch = c < 0x80 ? c : g_utf8_get_char_validated (p, -1);

    if (c == '\\')
      g_string_append (out, "\\\\");
    else if (c == '\n')
      g_string_append (out, "\\n");
    else if (c == '\r')
      g_string_append (out, "\\r");
    else if (c == '\t')
      g_string_append (out, "\\t");
    else if (c < 0x20 || c == 0x7f || ch > 0x10ffff) /* not UTF-8: (gunichar) -1 or -2 */
      g_string_append_printf (out, "\\x%02x", c);
    else if (c < 0x80)
      g_string_append_c (out, (gchar) c);
    else {
      const gchar *next = g_utf8_next_char (p);

      if (ch <= 0x9f || is_invisible_format (ch))
        g_string_append_printf (out, "\\u%04x", ch);
      else
        g_string_append_len (out, p, next - p);
      p = next - 1;
    }
  }
  return g_string_free (out, FALSE);
}
