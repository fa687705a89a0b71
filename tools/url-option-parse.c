/* url-option-parse: shows what stream requests parse into, and why a bad
 * one is refused. Uses only the library's public interface. This file
 * holds the options, what they configure, and main. */
#include "batch.h"
#include "config.h"
#include "input.h"
#include "list-options.h"
#include "log-format.h"
#include "output.h"
#include "request.h"
#include "unconverted.h"

#include <glib/gstdio.h>

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

static void
media_type_config_clear (MediaTypeConfig *media)
{
  g_clear_pointer (&media->default_type, g_free);
  g_clear_pointer (&media->types, g_strfreev);
}

/* "DEFAULT[:TYPE,...]": without a list, the default is the one supported
 * media type. */
static gboolean
media_type_config_parse (MediaTypeConfig *media, const gchar *option, const gchar *text,
                         GError **error)
{
  const gchar *colon = strchr (text, ':');
  gchar *default_type;

  if (!g_utf8_validate (text, -1, NULL)) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                 "%s takes media type names in UTF-8: %s", option, text);
    return FALSE;
  }
  default_type = colon ? g_strndup (text, (gsize) (colon - text)) : g_strdup (text);
  if (*default_type == '\0') {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                 "%s needs a default media type: %s", option, text);
    g_free (default_type);
    return FALSE;
  }
  media_type_config_clear (media);
  media->default_type = default_type;
  if (colon) {
    media->types = g_strsplit (colon + 1, ",", -1);
  } else {
    media->types = g_new0 (gchar *, 2);
    media->types[0] = g_strdup (default_type);
  }
  return TRUE;
}

static gboolean
on_video (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;
  return media_type_config_parse (&config->video, option, value, error);
}

/* --audio and --no-audio: the last one given wins. */
static gboolean
on_audio (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;
  config->audio_enabled = TRUE;
  return media_type_config_parse (&config->audio, option, value, error);
}

static gboolean
on_no_audio (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;
  (void) option, (void) value, (void) error;
  config->audio_enabled = FALSE;
  return TRUE;
}

static GHashTable *
profiles_table (Config *config)
{
  if (!config->profiles)
    config->profiles = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  return config->profiles;
}

static gboolean
on_profile (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;
  const gchar *equals = strchr (value, '=');

  if (!equals || equals == value) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                 "%s expects NAME=OPTIONS: %s", option, value);
    return FALSE;
  }
  g_hash_table_insert (profiles_table (config), g_strndup (value, (gsize) (equals - value)),
                       g_strdup (equals + 1));
  return TRUE;
}

/* Every profile of the file, or none of them: a value that the key file
 * cannot read (a bad escape) refuses the whole file. */
static gboolean
on_profiles_file (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;
  g_autoptr (GKeyFile) file = g_key_file_new ();
  g_autoptr (GHashTable) read = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  g_auto (GStrv) names = NULL;
  g_autoptr (GError) local_error = NULL;
  GHashTableIter iter;
  gpointer name, options;
  gsize i;

  (void) option;
  if (!g_key_file_load_from_file (file, value, G_KEY_FILE_NONE, &local_error) ||
      !(names = g_key_file_get_keys (file, "profiles", NULL, &local_error))) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: %s", value,
                 local_error->message);
    return FALSE;
  }
  for (i = 0; names[i]; i++) {
    gchar *text = g_key_file_get_string (file, "profiles", names[i], &local_error);
    if (local_error) {
      g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: profile %s: %s", value,
                   names[i], local_error->message);
      g_free (text);
      return FALSE;
    }
    g_hash_table_insert (read, g_strdup (names[i]), text);
  }
  /* Installed even when the group holds no profile: with a table, an
   * unknown profile is dropped, not kept as an option. */
  profiles_table (config);
  g_hash_table_iter_init (&iter, read);
  while (g_hash_table_iter_next (&iter, &name, &options)) {
    g_hash_table_iter_steal (&iter);
    g_hash_table_insert (config->profiles, name, options);
  }
  return TRUE;
}

static gboolean
on_format (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;
  if (!input_format_from_name (value, &config->format)) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                 "%s takes query, request or combined: %s", option, value);
    return FALSE;
  }
  return TRUE;
}

static gboolean
on_max_line_length (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;
  guint64 bytes;

  if (!g_ascii_string_to_unsigned (value, 10, 0, G_MAXSIZE, &bytes, NULL)) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                 "%s takes a number of bytes, or 0 for no limit: %s", option, value);
    return FALSE;
  }
  config->max_line_length = (gsize) bytes;
  return TRUE;
}

static gboolean
on_path (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;
  if (!g_utf8_validate (value, -1, NULL)) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s takes a pattern in UTF-8: %s",
                 option, value);
    return FALSE;
  }
  if (!config->paths)
    config->paths = g_ptr_array_new_with_free_func ((GDestroyNotify) g_pattern_spec_free);
  g_ptr_array_add (config->paths, g_pattern_spec_new (value));
  return TRUE;
}

/* Checks the lines of FILE ("-": standard input). FALSE, after saying
 * why, when it could not be opened or read. */
static gboolean
check_file (const Config *config, Batch *batch, const gchar *file, gboolean *all_parsed)
{
  const gboolean is_stdin = strcmp (file, "-") == 0;
  LineReader *reader;
  gboolean read;
  int fd;

  /* What came before goes first, and a person typing sees each answer. */
  if (!batch_flush (batch))
    *all_parsed = FALSE;
  fd = is_stdin ? 0 : g_open (file, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    print_input_error (file, 0, g_strerror (errno));
    return FALSE;
  }
  reader = line_reader_new (fd, config->max_line_length);
  read = batch_add_lines (batch, reader, file, all_parsed);
  line_reader_free (reader);
  if (!is_stdin)
    g_close (fd, NULL);
  return read;
}

static const gchar *DESCRIPTION =
  "Each REQUEST is a query string, with or without its leading \"?\", or a\n"
  "whole URL whose query part is taken; \"-\" reads requests from standard\n"
  "input, one a line (blank lines and lines starting with \"#\" are skipped);\n"
  "so does --file FILE (\"-f -\": standard input), after the REQUEST\n"
  "arguments. Each request is parsed with a fresh context.\n"
  "\n"
  "With --format request the lines are request lines (GET /stream?fps=30\n"
  "HTTP/1.1), with --format combined the common and combined log formats of\n"
  "web servers; then the options are the query of the request target, and a\n"
  "line that the format cannot read is refused. Messages name FILE:LINE.\n"
  "\n"
  "Without --video and --audio the context supports the video media types\n"
  "jpeg, h264 and h265 with the default h264, and the audio media type g711.\n"
  "Of --audio and --no-audio the last one given wins. A short option takes\n"
  "its value as the next word: -j 4.\n"
  "\n"
  "With --list-options the tool takes no REQUEST or --file: it prints the\n"
  "options of the configured media types and the generic ones, one row each\n"
  "with its media types, the type of its value and the values it accepts;\n"
  "with --json one object per option and media type.\n"
  "\n"
  "Exit status: 0 when every request parsed, 1 when any was refused,\n"
  "2 for a usage error or when an input or standard output failed.\n"
  "\n"
  "Examples:\n"
  "  " PROGRAM " 'videocodec=h264&resolution=1920x1080&fps=30000/1001'\n"
  "  " PROGRAM " 'rtsp://camera.example/stream?videocodec=jpeg&compression=30'\n"
  "  " PROGRAM " --video jpeg:jpeg,mjpeg --no-audio 'fps=15'\n"
  "  " PROGRAM " --video h264 --no-audio --list-options\n"
  "  " PROGRAM " --profile hd='resolution=1920x1080&fps=30' 'streamprofile=hd'\n"
  "  " PROGRAM " --json - < requests.log\n"
  "  " PROGRAM " --format combined --path '/stream/*' --quiet -f access.log\n"
  "  " PROGRAM " --format request 'GET /stream/video.cgi?fps=30 HTTP/1.1'\n";

static void
config_clear (Config *config)
{
  media_type_config_clear (&config->video);
  media_type_config_clear (&config->audio);
  g_clear_pointer (&config->profiles, g_hash_table_unref);
  g_clear_pointer (&config->paths, g_ptr_array_unref);
  g_clear_pointer (&config->known_options, known_options_free);
}

G_DEFINE_AUTO_CLEANUP_CLEAR_FUNC (Config, config_clear)

int
main (int argc, char **argv)
{
  g_auto (Config) config = { .audio_enabled = TRUE, .max_line_length = DEFAULT_MAX_LINE_LENGTH };
  /* Requests, profiles and media types are taken as bytes, not converted
   * from the locale's character set: the library decodes them itself. */
  g_auto (GStrv) requests = NULL;
  g_auto (GStrv) files = NULL;
  gboolean show_version = FALSE;
  gboolean list_options = FALSE;
  GOptionEntry entries[] = {
    { "video", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_video,
      "Video media types: the default, then the supported ones", "DEFAULT[:TYPE,...]" },
    { "audio", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_audio,
      "Audio media types: the default, then the supported ones", "DEFAULT[:TYPE,...]" },
    { "no-audio", 0, G_OPTION_FLAG_NO_ARG, G_OPTION_ARG_CALLBACK, (gpointer) on_no_audio,
      "Leave the audio media types unconfigured", NULL },
    { "list-options", 0, 0, G_OPTION_ARG_NONE, &list_options,
      "Print the request options of the configured media types and exit", NULL },
    { "profile", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_profile,
      "Install a stream profile (repeatable)", "NAME=OPTIONS" },
    { "profiles", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_profiles_file,
      "Read stream profiles from the [profiles] group of a key file", "FILE" },
    { "format", 0, 0, G_OPTION_ARG_CALLBACK, (gpointer) on_format,
      "How requests are written: query (the default), request or combined", "FORMAT" },
    { "path", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_path,
      "With request and combined, check only targets whose path matches GLOB (repeatable)", "GLOB" },
    { "file", 'f', 0, G_OPTION_ARG_FILENAME_ARRAY, &files,
      "Read requests from FILE, one a line (repeatable; - is standard input)", "FILE" },
    { "max-line-length", 0, 0, G_OPTION_ARG_CALLBACK, (gpointer) on_max_line_length,
      "Refuse a line of - or --file longer than BYTES (default " G_STRINGIFY (DEFAULT_MAX_LINE_LENGTH)
      "; 0: no limit)", "BYTES" },
    { "unconverted", 0, 0, G_OPTION_ARG_NONE, &config.unconverted,
      "Also report the options of a request that no table converts, and what each may mean", NULL },
    { "strict", 0, 0, G_OPTION_ARG_NONE, &config.strict,
      "As --unconverted, and refuse the requests that have such options", NULL },
    { "raw", 0, 0, G_OPTION_ARG_NONE, &config.show_raw,
      "Also show the decoded raw values, ignored options included", NULL },
    { "json", 0, 0, G_OPTION_ARG_NONE, &config.json,
      "Print one JSON object per request (JSON Lines)", NULL },
    { "quiet", 'q', 0, G_OPTION_ARG_NONE, &config.quiet,
      "Print only the refused requests", NULL },
    { "jobs", 'j', 0, G_OPTION_ARG_INT, &config.jobs,
      "Parse on N threads, 1 to " G_STRINGIFY (MAX_JOBS)
      " (default 0: one per processor for - and --file, else 1)", "N" },
    { "version", 0, 0, G_OPTION_ARG_NONE, &show_version, "Print the version and exit", NULL },
    { G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &requests, NULL, "[REQUEST...]" },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options = g_option_context_new (NULL);
  GOptionGroup *main_group = g_option_group_new (NULL, NULL, NULL, &config, NULL);
  g_autoptr (GError) error = NULL;
  gboolean all_parsed = TRUE;
  gboolean input_failed = FALSE;
  gboolean reads_lines;
  Batch *batch;
  guint jobs;
  gsize i;

  setlocale (LC_ALL, "");
  g_set_prgname (PROGRAM);

  media_type_config_parse (&config.video, "--video", "h264:jpeg,h264,h265", NULL);
  media_type_config_parse (&config.audio, "--audio", "g711:g711", NULL);

  g_option_context_set_summary (options, "Show what media stream requests parse into.");
  g_option_context_set_description (options, DESCRIPTION);
  g_option_group_add_entries (main_group, entries);
  g_option_context_set_main_group (options, main_group);
  if (!g_option_context_parse (options, &argc, &argv, &error)) {
    print_usage_error (error->message, TRUE);
    return EXIT_USAGE;
  }
  if (show_version) {
    printf (PROGRAM " %s\n", PACKAGE_VERSION);
    check_output ();
    return EXIT_PARSED;
  }
  reads_lines = files && files[0];
  if (list_options && ((requests && requests[0]) || reads_lines)) {
    print_usage_error ("--list-options takes no REQUEST or --file", TRUE);
    return EXIT_USAGE;
  }
  if (!list_options && (!requests || !requests[0]) && !reads_lines) {
    print_usage_error ("no REQUEST or --file given", TRUE);
    return EXIT_USAGE;
  }
  if (config.paths && config.format == INPUT_FORMAT_QUERY) {
    print_usage_error ("--path takes --format request or combined", TRUE);
    return EXIT_USAGE;
  }
  if (config.jobs < 0 || config.jobs > MAX_JOBS) {
    print_usage_error ("--jobs takes a number of threads from 1 to " G_STRINGIFY (MAX_JOBS)
                              ", or 0 for the default", TRUE);
    return EXIT_USAGE;
  }

  /* A configuration that the library refuses is a usage error, not a
   * refused request. */
  {
    g_autoptr (UrlOptionParserContext) check = configured_context (&config, &error);
    if (!check) {
      print_usage_error (error->message, FALSE);
      return EXIT_USAGE;
    }
    config.unconverted |= config.strict;
    if (config.unconverted)
      config.known_options = known_options_new (&config, check);
    if (list_options) {
      g_autoptr (GString) out = g_string_new (NULL);
      list_options_append (out, &config, check);
      fwrite (out->str, 1, out->len, stdout);
      check_output ();
      return EXIT_PARSED;
    }
  }

  for (i = 0; requests && requests[i]; i++)
    reads_lines |= strcmp (requests[i], "-") == 0;
  jobs = config.jobs ? (guint) config.jobs : reads_lines ? MIN (g_get_num_processors (), MAX_JOBS) : 1;
  if (!(batch = batch_new (&config, jobs, &error))) {
    print_usage_error (error->message, TRUE);
    return EXIT_USAGE;
  }
  for (i = 0; requests && requests[i]; i++) {
    if (strcmp (requests[i], "-") == 0) {
      if (!check_file (&config, batch, "-", &all_parsed))
        input_failed = TRUE;
    } else if (!batch_add (batch, requests[i], strlen (requests[i]), NULL, 0)) {
      all_parsed = FALSE;
    }
  }
  /* As grep does, a file that cannot be read does not stop the others. */
  for (i = 0; files && files[i]; i++)
    if (!check_file (&config, batch, files[i], &all_parsed))
      input_failed = TRUE;
  if (!batch_flush (batch))
    all_parsed = FALSE;
  batch_free (batch);

  if (fclose (stdout) != 0) {
    fprintf (stderr, PROGRAM ": write error: %s\n", g_strerror (errno));
    return EXIT_USAGE;
  }
  if (input_failed)
    return EXIT_USAGE;
  return all_parsed ? EXIT_PARSED : EXIT_REFUSED;
}
