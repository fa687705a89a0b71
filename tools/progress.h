/* The progress of a run through files, on a terminal's standard error. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _Progress Progress;

Progress *progress_new (gchar **requests, gchar **files);
void progress_start_input (Progress *progress, int fd);
void progress_update (Progress *progress, guint64 lines);
void progress_before_output (Progress *progress, gboolean to_stdout, gboolean to_stderr);
void progress_free (Progress *progress);

G_END_DECLS
