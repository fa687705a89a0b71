/* The RTSP server's shared media and their keys: see shared-media.h. */
#include "shared-media.h"

#include <malloc.h>

/* After a media has stopped, the wait before the memory that the
 * allocator kept is given back: the pipelines' threads end their frees.
 * Also the shortest time between two trims, which walk the whole heap. */
#define TRIM_DELAY_SECONDS 1

/* What the factory knows of a stream while a media of it is alive, under
 * the lock: how many media of it are, and the latest one that was
 * prepared, which its key finds in the factory. */
typedef struct {
  guint media;
  guint renewals; /* of its key (stream_factory_gen_key) */
  StreamWeight weight;
  GWeakRef latest;
} MadeStream;

static void
made_stream_free (MadeStream *made)
{
  g_weak_ref_clear (&made->latest);
  g_free (made);
}

G_DECLARE_FINAL_TYPE (StreamFactory, stream_factory, STREAM, FACTORY, GstRTSPMediaFactory)
struct _StreamFactory {
  GstRTSPMediaFactory parent;
  SharedMedia *shared;
};
G_DEFINE_TYPE (StreamFactory, stream_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

/* The client whose request is being handled on this thread, and the
 * stream that it asks for; NULL when it is refused. */
static const gchar *
current_stream (GstRTSPMediaFactory *factory, const GstRTSPUrl *url, GstRTSPClient **client)
{
  GstRTSPContext *ctx = gst_rtsp_context_get_current ();

  if (!ctx || !ctx->client)
    return NULL;
  *client = ctx->client;
  return STREAM_FACTORY (factory)->shared->stream_of (ctx->client, url);
}

static void
on_media_prepared (GstRTSPMedia *media, SharedMedia *shared)
{
  g_mutex_lock (&shared->lock);
  MadeStream *made = g_hash_table_lookup (shared->streams, shared_media_stream (media));
  g_weak_ref_set (&made->latest, media);
  g_mutex_unlock (&shared->lock);
}

void
shared_media_release_held (GstRTSPClient *client)
{
  g_object_set_data (G_OBJECT (client), "held-media", NULL);
}

static void
held_media_release (gpointer media)
{
  gst_rtsp_media_unprepare (media);
  g_object_unref (media);
}

/* Holds @media prepared until the request being handled on @client is
 * answered, so that its last client cannot tear it down before the
 * request prepares it too; FALSE when it cannot be prepared again. It is
 * prepared already, so this only counts one more user of it. */
static gboolean
hold_media (GstRTSPClient *client, GstRTSPMedia *media)
{
  const GstRTSPMediaStatus status = gst_rtsp_media_get_status (media);

  if ((status != GST_RTSP_MEDIA_STATUS_PREPARED && status != GST_RTSP_MEDIA_STATUS_SUSPENDED) ||
      !gst_rtsp_media_prepare (media, NULL))
    return FALSE;
  shared_media_release_held (client);
  g_object_set_data_full (G_OBJECT (client), "held-media", g_object_ref (media),
                          held_media_release);
  return TRUE;
}

/* Library fault (gst-rtsp-server 1.22, as in Debian 12): the factory finds
 * a shared media by its key until the media's teardown, after its last
 * client left, has ended, and then refuses to prepare it again, so that a
 * client that came just after the last one went would get 503. So a
 * request whose stream's latest media cannot be held renews the key, once
 * for all the requests that find it so, and makes a new media. */
static gchar *
stream_factory_gen_key (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  SharedMedia *shared = STREAM_FACTORY (factory)->shared;
  GstRTSPClient *client = NULL;
  const gchar *stream = current_stream (factory, url, &client);
  MadeStream *made;

  if (!stream)
    return NULL;
  g_mutex_lock (&shared->lock);
  made = g_hash_table_lookup (shared->streams, stream);
  g_autoptr (GstRTSPMedia) latest = made ? g_weak_ref_get (&made->latest) : NULL;
  g_mutex_unlock (&shared->lock);
  /* Out of the lock, since it takes the media's. */
  const gboolean ended = latest && !hold_media (client, latest);
  g_mutex_lock (&shared->lock);
  made = g_hash_table_lookup (shared->streams, stream);
  if (ended && made) {
    g_autoptr (GstRTSPMedia) still = g_weak_ref_get (&made->latest);
    if (still == latest) {
      made->renewals++;
      g_weak_ref_set (&made->latest, NULL);
    }
  }
  gchar *key = g_strdup_printf ("%u %s", made ? made->renewals : 0, stream);
  g_mutex_unlock (&shared->lock);
  return key;
}

/* shared_media_has_room, and with @take the media counted. */
static gboolean
take_room (SharedMedia *shared, const gchar *stream, StreamWeight weight, gboolean take)
{
  g_mutex_lock (&shared->lock);
  MadeStream *made = g_hash_table_lookup (shared->streams, stream);
  const gboolean room =
      made || (g_hash_table_size (shared->streams) < (guint) shared->max_encoders &&
               shared->bytes + weight.bytes <= shared->max_bytes);
  if (room && take) {
    if (!made) {
      made = g_new0 (MadeStream, 1);
      g_weak_ref_init (&made->latest, NULL);
      made->weight = weight;
      shared->bytes += weight.bytes;
      g_hash_table_insert (shared->streams, g_strdup (stream), made);
    }
    made->media++;
  }
  g_mutex_unlock (&shared->lock);
  return room;
}

gboolean
shared_media_has_room (SharedMedia *shared, const gchar *stream, guint64 bytes)
{
  return take_room (shared, stream, (StreamWeight) { 0, bytes }, FALSE);
}

/* The allocator keeps much of what the encoders freed, for the next ones:
 * after a media has stopped, whether others still run or not, it gives
 * back to the system what it can. One trim waits at a time; a media that
 * stopped while it waited gets one more, a delay later, for the frees of
 * its threads. */
static gboolean
on_trim_time (gpointer data)
{
  SharedMedia *shared = data;

  malloc_trim (0);
  g_mutex_lock (&shared->lock);
  const gboolean again = shared->trim_again;
  shared->trim_waits = again;
  shared->trim_again = FALSE;
  g_mutex_unlock (&shared->lock);
  return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

/* A media of @stream less; none, and the key starts anew, since the
 * factory holds none of the stream either. The memory it freed is given
 * back by the next trim. */
static void
uncount_media (SharedMedia *shared, const gchar *stream)
{
  g_mutex_lock (&shared->lock);
  MadeStream *made = g_hash_table_lookup (shared->streams, stream);
  if (--made->media == 0) {
    shared->bytes -= made->weight.bytes;
    g_hash_table_remove (shared->streams, stream);
  }
  const gboolean set_trim = !shared->trim_waits;
  shared->trim_again = shared->trim_waits;
  shared->trim_waits = TRUE;
  g_mutex_unlock (&shared->lock);
  if (set_trim)
    g_timeout_add_seconds (TRIM_DELAY_SECONDS, on_trim_time, shared);
}

static void
on_media_finalized (gpointer shared, GObject *media)
{
  uncount_media (shared, g_object_get_data (media, "stream"));
}

/* A new media, which the factory makes when its key finds none. A client
 * may send SETUP without DESCRIBE: a refused request stops here, before
 * the default construct, which warns when it gets no element. So does a
 * new stream beyond the encoders that may run at once, where DESCRIBE has
 * not refused it, or one that the server does not admit: a SETUP without
 * DESCRIBE of a new stream beyond its address's share is refused before
 * its encoder is made. */
static GstRTSPMedia *
stream_factory_construct (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  SharedMedia *shared = STREAM_FACTORY (factory)->shared;
  GstRTSPClient *client = NULL;
  const gchar *stream = current_stream (factory, url, &client);
  GstRTSPMedia *media;

  if (!stream)
    return NULL;
  const StreamWeight weight = shared->weight_of (client);
  if (!shared->admit (client, stream))
    return NULL;
  if (!take_room (shared, stream, weight, TRUE)) {
    shared->no_room (client);
    return NULL;
  }
  media = GST_RTSP_MEDIA_FACTORY_CLASS (stream_factory_parent_class)->construct (factory, url);
  if (!media) {
    uncount_media (shared, stream);
    return NULL;
  }
  g_object_set_data_full (G_OBJECT (media), "stream", g_strdup (stream), g_free);
  g_object_set_data_full (G_OBJECT (media), "weight", g_memdup2 (&weight, sizeof weight), g_free);
  g_signal_connect (media, "prepared", G_CALLBACK (on_media_prepared), shared);
  g_object_weak_ref (G_OBJECT (media), on_media_finalized, shared);
  return media;
}

static GstElement *
stream_factory_create_element (GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  GstRTSPClient *client = NULL;
  const gchar *stream = current_stream (factory, url, &client);

  return stream ? gst_parse_launch_full (stream, NULL, GST_PARSE_FLAG_PLACE_IN_BIN, NULL) : NULL;
}

static void
stream_factory_class_init (StreamFactoryClass *klass)
{
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->gen_key = stream_factory_gen_key;
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->construct = stream_factory_construct;
  GST_RTSP_MEDIA_FACTORY_CLASS (klass)->create_element = stream_factory_create_element;
}

static void
stream_factory_init (StreamFactory *factory)
{
  gst_rtsp_media_factory_set_shared (GST_RTSP_MEDIA_FACTORY (factory), TRUE);
}

GstRTSPMediaFactory *
shared_media_factory_new (SharedMedia *shared, gint max_encoders, guint64 max_bytes,
                          StreamOfRequest *stream_of, WeightOfRequest *weight_of,
                          AdmitNewStream *admit, NoRoomForStream *no_room)
{
  StreamFactory *factory = g_object_new (stream_factory_get_type (), NULL);

  shared->max_encoders = max_encoders;
  shared->max_bytes = max_bytes;
  shared->weight_of = weight_of;
  shared->admit = admit;
  shared->stream_of = stream_of;
  shared->no_room = no_room;
  g_mutex_init (&shared->lock);
  shared->streams =
      g_hash_table_new_full (g_str_hash, g_str_equal, g_free, (GDestroyNotify) made_stream_free);
  factory->shared = shared;
  return GST_RTSP_MEDIA_FACTORY (factory);
}

const gchar *
shared_media_stream (GstRTSPMedia *media)
{
  return g_object_get_data (G_OBJECT (media), "stream");
}

StreamWeight
shared_media_weight (GstRTSPMedia *media)
{
  const StreamWeight *weight = g_object_get_data (G_OBJECT (media), "weight");

  return weight ? *weight : (StreamWeight) { 0, 0 };
}
