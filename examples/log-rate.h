/* The example servers' bound on the log lines of one kind about one
 * client address, so that no client, served or refused, can fill a disk
 * however it behaves: a few lines each window of seconds, the rest
 * dropped and counted, and the count written when the window ends
 * ("rtsp-server: 37 more refusals from 127.0.0.1"). Every line about a
 * client goes through it, of one of these kinds, each counted apart:
 *   "refusals"           a request or a connection refused, and why
 *   "refused answers"    the RTSP access lines of answers of 400 and up
 *   "requests"           the RTSP access lines of the others; an HTTP stream's start
 *   "closed connections" a connection that the server closed, and why
 *   "ended streams"      an HTTP stream or picture whose answer ended
 *   "encoder lines"      an HTTP encoder's start, stop or error, by the
 *                        address whose request started it */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define LOG_RATE_LINES 20       /* of one kind about one address a window: a client's mistakes show */
#define LOG_RATE_SECONDS 10     /* the window: a count of dropped lines comes this late at most */
#define LOG_RATE_ADDRESSES 1024 /* counted at once; beyond, one count for all the others */

typedef struct _LogRate LogRate;

/* A bound of @lines (LOG_RATE_LINES; a server's --max-log-lines) for the
 * lines of server @server (its log's name), with a timer on the main
 * context that writes the counts of lines dropped as each window ends.
 * Any thread may write through it. */
LogRate *log_rate_new (const gchar *server, guint lines);
void log_rate_free (LogRate *rate);

/* Whether a line of @kind ("refusals") about @address, counted with the
 * others of its group (client-address.h), may be written now;
 * when not, it is counted for the window's end. */
gboolean log_rate_admit (LogRate *rate, const gchar *kind, const gchar *address);

/* Writes the line of @format, as server_log does, when log_rate_admit lets it. */
void log_rate_line (LogRate *rate, const gchar *kind, const gchar *address, const gchar *format,
                    ...) G_GNUC_PRINTF (4, 5);

G_END_DECLS
