/* What the example servers write of a client's text: see log-text.h. */
#include "log-text.h"

#include "escape.h" /* tools/escape.h */

gchar *
escape_text (const gchar *text)
{
  GString *out = g_string_new (NULL);

  escape_append_text (out, text);
  return g_string_free (out, FALSE);
}
