/* url-option-parse's command line: its options, what they configure,
 * and the checks of the configuration that both modes make. */
#include "command-line.h"

#include "log-format.h"
#include "unconverted.h"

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

/* --first-line: a line number, from 1. */
static gboolean
on_first_line (const gchar *option, const gchar *value, gpointer data, GError **error)
{
  Config *config = data;

  if (!g_ascii_string_to_unsigned (value, 10, 1, G_MAXUINT64, &config->first_line, NULL)) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s takes a line number from 1: %s",
                 option, value);
    return FALSE;
  }
  return TRUE;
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
  "A FILE whose name ends in .gz, .zst or .xz is read decompressed, as a\n"
  "rotated log; one that is corrupt or ends early is an error of that file\n"
  "after the lines it gave. On a terminal, standard error shows the progress\n"
  "through the files (not with --quiet). --summary ends the run with counts\n"
  "on standard error, with --json as one JSON object on one line.\n"
  "\n"
  "Without --video and --audio the context supports the video media types\n"
  "jpeg, h264 and h265 with the default h264, and the audio media type g711.\n"
  "Of --audio and --no-audio the last one given wins. A short option takes\n"
  "its value as the next word, -f access.log; -j also attached: -j 4, -j4.\n"
  "Short options go together as getopt's do: -qj4 is -q -j 4.\n"
  "\n"
  "With --list-options the tool takes no REQUEST or --file: it prints the\n"
  "options of the configured media types and the generic ones, one row each\n"
  "with its media types, the type of its value, the values it accepts and a\n"
  "summary of what it asks of the stream; with --json one object per option\n"
  "and media type.\n"
  "\n"
  "Exit status: 0 when every request parsed, 1 when any was refused (and\n"
  "with --strict one that names an option that no table converts), 2 for a\n"
  "usage error or when an input or standard output failed.\n"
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
  g_clear_pointer (&config->stdin_label, g_free);
}

void
command_line_clear (CommandLine *command_line)
{
  config_clear (&command_line->config);
  g_clear_pointer (&command_line->requests, g_strfreev);
  g_clear_pointer (&command_line->files, g_strfreev);
  g_clear_pointer (&command_line->args, g_ptr_array_unref);
  g_clear_pointer (&command_line->made_args, g_ptr_array_unref);
}

/* Whether the option of `entry` takes a value. */
static gboolean
takes_value (const GOptionEntry *entry)
{
  return entry->arg != G_OPTION_ARG_NONE && !(entry->flags & G_OPTION_FLAG_NO_ARG);
}

/* The entry of the short option `letter`, or NULL. */
static const GOptionEntry *
short_entry (const GOptionEntry *entries, gchar letter)
{
  for (const GOptionEntry *entry = entries; entry->long_name; entry++)
    if (entry->short_name == letter && letter != '\0')
      return entry;
  return NULL;
}

/* Whether `arg`, a long option word, takes the next word as its value:
 * GOption takes it also when it starts with "-". */
static gboolean
long_takes_next_word (const GOptionEntry *entries, const gchar *arg)
{
  if (strchr (arg, '='))
    return FALSE;
  for (const GOptionEntry *entry = entries; entry->long_name; entry++)
    if (strcmp (entry->long_name, arg + 2) == 0)
      return takes_value (entry);
  return FALSE;
}

/* A word of several short options, -qj4 or -qf FILE, as getopt's users
 * type them, becomes one word for each option, which GOption reads as a
 * single one: the message for an unknown letter names it alone (-x, not
 * -qx). -j takes the rest of the word as its value, as make's and
 * xargs's users type -j4 (-qj4 is -q --jobs=4); any other option that
 * takes a value takes the next word, in turn, as GOption does (-fq FILE
 * is -f FILE -q). The values of options ("-f -qj4": the file -qj4) and the
 * words after "--" stay as they are. The words are in `*argv` after the
 * call, the new ones owned by `command_line`. */
static void
split_short_options (CommandLine *command_line, const GOptionEntry *entries, gint *argc, gchar ***argv)
{
  GPtrArray *words = g_ptr_array_new ();
  GPtrArray *made = g_ptr_array_new_with_free_func (g_free);
  gint i = 0;

  if (*argc > 0)
    g_ptr_array_add (words, (*argv)[i++]);
  while (i < *argc && strcmp ((*argv)[i], "--") != 0) {
    gchar *arg = (*argv)[i++];

    if (arg[0] != '-' || arg[1] == '\0') {
      g_ptr_array_add (words, arg);
    } else if (arg[1] == '-') {
      g_ptr_array_add (words, arg);
      if (long_takes_next_word (entries, arg) && i < *argc)
        g_ptr_array_add (words, (*argv)[i++]);
    } else {
      for (const gchar *letter = arg + 1; *letter; letter++) {
        const GOptionEntry *entry = short_entry (entries, *letter);
        gchar *word;

        if (entry && takes_value (entry) && *letter == 'j' && letter[1] != '\0') {
          g_ptr_array_add (made, word = g_strconcat ("--", entry->long_name, "=", letter + 1, NULL));
          g_ptr_array_add (words, word);
          break;
        }
        g_ptr_array_add (made, word = g_strdup_printf ("-%c", *letter));
        g_ptr_array_add (words, word);
        if (entry && takes_value (entry) && i < *argc)
          g_ptr_array_add (words, (*argv)[i++]);
      }
    }
  }
  while (i < *argc)
    g_ptr_array_add (words, (*argv)[i++]);

  *argc = (gint) words->len;
  g_ptr_array_add (words, NULL);
  *argv = (gchar **) words->pdata;
  command_line->args = words;
  command_line->made_args = made;
}

/* Reads the options of `argv` into `command_line`, which starts zeroed.
 * FALSE with `error` set for a command line that GOption cannot read. */
gboolean
command_line_parse (CommandLine *command_line, gint *argc, gchar ***argv, GError **error)
{
  Config *config = &command_line->config;
  /* Requests, profiles and media types are taken as bytes, not converted
   * from the locale's character set: the library decodes them itself. */
  GOptionEntry entries[] = {
    { "video", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_video,
      "Video media types: the default, then the supported ones", "DEFAULT[:TYPE,...]" },
    { "audio", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_audio,
      "Audio media types: the default, then the supported ones", "DEFAULT[:TYPE,...]" },
    { "no-audio", 0, G_OPTION_FLAG_NO_ARG, G_OPTION_ARG_CALLBACK, (gpointer) on_no_audio,
      "Leave the audio media types unconfigured", NULL },
    { "list-options", 0, 0, G_OPTION_ARG_NONE, &command_line->list_options,
      "Print the request options of the configured media types and exit", NULL },
    { "profile", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_profile,
      "Install a stream profile (repeatable)", "NAME=OPTIONS" },
    { "profiles", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_profiles_file,
      "Read stream profiles from the [profiles] group of a key file", "FILE" },
    { "format", 0, 0, G_OPTION_ARG_CALLBACK, (gpointer) on_format,
      "How requests are written: query (the default), request or combined", "FORMAT" },
    { "path", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, (gpointer) on_path,
      "With request and combined, check only targets whose path matches GLOB (repeatable)", "GLOB" },
    { "file", 'f', 0, G_OPTION_ARG_FILENAME_ARRAY, &command_line->files,
      "Read requests from FILE, one a line (repeatable; - is standard input)", "FILE" },
    { "max-line-length", 0, 0, G_OPTION_ARG_CALLBACK, (gpointer) on_max_line_length,
      "Refuse a line of - or --file longer than BYTES (default " G_STRINGIFY (DEFAULT_MAX_LINE_LENGTH)
      "; 0: no limit)", "BYTES" },
    { "unconverted", 0, 0, G_OPTION_ARG_NONE, &config->unconverted,
      "Also report the options of a request that no table converts, and what each may mean", NULL },
    { "strict", 0, 0, G_OPTION_ARG_NONE, &config->strict,
      "As --unconverted, and refuse the requests that have such options", NULL },
    { "raw", 0, 0, G_OPTION_ARG_NONE, &config->show_raw,
      "Also show the decoded raw values, ignored options included", NULL },
    { "json", 0, 0, G_OPTION_ARG_NONE, &config->json,
      "Print one JSON object per request (JSON Lines)", NULL },
    { "quiet", 'q', 0, G_OPTION_ARG_NONE, &config->quiet,
      "Print only the refused requests", NULL },
    { "jobs", 'j', 0, G_OPTION_ARG_INT, &config->jobs,
      "Parse on N threads, 1 to " G_STRINGIFY (MAX_JOBS)
      " (default 0: one per processor for - and --file, else 1)", "N" },
    { "label", 0, 0, G_OPTION_ARG_FILENAME, &config->stdin_label,
      "Name standard input NAME in messages and records", "NAME" },
    { "summary", 0, 0, G_OPTION_ARG_NONE, &config->summary,
      "At the end, print counts of the requests, refusals and unconverted options on standard error", NULL },
    { "version", 0, 0, G_OPTION_ARG_NONE, &command_line->show_version, "Print the version and exit", NULL },
    /* For a program that hands the tool one part of a file after another
     * on standard input (url-option-parse-dask), with --label: the number
     * of its first line, so that messages and records name FILE:LINE. */
    { "first-line", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_CALLBACK, (gpointer) on_first_line,
      "Number the lines of standard input from N", "N" },
    { G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &command_line->requests, NULL, "[REQUEST...]" },
    { NULL, 0, 0, 0, NULL, NULL, NULL },
  };
  g_autoptr (GOptionContext) options = g_option_context_new (NULL);
  GOptionGroup *main_group = g_option_group_new (NULL, NULL, NULL, config, NULL);

  config->audio_enabled = TRUE;
  config->max_line_length = DEFAULT_MAX_LINE_LENGTH;
  media_type_config_parse (&config->video, "--video", "h264:jpeg,h264,h265", NULL);
  media_type_config_parse (&config->audio, "--audio", "g711:g711", NULL);

  g_option_context_set_summary (options, "Show what media stream requests parse into.");
  g_option_context_set_description (options, DESCRIPTION);
  g_option_group_add_entries (main_group, entries);
  g_option_context_set_main_group (options, main_group);
  split_short_options (command_line, entries, argc, argv);
  if (!g_option_context_parse (options, argc, argv, error))
    return FALSE;
  config->unconverted |= config->strict;
  return TRUE;
}

gboolean
command_line_has_requests (const CommandLine *command_line)
{
  return (command_line->requests && command_line->requests[0]) ||
         (command_line->files && command_line->files[0]);
}

/* What the options say together, checked in both modes. */
gboolean
config_check (const Config *config, GError **error)
{
  if (config->paths && config->format == INPUT_FORMAT_QUERY) {
    g_set_error_literal (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                         "--path takes --format request or combined");
    return FALSE;
  }
  if (config->jobs < 0 || config->jobs > MAX_JOBS) {
    g_set_error_literal (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                         "--jobs takes a number of threads from 1 to " G_STRINGIFY (MAX_JOBS)
                         ", or 0 for the default");
    return FALSE;
  }
  return TRUE;
}
