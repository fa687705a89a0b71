/* What the tool writes outside the reports: a failed write to standard
 * output ends it, and the messages for an input that could not be read
 * and for a wrong command line come after what was written before them. */
#include "output.h"

#include "config.h"
#include "escape.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Ends the program when standard output could not take what was written:
 * a full disk, a closed descriptor, a reader that went away. */
void
check_output (void)
{
  if (fflush (stdout) == 0 && !ferror (stdout))
    return;
  fprintf (stderr, PROGRAM ": write error: %s\n", g_strerror (errno));
  exit (EXIT_USAGE);
}

/* "url-option-parse: FILE: REASON" for an input that could not be opened
 * or read, "standard input" for "-"; with a line, "FILE:LINE: REASON"
 * ("-:12"). After what came before it. */
void
print_input_error (const gchar *file, guint64 line, const gchar *reason)
{
  g_autoptr (GString) message = g_string_new (PROGRAM ": ");

  if (strcmp (file, "-") == 0 && line == 0)
    g_string_append (message, "standard input");
  else
    escape_append_text (message, file);
  if (line > 0)
    g_string_append_printf (message, ":%" G_GUINT64_FORMAT, line);
  g_string_append_printf (message, ": %s\n", reason);
  check_output ();
  fputs (message->str, stderr);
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
