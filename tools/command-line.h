/* url-option-parse's command line: its options, what they configure,
 * and the checks of the configuration that both modes make. */
#pragma once

#include "config.h"

G_BEGIN_DECLS

typedef struct {
  Config config;
  gchar **requests; /* the REQUEST arguments, NULL for none */
  gchar **files;    /* of --file, NULL for none */
  gboolean list_options;
  gboolean show_version;
  GPtrArray *args;      /* the words that GOption read: -qj4 as -q --jobs=4 */
  GPtrArray *made_args; /* those of them made here */
} CommandLine;

/* `*argc` and `*argv` are then the words that GOption left, in an array
 * that `command_line` owns. */
gboolean command_line_parse (CommandLine *command_line, gint *argc, gchar ***argv, GError **error);
gboolean command_line_has_requests (const CommandLine *command_line);
void command_line_clear (CommandLine *command_line);
G_DEFINE_AUTO_CLEANUP_CLEAR_FUNC (CommandLine, command_line_clear)

gboolean config_check (const Config *config, GError **error);

G_END_DECLS
