/* The example servers' log lines: see server-log.h. */
#include "server-log.h"

#include <stdio.h>
#include <string.h>

void
server_log (const gchar *server, const gchar *format, ...)
{
  va_list args;
  g_autofree gchar *text = NULL;
  gsize length;

  va_start (args, format);
  text = g_strdup_vprintf (format, args);
  va_end (args);
  length = strlen (text);
  if (length <= SERVER_LOG_LINE_MAX) {
    fprintf (stderr, "%s: %s\n", server, text);
    return;
  }
  /* Back to the first byte of the character that the cut would split: a
   * continuation byte is 10xxxxxx. */
  length = SERVER_LOG_LINE_MAX;
  while (length > 0 && ((guchar) text[length] & 0xc0) == 0x80)
    length--;
  fprintf (stderr, "%s: %.*s%s\n", server, (int) length, text, SERVER_LOG_CUT_MARK);
}
