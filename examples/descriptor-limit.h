/* The descriptors that an example server's limits must fit in: each
 * connection, encoder and pipe takes some, and a server at the process's
 * limit of open files fails where it should refuse a client. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* Raises the process's soft limit of open files to its hard one, and
 * returns it: what the server's limits must fit in. G_MAXUINT64 when
 * there is no limit, or it cannot be read. */
guint64 raise_descriptor_limit (void);

G_END_DECLS
