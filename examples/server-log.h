/* How the example servers write their log: one line at a time, on
 * standard error. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The most bytes of a log line, its name and its line break aside: a
 * client's request may be long, and a line no one can read is no help. */
#define SERVER_LOG_LINE_MAX 1024

/* What a cut line ends with, after its first SERVER_LOG_LINE_MAX bytes. */
#define SERVER_LOG_CUT_MARK " [cut]"

/* Writes "SERVER: " and the text of @format, then a line break, on
 * standard error, its bytes as they are: g_printerr() would write "?" for
 * each character that is not ASCII when the locale is C. A text longer
 * than SERVER_LOG_LINE_MAX bytes is cut there, at the start of a UTF-8
 * character, and ends with SERVER_LOG_CUT_MARK. The text is the caller's
 * to escape (escape_text(), in log-text.h). */
void server_log (const gchar *server, const gchar *format, ...) G_GNUC_PRINTF (2, 3);

G_END_DECLS
