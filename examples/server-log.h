/* How the example servers write their log: one line at a time, on
 * standard error, a client's text in it escaped. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The most bytes of a log line, its name and its line break aside: a
 * client's request may be long, and a line no one can read is no help. */
#define SERVER_LOG_LINE_MAX 1024

/* What a cut line, or a cut field of one, ends with. */
#define SERVER_LOG_CUT_MARK " [cut]"

/* Writes "SERVER: " and the text of @format, then a line break, on
 * standard error, its bytes as they are: g_printerr() would write "?" for
 * each character that is not ASCII when the locale is C. A text longer
 * than SERVER_LOG_LINE_MAX bytes is cut there (server_log_cut). The text
 * is the caller's to escape (escape_text). */
void server_log (const gchar *server, const gchar *format, ...) G_GNUC_PRINTF (2, 3);
void server_logv (const gchar *server, const gchar *format, va_list args) G_GNUC_PRINTF (2, 0);

/* A server's own writer of its lines, for the parts of it that log
 * without knowing its name. */
typedef void ServerLogFunc (const gchar *format, ...) G_GNUC_PRINTF (1, 2);

/* Logs @error's message, after "@what: " unless @what is NULL, both
 * escaped: a command line's or a file's text is a user's, as a request is
 * a client's. */
void server_log_error (const gchar *server, const gchar *what, const GError *error);

/* The exit status of a server that does not start: 2 for what it was
 * given to read (its command line, a file that it names), 1 for what the
 * system cannot give it (its port, the descriptors its limits need). */
#define SERVER_EXIT_USAGE 2
#define SERVER_EXIT_FAILURE 1

/* Cuts @text to at most @most bytes, at the start of a UTF-8 character,
 * and appends SERVER_LOG_CUT_MARK; does nothing to a text that fits. */
void server_log_cut (GString *text, gsize most);

/* @text escaped as url-option-parse escapes it, by its own code
 * (common/escape.c): control bytes, DEL, the backslash, the C1 controls
 * U+0080 to U+009F, the characters of Unicode's format and separator
 * classes (U+2028, U+200B, U+00AD, U+00A0, U+E0041 ...) but U+0020, and each
 * byte that is not part of a UTF-8 character, so that one refusal is
 * always one log line, shown as it was sent, and a terminal acts on none of
 * it. Free with g_free. */
gchar *escape_text (const gchar *text);

/* @message, which the library made from a request of @query, escaped as
 * escape_text escapes the query. The library reads a value whose bytes
 * are not UTF-8 as ISO-8859-1 and puts that text in its message (%FF%FE
 * as "\u00ff\u00fe", as UTF-8), so that a refusal's line would show the
 * value otherwise than its query does; each such value is put back as
 * its bytes first, which escape_text shows as \xff\xfe. Free with
 * g_free. */
gchar *escape_query_message (const gchar *message, const gchar *query);

G_END_DECLS
