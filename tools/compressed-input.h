/* The bytes of a compressed file, decompressed as they are read: gzip,
 * zstd and xz, each told by the end of the file's name. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _CompressedInput CompressedInput;

CompressedInput *compressed_input_new_for_name (const gchar *name, int fd);
gssize compressed_input_read (gpointer input, gchar *buffer, gsize size, GError **error);
void compressed_input_free (CompressedInput *input);

G_END_DECLS
