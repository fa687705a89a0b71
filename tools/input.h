/* Lines of a file descriptor. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _LineReader LineReader;

typedef enum {
  LINE_READER_LINE,        /* a line was read */
  LINE_READER_WOULD_BLOCK, /* no whole line yet, and reading would wait */
  LINE_READER_END,         /* the input ended */
  LINE_READER_ERROR,       /* the input could not be read; errno is set */
  LINE_READER_TOO_LONG,    /* the line does not fit in memory */
  LINE_READER_LONGER_THAN_LIMIT, /* the line is longer than the reader's limit */
} LineReaderResult;

LineReader *line_reader_new (int fd, gsize max_length);
LineReaderResult line_reader_next (LineReader *reader, gboolean may_block, gchar **line,
                                   gsize *length);
guint64 line_reader_bytes_scanned (const LineReader *reader);
void line_reader_free (LineReader *reader);

G_END_DECLS
