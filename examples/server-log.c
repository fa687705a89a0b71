/* The example servers' log lines: see server-log.h. */
#include "server-log.h"

#include <stdio.h>

#include "escape.h" /* common/escape.h, the tool's own */

void
server_log (const gchar *server, const gchar *format, ...)
{
  va_list args;

  va_start (args, format);
  server_logv (server, format, args);
  va_end (args);
}

void
server_logv (const gchar *server, const gchar *format, va_list args)
{
  GString *text = g_string_new (NULL);

  g_string_append_vprintf (text, format, args);
  server_log_cut (text, SERVER_LOG_LINE_MAX);
  fprintf (stderr, "%s: %s\n", server, text->str);
  g_string_free (text, TRUE);
}

void
server_log_error (const gchar *server, const gchar *what, const GError *error)
{
  g_autofree gchar *shown_what = what ? escape_text (what) : NULL;
  g_autofree gchar *shown_message = escape_text (error->message);

  if (shown_what)
    server_log (server, "%s: %s", shown_what, shown_message);
  else
    server_log (server, "%s", shown_message);
}

void
server_log_cut (GString *text, gsize most)
{
  gsize length = most;

  if (text->len <= most)
    return;
  /* Back to the first byte of the character that the cut would split: a
   * continuation byte is 10xxxxxx. */
  while (length > 0 && ((guchar) text->str[length] & 0xc0) == 0x80)
    length--;
  g_string_truncate (text, length);
  g_string_append (text, SERVER_LOG_CUT_MARK);
}

gchar *
escape_text (const gchar *text)
{
  GString *out = g_string_new (NULL);

  escape_append_text (out, text);
  return g_string_free (out, FALSE);
}
