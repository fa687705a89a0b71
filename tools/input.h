/* Lines of a file descriptor. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _LineReader LineReader;

typedef enum {
  LINE_READER_LINE,        /* a line of requests was read */
  LINE_READER_LONG_LINE,   /* a line longer than the reader's limit, left unread */
  LINE_READER_WOULD_BLOCK, /* no whole line yet, and reading would wait */
  LINE_READER_END,         /* the input ended */
} LineReaderResult;

/* A line, valid until the next call. */
typedef struct {
  gchar *text; /* NUL-terminated, and may hold NUL bytes before */
  gsize length;
  guint64 number; /* from 1, the lines skipped counted */
} Line;

LineReader *line_reader_new (int fd, gsize max_length, gboolean skip_comments);

/* Reads up to `size` bytes into `buffer`, as read(2) does: their number,
 * 0 at the end, or -1 with `error` set. */
typedef gssize (*LineSourceRead) (gpointer source, gchar *buffer, gsize size, GError **error);
void line_reader_set_source (LineReader *reader, LineSourceRead read, gpointer source);
gboolean line_reader_next (LineReader *reader, gboolean may_block, LineReaderResult *result, Line *line,
                           GError **error);
guint64 line_reader_bytes_scanned (const LineReader *reader);
void line_reader_set_first_line (LineReader *reader, guint64 number);
void line_reader_free (LineReader *reader);

G_END_DECLS
