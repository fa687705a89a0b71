/* The example servers refuse an option they do not serve rather than
 * ignore it, so that a client learns that it did not get what it asked. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* Sets a G_IO_ERROR_NOT_SUPPORTED error "option NAME is not served here"
 * for the first name of @raw_values, in byte order whatever the table's
 * order, that is neither in @served (NULL-terminated) nor @also_served
 * (may be NULL); the library ignores an option of another media type, or
 * one it does not know, which a server refuses here. */
gboolean check_served (GHashTable *raw_values, const gchar *const *served,
                       const gchar *also_served, GError **error);

G_END_DECLS
