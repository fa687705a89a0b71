/* The request target of a request line or of a web server's log line. */
#pragma once

#include "config.h"

G_BEGIN_DECLS

/* A field of a log line as written, or a NULL `text` where the line has
 * none. */
typedef struct {
  const gchar *text;
  gsize length;
} LogField;

/* What a log line says besides its target. A request line has a method
 * and a protocol only; the common log format adds the others but the
 * referer and the agent, which the combined one adds, with their escapes
 * (unescape_field() undoes them). The time is without its brackets. */
typedef struct {
  LogField host, user, time, method, protocol, status, bytes, referer, agent;
} LogFields;

gboolean input_format_from_name (const gchar *name, InputFormat *format);
gboolean log_format_read (InputFormat format, const gchar *line, gsize length, LogFields *fields,
                          gchar **target, gsize *target_length, GError **error);
gchar *unescape_field (const gchar *text, gsize length, gsize *unescaped_length);

G_END_DECLS
