/* The example servers' log lines: see server-log.h. */
#include "server-log.h"

#include <stdio.h>
#include <string.h>

#include "escape.h" /* common/escape.h, the tool's own */

/* Formats each message, cuts it to a byte limit and prints it to stderr after the server's name.
   The logging functions all end in server_logv, which makes the cut; only server_log_error escapes
   its texts on the way, so other callers do their own escaping. */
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
  /* The limit covers the message alone: the server's name and the cut mark come on top of it. */
  server_log_cut (text, SERVER_LOG_LINE_MAX);
  fprintf (stderr, "%s: %s\n", server, text->str);
  g_string_free (text, TRUE);
}

void
server_log_error (const gchar *server, const gchar *what, const GError *error)
{
  g_autofree gchar *shown_what = what ? escape_text (what) : NULL;
  g_autofree gchar *shown_message = escape_text (error->message);

  /* Escaped text goes in as an argument, never as the format, so a '%' in it stays literal. */
  if (shown_what)
    server_log (server, "%s: %s", shown_what, shown_message);
  else
    server_log (server, "%s", shown_message);
}

void
server_log_cut (GString *text, gsize most)
{
  /* With most 4 and "abcé", five bytes, str[4] is a continuation byte, so length drops to 3 and
     "abc" is kept. */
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

/* A query's value with its '+' and %XX decoded, as the library decodes
 * it: up to a %00, where it stops. */
static gchar *
decode_value (const gchar *value, gsize length)
{
  GString *out = g_string_sized_new (length);

  for (gsize i = 0; i < length; i++) {
    gchar c = value[i];

    if (c == '+') {
      c = ' ';
    } else if (c == '%' && i + 2 < length && g_ascii_isxdigit (value[i + 1]) &&
               g_ascii_isxdigit (value[i + 2])) {
      /* "%E9" gives 0xE << 4 | 9, the single byte 0xE9; an incomplete "%4" is copied as it stands. */
      c = (gchar) (g_ascii_xdigit_value (value[i + 1]) << 4 | g_ascii_xdigit_value (value[i + 2]));
      i += 2;
      if (c == '\0')
        break;
    }
    g_string_append_c (out, c);
  }
  return g_string_free (out, FALSE);
}

gchar *
escape_query_message (const gchar *message, const gchar *query)
{
  g_auto (GStrv) tokens = g_strsplit (query ? query : "", "&", -1);
  g_autoptr (GString) text = g_string_new (message);

  for (gchar **token = tokens; *token; token++) {
    const gchar *equals = strchr (*token, '=');
    if (!equals)
      continue;
    g_autofree gchar *value = decode_value (equals + 1, strlen (equals + 1));
    if (g_utf8_validate (value, -1, NULL))
      continue;
    /* A message may show the byte 0xE9 as its Latin-1 reading "é"; turning that back into the raw
       byte lets escape_text see what the client sent. */
    g_autofree gchar *as_latin1 = g_convert (value, -1, "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
    if (as_latin1)
      g_string_replace (text, as_latin1, value, 0);
  }
  return escape_text (text->str);
}
