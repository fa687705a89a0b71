/* What the example servers write of a client's text in their logs. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* @text escaped as url-option-parse escapes it: control bytes, DEL, the
 * backslash, the C1 controls U+0080 to U+009F, the characters that reorder
 * or hide text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069 and
 * U+FEFF), and each byte that is not part of a UTF-8 character, so that one
 * refusal is always one log line, shown as it was sent, and a terminal acts
 * on none of it. Free with g_free. */
gchar *escape_text (const gchar *text);

G_END_DECLS
