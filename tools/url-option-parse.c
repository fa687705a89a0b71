/* url-option-parse: shows what stream requests parse into, and why a bad
 * one is refused. Uses only the library's public interface. main reads
 * the command line and runs the mode that it asks for: the version, the
 * list of options, or the requests. */
#include "batch.h"
#include "command-line.h"
#include "compressed-input.h"
#include "input.h"
#include "list-options.h"
#include "output.h"
#include "request.h"

#include <glib/gstdio.h>

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

/* A wrong command line, with the hint to --help; a configuration that
 * the library refuses is a usage error too, but one without the hint. */
static int
usage_error (const GError *error)
{
  print_usage_error (error->message, error->domain == G_OPTION_ERROR);
  return EXIT_USAGE;
}

/* Standard output could not take what was written: a full disk, a
 * closed descriptor, a reader that went away. */
static int
write_failed (const GError *error)
{
  fprintf (stderr, PROGRAM ": %s\n", error->message);
  return EXIT_USAGE;
}

static int
print_version (void)
{
  g_autoptr (GError) error = NULL;

  printf (PROGRAM " %s\n", PACKAGE_VERSION);
  return output_flush (&error) ? EXIT_PARSED : write_failed (error);
}

/* --list-options: the list, or the reason there is none. */
static int
list_mode (const CommandLine *command_line)
{
  g_autoptr (GString) out = g_string_new (NULL);
  g_autoptr (GError) error = NULL;

  if (!list_options_mode (&command_line->config, command_line_has_requests (command_line), out, &error))
    return usage_error (error);
  fwrite (out->str, 1, out->len, stdout);
  return output_flush (&error) ? EXIT_PARSED : write_failed (error);
}

/* Checks the lines of FILE ("-": standard input). `*read` is set to
 * FALSE, after saying why, when it could not be opened or read; FALSE,
 * with `error` set, when standard output failed. */
static gboolean
check_file (const Config *config, Batch *batch, Progress *progress, const gchar *file, gboolean *read,
            GError **error)
{
  const gboolean is_stdin = strcmp (file, "-") == 0;
  /* What messages and records call it: standard input as --label says. */
  const gchar *name = is_stdin && config->stdin_label ? config->stdin_label : file;
  CompressedInput *compressed;
  LineReader *reader;
  gboolean written;
  int fd;

  /* What came before goes first, and a person typing sees each answer. */
  if (!batch_flush (batch, error))
    return FALSE;
  fd = is_stdin ? 0 : g_open (file, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    *read = FALSE;
    progress_before_output (progress, FALSE, TRUE);
    return print_input_error (name, 0, g_strerror (errno), error);
  }
  progress_start_input (progress, fd);
  reader = line_reader_new (fd, config->max_line_length, config->format == INPUT_FORMAT_QUERY);
  if (is_stdin && config->first_line)
    line_reader_set_first_line (reader, config->first_line);

  /* A rotated log: access.log.2.gz. */
  compressed = is_stdin ? NULL : compressed_input_new_for_name (file, fd);
  if (compressed)
    line_reader_set_source (reader, compressed_input_read, compressed);
  written = batch_add_lines (batch, reader, name, read, error);
  line_reader_free (reader);
  compressed_input_free (compressed);
  if (!is_stdin)
    g_close (fd, NULL);
  return written;
}

/* Checks the REQUEST arguments, then the files. `*read` is set to FALSE
 * when an input could not be read; FALSE, with `error` set, when
 * standard output failed. */
static gboolean
check_requests (const CommandLine *command_line, Batch *batch, Progress *progress, gboolean *read,
                GError **error)
{
  gchar **requests = command_line->requests, **files = command_line->files;
  gsize i;

  for (i = 0; requests && requests[i]; i++) {
    if (!(strcmp (requests[i], "-") == 0
              ? check_file (&command_line->config, batch, progress, "-", read, error)
              : batch_add (batch, requests[i], strlen (requests[i]), NULL, 0, error)))
      return FALSE;
  }
  /* As grep does, a file that cannot be read does not stop the others. */
  for (i = 0; files && files[i]; i++)
    if (!check_file (&command_line->config, batch, progress, files[i], read, error))
      return FALSE;
  return batch_flush (batch, error);
}

/* The requests of the command line and of its files: the exit status. */
static int
request_mode (CommandLine *command_line)
{
  Config *config = &command_line->config;
  g_autoptr (GError) error = NULL;
  gboolean reads_lines = command_line->files && command_line->files[0];
  gboolean read = TRUE, written, all_parsed;
  Summary *summary = NULL;
  Progress *progress = NULL;
  Batch *batch;
  guint jobs;
  gsize i;

  if (!command_line_has_requests (command_line)) {
    print_usage_error ("no REQUEST or --file given", TRUE);
    return EXIT_USAGE;
  }
  if (!config_check (config, &error))
    return usage_error (error);
  /* The configuration is made whole here, before it is passed on. */
  if (!config_prepare (config, &error))
    return usage_error (error);

  for (i = 0; command_line->requests && command_line->requests[i]; i++)
    reads_lines |= strcmp (command_line->requests[i], "-") == 0;
  jobs = config->jobs ? (guint) config->jobs : reads_lines ? MIN (g_get_num_processors (), MAX_JOBS) : 1;
  if (!(batch = batch_new (config, jobs, &error)))
    return usage_error (error);
  if (config->summary)
    batch_set_summary (batch, summary = summary_new ());
  if (!config->quiet)
    batch_set_progress (batch, progress = progress_new (command_line->requests, command_line->files));
  written = check_requests (command_line, batch, progress, &read, &error);
  all_parsed = batch_all_parsed (batch);
  batch_free (batch);
  progress_free (progress);
  if (summary) {
    g_autoptr (GString) counts = g_string_new (NULL);
    summary_write (summary, config->json, counts);
    summary_free (summary);
    /* After the records, which go first when both reach one terminal. */
    if (written)
      written = output_flush (&error);
    fputs (counts->str, stderr);
  }

  if (!written)
    return write_failed (error);
  /* Every write was flushed and checked, so nothing waits to be written:
   * a descriptor that was closed from the start is no fault when nothing
   * was written to it (--quiet on a clean log), as for coreutils. */
  if (fclose (stdout) != 0 && errno != EBADF) {
    fprintf (stderr, PROGRAM ": write error: %s\n", g_strerror (errno));
    return EXIT_USAGE;
  }
  if (!read)
    return EXIT_USAGE;
  return all_parsed ? EXIT_PARSED : EXIT_REFUSED;
}

int
main (int argc, char **argv)
{
  g_auto (CommandLine) command_line = { 0 };
  g_autoptr (GError) error = NULL;

  setlocale (LC_ALL, "");
  g_set_prgname (PROGRAM);

  if (!command_line_parse (&command_line, &argc, &argv, &error))
    return usage_error (error);
  if (command_line.show_version)
    return print_version ();
  if (command_line.list_options)
    return list_mode (&command_line);
  return request_mode (&command_line);
}
