/* The example HTTP server's Motion JPEG: one encoder for each stream
 * asked for, feeding every client that asks for that stream, over
 * libsoup, with one JPEG picture a part of a multipart/x-mixed-replace
 * answer (or a single picture, for a snapshot). An encoder stops with its
 * last client; a client that reads slower than the pictures come misses
 * pictures rather than having them pile up, and one that reads nothing
 * for the idle timeout is closed. libsoup is used from the main thread
 * alone: the pictures come from GStreamer's streaming threads and are
 * handed to the main thread, one at a time for each encoder. */
#pragma once

#include <libsoup/soup.h>

#include "log-rate.h"
#include "stream-options.h"

G_BEGIN_DECLS

/* Each part is one picture, ended by the boundary, so that a browser shows
 * a picture as soon as it has it rather than when the next one starts. */
#define BOUNDARY "jpeg-picture"

typedef struct _MjpegEncoders MjpegEncoders;

/* The encoders and their clients, none yet; each start and stop of either
 * a line of the log, bounded by @log_rate for the client's address (an
 * encoder's, for the client whose request started it). Main thread. */
MjpegEncoders *mjpeg_encoders_new (guint idle_timeout, LogRate *log_rate);

/* Stops every client, and with the last of each encoder the encoder; the
 * pictures on their way to the main thread then find their encoders
 * stopped. */
void mjpeg_encoders_stop (MjpegEncoders *encoders);
void mjpeg_encoders_free (MjpegEncoders *encoders);

/* The clients that wait for pictures. */
guint mjpeg_encoders_clients (MjpegEncoders *encoders);

/* The clients from the group of @address (client-address.h) that wait
 * for pictures, and the cost of their streams together, each client's counted (stream_request_cost). */
void mjpeg_encoders_address_share (MjpegEncoders *encoders, const gchar *address, guint *clients,
                                   guint64 *pixels_per_second);

/* Answers @message with the pictures of @request's stream, from its
 * running encoder or a new one, or one picture with @snapshot; @socket,
 * the connection's (may be NULL), shows when the client leaves. FALSE,
 * with @error set, when the encoder does not start. */
gboolean mjpeg_encoders_serve (MjpegEncoders *encoders, SoupServerMessage *message,
                               const StreamRequest *request, gboolean snapshot, GSocket *socket,
                               GError **error);

/* The headers of a stream, for GET and HEAD alike. */
void mjpeg_set_headers (SoupServerMessage *message, gboolean snapshot);

G_END_DECLS
