/* What the example servers write of a client's text in their logs. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* @text escaped as url-option-parse escapes it, by its own code
 * (tools/escape.c): control bytes, DEL, the backslash, the C1 controls
 * U+0080 to U+009F, the characters of Unicode's format and separator
 * classes (U+2028, U+200B, U+00AD, U+00A0, U+E0041 ...) but U+0020, and each
 * byte that is not part of a UTF-8 character, so that one refusal is
 * always one log line, shown as it was sent, and a terminal acts on none of
 * it. Free with g_free. */
gchar *escape_text (const gchar *text);

G_END_DECLS
