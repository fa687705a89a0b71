/* What both example servers read from their command line, the address to
 * listen on and a file of stream profiles, and the descriptors they may
 * fit their limits in. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* Sets a G_OPTION_ERROR_BAD_VALUE error "--address ADDRESS is not an IP
 * address" unless @address is an IPv4 or IPv6 address. */
gboolean check_listen_address (const gchar *address, GError **error);

/* The [profiles] group of the key file @path, as url-option-parse
 * --profiles reads it: a table from each profile's name to its options.
 * A value that the key file cannot read refuses the whole file, with an
 * error that names the profile. Free with g_hash_table_unref. */
GHashTable *load_stream_profiles (const gchar *path, GError **error);

/* Raises the process's soft limit of open files to its hard one, and
 * returns it: what the server's limits must fit in. G_MAXUINT64 when
 * there is no limit, or it cannot be read. */
guint64 raise_descriptor_limit (void);

G_END_DECLS
