/* Text as a terminal and a JSON reader may take it. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
  ESCAPE_TEXT,      /* a terminal: \n, \x1b, \u009b, \u2028, \U000e0041, bytes not UTF-8 as \xff */
  ESCAPE_JSON,      /* a JSON string's contents: bytes not UTF-8 as U+FFFD */
  ESCAPE_JSON_NAME, /* a JSON member name: bytes not UTF-8 as =FF */
} EscapeMode;

void escape_append (GString *out, const gchar *text, gsize length, EscapeMode mode);
void escape_append_text (GString *out, const gchar *text);
void escape_append_json (GString *out, const gchar *text);
void escape_append_json_name (GString *out, const gchar *name);
gchar *escape_json_read_back (const gchar *text);

G_END_DECLS
