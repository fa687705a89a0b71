/* What the tool writes outside the reports: the check that standard
 * output took what was written, and the messages for an input that could
 * not be read and for a wrong command line, after what came before. */
#include "output.h"

#include "config.h"
#include "escape.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

/* FALSE, with `error` set, when standard output could not take what was
 * written: a full disk, a closed descriptor, a reader that went away. */
gboolean
output_flush (GError **error)
{
  int saved_errno;

  if (fflush (stdout) == 0 && !ferror (stdout))
    return TRUE;
  saved_errno = errno;
  g_set_error (error, G_FILE_ERROR, g_file_error_from_errno (saved_errno), "write error: %s",
               g_strerror (saved_errno));
  return FALSE;
}

/* "url-option-parse: FILE: REASON" for an input that could not be opened
 * or read, "standard input" for "-"; with a line, "FILE:LINE: REASON"
 * ("-:12"). After what came before it: FALSE, with `error` set, when that
 * could not be written. */
gboolean
print_input_error (const gchar *file, guint64 line, const gchar *reason, GError **error)
{
  g_autoptr (GString) message = g_string_new (PROGRAM ": ");

  if (strcmp (file, "-") == 0 && line == 0)
    g_string_append (message, "standard input");
  else
    escape_append_text (message, file);
  if (line > 0)
    g_string_append_printf (message, ":%" G_GUINT64_FORMAT, line);
  g_string_append_printf (message, ": %s\n", reason);
  if (!output_flush (error))
    return FALSE;
  fputs (message->str, stderr);
  return TRUE;
}

/* "url-option-parse: MESSAGE" on standard error, escaped as text, and the
 * hint to --help when the command line itself was wrong. */
void
print_usage_error (const gchar *message, gboolean with_hint)
{
  g_autoptr (GString) line = g_string_new (PROGRAM ": ");

  escape_append_text (line, message);
  g_string_append_c (line, '\n');
  if (with_hint)
    g_string_append (line, "Try \"" PROGRAM " --help\".\n");
  fputs (line->str, stderr);
}
