/* The example servers' --profiles: a key file of stream profiles. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The [profiles] group of the key file @path, as url-option-parse
 * --profiles reads it: a table from each profile's name to its options.
 * A value that the key file cannot read refuses the whole file, with an
 * error that names the profile. Free with g_hash_table_unref. */
GHashTable *load_stream_profiles (const gchar *path, GError **error);

G_END_DECLS
