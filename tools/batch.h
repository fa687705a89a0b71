/* Requests parsed in batches, on several threads, and written in the
 * order in which they came. */
#pragma once

#include "config.h"
#include "input.h"
#include "progress.h"
#include "summary.h"

G_BEGIN_DECLS

typedef struct _Batch Batch;

Batch *batch_new (const Config *config, guint jobs, GError **error);
gboolean batch_add (Batch *batch, const gchar *text, gsize length, const gchar *file, guint64 line,
                    GError **error);
gboolean batch_is_empty (const Batch *batch);
gboolean batch_flush (Batch *batch, GError **error);
gboolean batch_add_lines (Batch *batch, LineReader *reader, const gchar *file, gboolean *read,
                          GError **error);
gboolean batch_all_parsed (const Batch *batch);
void batch_set_summary (Batch *batch, Summary *summary);
void batch_set_progress (Batch *batch, Progress *progress);
void batch_free (Batch *batch);

G_END_DECLS
