/* The bound on the log lines about one address: see log-rate.h. */
#include "log-rate.h"

#include <string.h>

#include "client-address.h"
#include "server-log.h"

/* The lines of one kind about one address in the window that began at
 * @start. */
typedef struct {
  gint64 start; /* monotonic, in microseconds */
  guint written, dropped;
} Window;

struct _LogRate {
  gchar *server;
  guint lines;
  GMutex lock;
  GHashTable *windows; /* "KIND\nADDRESS" -> Window, under the lock */
  guint timer;
};

/* The key of @kind and the group of @address (client-address.h), or of
 * every other address when the table is full, so that it stays bounded
 * however many addresses send. */
static gchar *
window_key (LogRate *rate, const gchar *kind, const gchar *address)
{
  g_autofree gchar *group = client_address_group (address);
  gchar *key = g_strconcat (kind, "\n", group, NULL);

  if (g_hash_table_size (rate->windows) < LOG_RATE_ADDRESSES ||
      g_hash_table_contains (rate->windows, key))
    return key;
  g_free (key);
  return g_strconcat (kind, "\n", "other addresses", NULL);
}

gboolean
log_rate_admit (LogRate *rate, const gchar *kind, const gchar *address)
{
  gboolean admitted;

  g_mutex_lock (&rate->lock);
  gchar *key = window_key (rate, kind, address);
  Window *window = g_hash_table_lookup (rate->windows, key);
  if (!window) {
    window = g_new0 (Window, 1);
    window->start = g_get_monotonic_time ();
    g_hash_table_insert (rate->windows, key, window);
  } else {
    g_free (key);
  }
  admitted = window->written < rate->lines;
  if (admitted)
    window->written++;
  else
    window->dropped++;
  g_mutex_unlock (&rate->lock);
  return admitted;
}

void
log_rate_line (LogRate *rate, const gchar *kind, const gchar *address, const gchar *format, ...)
{
  va_list args;

  if (!log_rate_admit (rate, kind, address))
    return;
  va_start (args, format);
  server_logv (rate->server, format, args);
  va_end (args);
}

static gint
compare_keys (gconstpointer a, gconstpointer b)
{
  return strcmp (*(const gchar *const *) a, *(const gchar *const *) b);
}

/* Each window that has ended is forgotten, and its count of dropped
 * lines written, in the order of the keys, not the table's. */
static gboolean
on_tick (gpointer data)
{
  LogRate *rate = data;
  const gint64 now = g_get_monotonic_time ();
  g_autoptr (GPtrArray) counts = g_ptr_array_new_with_free_func (g_free);
  GHashTableIter iter;
  gpointer key, value;

  g_mutex_lock (&rate->lock);
  g_hash_table_iter_init (&iter, rate->windows);
  while (g_hash_table_iter_next (&iter, &key, &value)) {
    Window *window = value;
    if (now - window->start < (gint64) LOG_RATE_SECONDS * G_USEC_PER_SEC)
      continue;
    if (window->dropped > 0) {
      g_auto (GStrv) parts = g_strsplit (key, "\n", 2);
      g_ptr_array_add (counts, g_strdup_printf ("%s\n%u more %s from %s", (gchar *) key,
                                                window->dropped, parts[0], parts[1]));
    }
    g_hash_table_iter_remove (&iter);
  }
  g_mutex_unlock (&rate->lock);
  g_ptr_array_sort (counts, compare_keys);
  for (guint i = 0; i < counts->len; i++)
    server_log (rate->server, "%s", strchr (strchr (counts->pdata[i], '\n') + 1, '\n') + 1);
  return G_SOURCE_CONTINUE;
}

LogRate *
log_rate_new (const gchar *server, guint lines)
{
  LogRate *rate = g_new0 (LogRate, 1);

  rate->server = g_strdup (server);
  rate->lines = lines;
  g_mutex_init (&rate->lock);
  rate->windows = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  rate->timer = g_timeout_add_seconds (1, on_tick, rate);
  return rate;
}

void
log_rate_free (LogRate *rate)
{
  g_source_remove (rate->timer);
  g_hash_table_unref (rate->windows);
  g_mutex_clear (&rate->lock);
  g_free (rate->server);
  g_free (rate);
}
