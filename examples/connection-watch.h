/* The example RTSP server's watch on each connection: a request must come
 * in time, no connection may send faster than a bound, and none more of a
 * request than a request may hold, with a session too. The server itself is rtsp-server.c. */
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include "log-rate.h"

G_BEGIN_DECLS

typedef struct {
  gint request_seconds;     /* for a request to come, without a session */
  guint64 bytes_per_second; /* that a connection may send, averaged over a second */
  guint64 request_bytes;    /* that it may send of a request not yet whole: its head and body */
  /* That it may send beside its requests, a second, for each stream of its
   * sessions that is TCP-interleaved (RTCP reports), for @report_seconds
   * past the last message that it sent whole; at half of that the watch
   * asks it for one. */
  guint64 report_bytes_per_stream_second;
  gint report_seconds;
  guint max_report_streams; /* counted of one connection */
  const gchar *server;       /* its name, that begins each line of the log */
  LogRate *log_rate;         /* bounds the lines about each address (log-rate.h) */
} ConnectionRules;

typedef struct _ConnectionWatch ConnectionWatch;

/* Starts watching @client's connection, from @address, its port @peer
 * too (for the log), once a second on the main context, until it is
 * closed; its lines are bounded as "closed connections" of @address.
 * @rules must outlive the watch. Free with connection_watch_free once the
 * client is finalized. */
ConnectionWatch *connection_watch_start (GstRTSPClient *client, const gchar *address,
                                         const gchar *peer, const ConnectionRules *rules);
void connection_watch_free (ConnectionWatch *watch);

/* A request has come: it is not late, however long its answer takes. */
void connection_watch_request_came (ConnectionWatch *watch);

/* RTSP over HTTP: @post's connection, the tunnel's POST, has joined the
 * GET's of @watch, which reads its requests from the POST's socket from
 * now on. @watch takes that socket from @post to watch instead of the
 * GET's, so that the rate and a request's bytes are those the tunnel's
 * requests come with; @post watches nothing more. */
void connection_watch_follow (ConnectionWatch *watch, ConnectionWatch *post);

/* A request was answered: the next must come within @seconds, or the
 * connection is closed at a look (0: at the next), unless it has a
 * session. */
void connection_watch_answered (ConnectionWatch *watch, gint seconds);

/* The connection's sessions (GstRTSPSession), as a request of theirs is
 * answered: their TCP-interleaved streams send RTCP reports beside the
 * requests. From the client's thread. */
void connection_watch_sessions (ConnectionWatch *watch, GList *sessions);

/* The client sent an answer, to the watch's request or another: a message
 * that came whole, so that a request that had begun before it has ended. */
void connection_watch_client_answered (ConnectionWatch *watch);

G_END_DECLS
