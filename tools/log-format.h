/* The request target of a request line or of a web server's log line. */
#pragma once

#include "config.h"

G_BEGIN_DECLS

gboolean input_format_from_name (const gchar *name, InputFormat *format);
const gchar *log_format_read (InputFormat format, const gchar *line, gsize length, gchar **target,
                              gsize *target_length);

G_END_DECLS
