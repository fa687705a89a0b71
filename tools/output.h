/* What the tool writes outside the reports: the check that standard
 * output took what was written, and the messages for an input that could
 * not be read and for a command line that is wrong. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

gboolean output_flush (GError **error);
gboolean print_input_error (const gchar *file, guint64 line, const gchar *reason, GError **error);
void print_usage_error (const gchar *message, gboolean with_hint);

G_END_DECLS
