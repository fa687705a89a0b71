/* Lines of a file descriptor, read in large blocks and handed out where
 * they lie in the buffer. The reader only reads: what is printed, and
 * when, is for its caller to decide. */
#include "input.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#define READ_SIZE 65536

struct _LineReader {
  int fd;
  gchar *buffer;
  gsize start;    /* first byte not handed out yet */
  gsize scanned;  /* from `start` to here no LF: a long line is scanned once */
  gsize end;      /* end of what was read */
  gsize capacity;
  gboolean at_end;
  guint64 bytes_scanned; /* looked at in search of a LF, over all lines */
};

LineReader *
line_reader_new (int fd)
{
  LineReader *reader = g_new0 (LineReader, 1);

  reader->fd = fd;
  return reader;
}

/* How many bytes the reader has looked at in search of line ends: each
 * byte read once, however many reads a line arrives in. */
guint64
line_reader_bytes_scanned (const LineReader *reader)
{
  return reader->bytes_scanned;
}

void
line_reader_free (LineReader *reader)
{
  g_free (reader->buffer);
  g_free (reader);
}

/* Hands out the line from `start` to `line_end`, its end NUL-terminated. */
static LineReaderResult
take_line (LineReader *reader, gsize line_end, gsize next, gchar **line, gsize *length)
{
  *line = reader->buffer + reader->start;
  *length = line_end - reader->start;
  reader->buffer[line_end] = '\0';
  reader->start = reader->scanned = next;
  return LINE_READER_LINE;
}

/* Keeps the start of a line that is not complete yet at the start of the
 * buffer, with room for one more block and a NUL. FALSE when the buffer
 * cannot grow: the line is too long to hold in memory. */
static gboolean
make_room (LineReader *reader)
{
  if (reader->start > 0) {
    memmove (reader->buffer, reader->buffer + reader->start, reader->end - reader->start);
    reader->end -= reader->start;
    reader->scanned -= reader->start;
    reader->start = 0;
  }
  if (reader->capacity - reader->end < READ_SIZE / 16 + 1) {
    gsize capacity = MAX (reader->capacity * 2, READ_SIZE);
    gchar *buffer = capacity > reader->capacity ? g_try_realloc (reader->buffer, capacity) : NULL;

    if (!buffer)
      return FALSE;
    reader->buffer = buffer;
    reader->capacity = capacity;
  }
  return TRUE;
}

/* The next line without its LF, NUL-terminated in the buffer and valid
 * until the next call: LINE. Without a whole line in the buffer, END at
 * the end of the input, ERROR (with errno set) when it cannot be read,
 * TOO_LONG when the line does not fit in memory, and WOULD_BLOCK when
 * `may_block` is FALSE and reading would wait. */
LineReaderResult
line_reader_next (LineReader *reader, gboolean may_block, gchar **line, gsize *length)
{
  for (;;) {
    gchar *newline = reader->end > reader->scanned
                         ? memchr (reader->buffer + reader->scanned, '\n', reader->end - reader->scanned)
                         : NULL;
    if (newline) {
      gsize line_end = (gsize) (newline - reader->buffer);
      reader->bytes_scanned += line_end + 1 - reader->scanned;
      return take_line (reader, line_end, line_end + 1, line, length);
    }
    reader->bytes_scanned += reader->end - reader->scanned;
    reader->scanned = reader->end;
    if (reader->at_end)
      return reader->start < reader->end ? take_line (reader, reader->end, reader->end, line, length)
                                         : LINE_READER_END;

    if (!make_room (reader))
      return LINE_READER_TOO_LONG;
    if (!may_block) {
      struct pollfd ready = { reader->fd, POLLIN, 0 };
      if (poll (&ready, 1, 0) == 0)
        return LINE_READER_WOULD_BLOCK;
    }
    ssize_t got = read (reader->fd, reader->buffer + reader->end, reader->capacity - reader->end - 1);
    if (got > 0)
      reader->end += (gsize) got;
    else if (got == 0)
      reader->at_end = TRUE;
    else if (errno != EINTR)
      return LINE_READER_ERROR;
  }
}
