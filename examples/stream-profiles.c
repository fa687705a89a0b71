/* The servers' --profiles file: see stream-profiles.h. */
#include "stream-profiles.h"

GHashTable *
load_stream_profiles (const gchar *path, GError **error)
{
  g_autoptr (GKeyFile) file = g_key_file_new ();
  g_auto (GStrv) names = NULL;
  g_autoptr (GHashTable) table = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);

  if (!g_key_file_load_from_file (file, path, G_KEY_FILE_NONE, error) ||
      !(names = g_key_file_get_keys (file, "profiles", NULL, error)))
    return NULL;
  for (gsize i = 0; names[i]; i++) {
    GError *bad = NULL;
    gchar *options = g_key_file_get_string (file, "profiles", names[i], &bad);

    /* A value with a bad escape comes back with the error set: refuse the
     * whole file rather than serve the profile with the escape left in. */
    if (bad) {
      g_free (options);
      g_propagate_prefixed_error (error, bad, "profile %s: ", names[i]);
      return NULL;
    }
    g_hash_table_insert (table, g_strdup (names[i]), options);
  }
  return g_steal_pointer (&table);
}
