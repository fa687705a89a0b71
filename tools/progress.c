/* The progress of a run through files, on a terminal's standard error:
 * the bytes read of the files' total and the lines read a second, on one
 * line that each update writes over. It shows only for files on disk,
 * whose size is known (not a pipe, nor a person typing), only once a run
 * has lasted long enough to need it, and it is taken off the terminal
 * before anything else is written there. Every function takes NULL, for
 * a run without progress. */
#include "progress.h"

#include "config.h"

#include <glib/gstdio.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* A run shorter than this shows no progress. */
#define PROGRESS_DELAY_US (1000 * 1000)

/* Updates of the line at most this often: a terminal's redraws cost. */
#define PROGRESS_INTERVAL_US (250 * 1000)

struct _Progress {
  guint64 total;       /* bytes of the files on disk */
  guint64 done;        /* bytes of the inputs before this one */
  guint64 input_size;  /* of this input; 0 when it is not a file on disk */
  guint64 lines_done;  /* of the inputs before this one */
  guint64 lines;       /* of this input */
  int fd;              /* of this input; -1 when it shows no progress */
  gint64 start;
  gint64 last_draw;
  gboolean shown;      /* the line is on the terminal */
  gboolean stdout_is_terminal; /* the same terminal, as a rule */
};

static guint64
file_size (int fd)
{
  struct stat st;

  return fstat (fd, &st) == 0 && S_ISREG (st.st_mode) ? (guint64) st.st_size : 0;
}

/* Progress over the "-" of `requests` and the `files`, when standard error
 * is a terminal; NULL when it is not. */
Progress *
progress_new (gchar **requests, gchar **files)
{
  Progress *progress;
  GStatBuf st;

  if (!isatty (STDERR_FILENO))
    return NULL;
  progress = g_new0 (Progress, 1);
  progress->fd = -1;
  progress->start = g_get_monotonic_time ();
  progress->stdout_is_terminal = isatty (STDOUT_FILENO);
  for (gsize i = 0; requests && requests[i]; i++)
    if (strcmp (requests[i], "-") == 0)
      progress->total += file_size (STDIN_FILENO);
  for (gsize i = 0; files && files[i]; i++) {
    if (strcmp (files[i], "-") == 0)
      progress->total += file_size (STDIN_FILENO);
    else if (g_stat (files[i], &st) == 0 && S_ISREG (st.st_mode))
      progress->total += (guint64) st.st_size;
  }
  return progress;
}

/* Takes the line off the terminal. */
static void
progress_hide (Progress *progress)
{
  if (progress->shown)
    fputs ("\r\033[K", stderr);
  progress->shown = FALSE;
}

/* The next input is `fd`, read from its start. */
void
progress_start_input (Progress *progress, int fd)
{
  if (!progress)
    return;
  progress->done += progress->input_size;
  progress->lines_done += progress->lines;
  progress->lines = 0;
  progress->input_size = file_size (fd);
  progress->fd = progress->input_size > 0 ? fd : -1;
}

/* A size as GLib writes it, with a plain space in place of its no-break
 * space, which a terminal that is not UTF-8 would not show. */
static gchar *
format_size (guint64 bytes)
{
  g_autofree gchar *size = g_format_size (bytes);
  g_auto (GStrv) parts = g_strsplit (size, "\xc2\xa0", -1);

  return g_strjoinv (" ", parts);
}

/* `lines` of the input read so far: the line is written again when it is
 * due. */
void
progress_update (Progress *progress, guint64 lines)
{
  g_autofree gchar *read_text = NULL, *total_text = NULL;
  g_autoptr (GString) line = NULL;
  gint64 now;
  off_t offset;
  guint64 read;
  double seconds;

  if (!progress)
    return;
  progress->lines = lines;
  if (progress->fd < 0)
    return;
  now = g_get_monotonic_time ();
  if (now - progress->start < PROGRESS_DELAY_US || now - progress->last_draw < PROGRESS_INTERVAL_US)
    return;
  offset = lseek (progress->fd, 0, SEEK_CUR);
  read = progress->done + (offset > 0 ? MIN ((guint64) offset, progress->input_size) : 0);
  seconds = (double) (now - progress->start) / G_USEC_PER_SEC;
  read_text = format_size (read);
  total_text = format_size (MAX (progress->total, read));
  line = g_string_new ("\r" PROGRAM ": ");
  g_string_append_printf (line, "%s of %s (%u%%), %.0f lines/s\033[K", read_text, total_text,
                          (guint) (progress->total ? read * 100 / MAX (progress->total, read) : 0),
                          (double) (progress->lines_done + progress->lines) / seconds);
  fputs (line->str, stderr);
  progress->shown = TRUE;
  progress->last_draw = now;
}

/* What is written next goes to standard output, standard error or both:
 * the line is taken off the terminal that it would be written into. */
void
progress_before_output (Progress *progress, gboolean to_stdout, gboolean to_stderr)
{
  if (progress && (to_stderr || (to_stdout && progress->stdout_is_terminal)))
    progress_hide (progress);
}

void
progress_free (Progress *progress)
{
  if (!progress)
    return;
  progress_hide (progress);
  g_free (progress);
}
