/* The example RTSP server's limits: what one request may cost and send,
 * what all clients may take at once (sessions, connections, streams made
 * and their memory), and what those of one address may take of it,
 * lowered at start to fit in the process's descriptors. Each is changed
 * by the server's option of its name. connection-watch.c holds a
 * connection to its request deadline and its rate. */
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include "stream-options.h"

G_BEGIN_DECLS

/* What a client may ask for, and send (the cost of a stream, in pixels a
 * second, is the rule of stream-options.h, MAX_PIXELS_PER_SECOND): */
#define MAX_BODY_BYTES 65536         /* a SET_PARAMETER's parameters: a few lines */
#define MAX_BYTES_PER_SECOND 65536   /* requests and RTCP reports are some hundred bytes a second */
#define REQUEST_SECONDS 10           /* for a request to come, from a client without a session */
#define MAX_HEAD_BYTES 16384         /* a request's line and headers: a SETUP's are some 300 bytes */
/* RTCP over TCP beside requests, each TCP-interleaved stream's (a report of some 90 bytes every
 * 2 to 7 s), for REPORT_SECONDS past the client's last whole message, asked for at half of it: */
#define REPORT_BYTES_PER_STREAM_SECOND 64 /* some 3 times what a player sends */
#define REPORT_SECONDS 60 /* a player's keep-alive request comes every 30 s, or its answer at once */
#define MAX_REPORT_STREAMS 8 /* counted of one connection: a player's session has a video and an audio */
/* ... and what all clients may take at once: */
#define MAX_ENCODERS 32    /* streams made at once: each encoder runs some 20 threads */
#define MAX_SESSIONS 100   /* clients served at once, a camera's handful and more */
#define MAX_CONNECTIONS 200 /* open at once, with a session or not */
#define MAX_MEMORY_MB 4096 /* the encoders, by limits_stream_memory: two H.265 2160p streams and more */
#define RETRY_SECONDS 5    /* told in Retry-After to a client refused for lack of room */
/* ... and what the clients of one address may take of that, so that one
 * address cannot take every place and another is still served; each that
 * has a total is at most half of it, unless the command line gives it
 * (ADDRESS_SHARE_OF_TOTAL, limits_fit_shares): */
#define MAX_CONNECTIONS_PER_ADDRESS 20 /* a player opens one or two, a household behind a router more */
#define MAX_SESSIONS_PER_ADDRESS 10    /* a tenth of the sessions: a monitoring wall of ten views */
/* The cost of the streams of one address's sessions together: four of the costliest. */
#define MAX_ADDRESS_PIXELS_PER_SECOND (4 * MAX_PIXELS_PER_SECOND)
/* The memory of the streams that one address's connections hold, described or in sessions. */
#define MAX_ADDRESS_MEMORY_MB (MAX_MEMORY_MB / 2) /* half: another address has the rest */
/* The streams that one address's connections hold, described or in
 * sessions, each counted once for each address that holds it, since each
 * could hold it alone: half, so that a client that DESCRIBEs and never
 * SETUPs cannot keep every encoder from another address. */
#define MAX_STREAMS_PER_ADDRESS (MAX_ENCODERS / 2)

typedef struct {
  gint max_pixels_per_second, max_body_bytes, max_bytes_per_second;
  gint max_encoders, max_sessions, max_connections, max_memory_mb;
  gint max_connections_per_address, max_sessions_per_address, max_address_pixels_per_second;
  gint max_address_memory_mb, max_streams_per_address;
  gint max_log_lines; /* of one kind about one address a window (log-rate.h) */
} Limits;

/* Raises the process's soft limit of open files to the hard one and
 * lowers @limits to fit in it: the encoders may take half of the
 * descriptors, counted as over UDP with audio, the connections what
 * remains; a session needs a connection
 * to begin. Sets a G_IO_ERROR_TOO_MANY_OPEN_FILES error when not one
 * stream fits. */
gboolean limits_fit_in_descriptors (Limits *limits, GError **error);

/* Sets each share of one address that the command line did not give
 * (ADDRESS_SHARE_NOT_GIVEN, client-address.h) to its default, at most
 * half of its total (client_address_share): once the totals are fitted.
 * The cost of one address's streams has no total beside it. */
void limits_fit_shares (Limits *limits);

/* The bytes that the encoder of @request's stream is counted to take, by
 * the model beside MAX_MEMORY_MB. */
guint64 limits_stream_memory (const StreamRequest *request);

/* Whether one more session fits in @limits beside those of @sessions. */
gboolean limits_session_fits (const Limits *limits, GstRTSPSessionPool *sessions);

/* Counts a connection opened in @open (atomic), and returns whether it is
 * one beyond @limits; limits_connection_closed counts it closed. */
gboolean limits_connection_opened (const Limits *limits, gint *open);
void limits_connection_closed (gint *open);

/* What the clients of each address group (client-address.h) hold: connections, sessions, and
 * the streams that they hold, described or in sessions, with their cost and memory.
 * Any thread. */
typedef struct _AddressShares AddressShares;
AddressShares *address_shares_new (const Limits *limits);

/* Counts a connection from @ip opened, and returns whether it is one
 * beyond the address's share; address_shares_connection_closed counts it
 * closed. */
gboolean address_shares_connection_opened (AddressShares *shares, const gchar *ip);
void address_shares_connection_closed (AddressShares *shares, const gchar *ip);

/* What a session, or a stream that a connection described, holds of its
 * address's share: @stream (its launch line, or NULL) counts once among
 * the address's streams however many of its holdings name it. */
typedef struct {
  guint sessions;
  guint64 pixels_per_second, bytes;
  const gchar *stream;
} ShareTaken;

/* Counts @taken in the share of @ip, when it fits there; else sets @why
 * to what it would pass, for the log, and returns FALSE.
 * address_shares_give_back counts it given back. */
gboolean address_shares_take (AddressShares *shares, const gchar *ip, const ShareTaken *taken,
                              gchar **why);
void address_shares_give_back (AddressShares *shares, const gchar *ip, const ShareTaken *taken);

/* Whether @taken would fit in the share of @ip, as address_shares_take
 * sees it, without counting it. */
gboolean address_shares_fits (AddressShares *shares, const gchar *ip, const ShareTaken *taken,
                              gchar **why);

G_END_DECLS
