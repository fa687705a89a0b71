/* Lines of a file descriptor, read in large blocks and handed out where
 * they lie in the buffer; what counts as a line of requests is decided
 * here too. The reader only reads: what is printed, and when, is for its
 * caller to decide. */
#include "input.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#define READ_SIZE 65536

/* What the buffer gives: a whole line, or why there is none. */
typedef enum {
  READ_LINE,
  READ_LONGER_THAN_LIMIT,
  READ_WOULD_BLOCK,
  READ_END,
  READ_ERROR,    /* errno is set */
  READ_TOO_LONG, /* the line does not fit in memory */
  READ_SOURCE_ERROR, /* the reader's `source_error` is set */
} ReadResult;

struct _LineReader {
  int fd;
  gchar *buffer;
  gsize start;    /* first byte not handed out yet */
  gsize scanned;  /* from `start` to here no LF: a long line is scanned once */
  gsize end;      /* end of what was read */
  gsize capacity;
  gboolean at_end;
  gsize max_length;      /* 0: no limit */
  gboolean skipping;     /* in a line longer than `max_length`, dropped up to its LF */
  gboolean skip_comments; /* lines that start with "#" */
  guint64 number;        /* of the last line read, skipped ones included */
  guint64 bytes_scanned; /* looked at in search of a LF, over all lines */
  LineSourceRead read_source; /* in place of read(2) of `fd`; NULL: none */
  gpointer source;
  GError *source_error;
};

/* A reader of `fd` that refuses a line longer than `max_length` bytes, its
 * line end left out, instead of holding it (0 for no limit), and skips
 * lines that start with "#" when `skip_comments`. */
LineReader *
line_reader_new (int fd, gsize max_length, gboolean skip_comments)
{
  LineReader *reader = g_new0 (LineReader, 1);

  reader->fd = fd;
  reader->max_length = max_length;
  reader->skip_comments = skip_comments;
  return reader;
}

/* How many bytes the reader has looked at in search of line ends: each
 * byte read once, however many reads a line arrives in. */
guint64
line_reader_bytes_scanned (const LineReader *reader)
{
  return reader->bytes_scanned;
}

/* Numbers the lines from `number` (1 or more) on instead of 1, for an
 * input that is a part of a file, starting at that line: a byte-order
 * mark is then taken as a part of the line, as it would be there. */
void
line_reader_set_first_line (LineReader *reader, guint64 number)
{
  g_return_if_fail (number >= 1 && reader->number == 0);
  reader->number = number - 1;
}

/* Lines of what `read` gives of `source` in place of the descriptor's
 * bytes: the lines of a compressed file. A source is taken as one that
 * never waits, as a file on disk. */
void
line_reader_set_source (LineReader *reader, LineSourceRead read, gpointer source)
{
  reader->read_source = read;
  reader->source = source;
}

void
line_reader_free (LineReader *reader)
{
  g_clear_error (&reader->source_error);
  g_free (reader->buffer);
  g_free (reader);
}

/* Hands out the line from `start` to `line_end`, its end NUL-terminated. */
static ReadResult
take_line (LineReader *reader, gsize line_end, gsize next, gchar **line, gsize *length)
{
  *line = reader->buffer + reader->start;
  *length = line_end - reader->start;
  reader->buffer[line_end] = '\0';
  reader->start = reader->scanned = next;
  return READ_LINE;
}

/* Whether a line from `start` to `line_end` is longer than the limit. A CR
 * right before its LF is not counted: it is not part of the request. */
static gboolean
is_too_long (const LineReader *reader, gsize line_end, gboolean ends_in_lf)
{
  gsize length = line_end - reader->start;

  if (ends_in_lf && length > 0 && reader->buffer[line_end - 1] == '\r')
    length--;
  return reader->max_length > 0 && length > reader->max_length;
}

/* Drops what the buffer holds: the part of a line too long to keep. */
static void
drop_buffered (LineReader *reader)
{
  reader->start = reader->scanned = reader->end = 0;
}

/* Keeps the start of a line that is not complete yet at the start of the
 * buffer, with room for one more block and a NUL. FALSE when the buffer
 * cannot grow: the line is too long to hold in memory. With a limit, the
 * buffer never grows past the limit and a block, since a line that
 * passes it is dropped. */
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
    if (reader->max_length > 0 && reader->max_length < G_MAXSIZE - 2 * READ_SIZE)
      capacity = MIN (capacity, MAX (reader->capacity, reader->max_length + 2 + READ_SIZE));
    gchar *buffer = capacity > reader->capacity ? g_try_realloc (reader->buffer, capacity) : NULL;

    if (!buffer)
      return FALSE;
    reader->buffer = buffer;
    reader->capacity = capacity;
  }
  return TRUE;
}

/* The next line without its LF, NUL-terminated in the buffer and valid
 * until the next call: LINE. LONGER_THAN_LIMIT for a line longer than the
 * limit, as soon as it is seen: the rest of it is read and dropped by the
 * calls that follow. Without a whole line in the buffer, END at the end
 * of the input, ERROR (with errno set) when it cannot be read, TOO_LONG
 * when the line does not fit in memory, and WOULD_BLOCK when `may_block`
 * is FALSE and reading would wait. */
static ReadResult
read_line (LineReader *reader, gboolean may_block, gchar **line, gsize *length)
{
  for (;;) {
    gchar *newline = reader->end > reader->scanned
                         ? memchr (reader->buffer + reader->scanned, '\n', reader->end - reader->scanned)
                         : NULL;
    if (newline) {
      gsize line_end = (gsize) (newline - reader->buffer);
      reader->bytes_scanned += line_end + 1 - reader->scanned;
      if (reader->skipping || is_too_long (reader, line_end, TRUE)) {
        const gboolean seen_before = reader->skipping;
        reader->skipping = FALSE;
        reader->start = reader->scanned = line_end + 1;
        if (seen_before)
          continue;
        return READ_LONGER_THAN_LIMIT;
      }
      return take_line (reader, line_end, line_end + 1, line, length);
    }
    reader->bytes_scanned += reader->end - reader->scanned;
    reader->scanned = reader->end;
    /* One byte more than the limit may be the CR before a LF to come. */
    if (reader->skipping || (reader->max_length > 0 && reader->end - reader->start > reader->max_length + 1)) {
      const gboolean seen_before = reader->skipping;
      drop_buffered (reader);
      reader->skipping = !reader->at_end;
      if (!seen_before)
        return READ_LONGER_THAN_LIMIT;
    }
    if (reader->at_end) {
      if (reader->start < reader->end && is_too_long (reader, reader->end, FALSE)) {
        drop_buffered (reader);
        return READ_LONGER_THAN_LIMIT;
      }
      return reader->start < reader->end ? take_line (reader, reader->end, reader->end, line, length)
                                         : READ_END;
    }

    if (!make_room (reader))
      return READ_TOO_LONG;
    if (reader->read_source) {
      gssize got = reader->read_source (reader->source, reader->buffer + reader->end,
                                        reader->capacity - reader->end - 1, &reader->source_error);
      if (got < 0)
        return READ_SOURCE_ERROR;
      reader->end += (gsize) got;
      reader->at_end = got == 0;
      continue;
    }
    if (!may_block) {
      struct pollfd ready = { reader->fd, POLLIN, 0 };
      if (poll (&ready, 1, 0) == 0)
        return READ_WOULD_BLOCK;
    }
    ssize_t got = read (reader->fd, reader->buffer + reader->end, reader->capacity - reader->end - 1);
    if (got > 0)
      reader->end += (gsize) got;
    else if (got == 0)
      reader->at_end = TRUE;
    else if (errno != EINTR)
      return READ_ERROR;
  }
}

/* A line that holds nothing but spaces and tabs. */
static gboolean
is_blank (const gchar *text, gsize length)
{
  for (gsize i = 0; i < length; i++)
    if (text[i] != ' ' && text[i] != '\t')
      return FALSE;
  return TRUE;
}

/* The next line of requests in `*line` (LINE), numbered from 1 as the
 * input has them, blank lines and comments counted; LONG_LINE with the
 * number of a line longer than the limit; WOULD_BLOCK when `may_block`
 * is FALSE and reading would wait; END at the end of the input.
 *
 * A line ends at LF alone, a CR right before it is dropped, and the rest
 * is the request exactly as written; a UTF-8 byte-order mark that starts
 * the input is not part of it. Lines of nothing but spaces and tabs are
 * skipped, and with `skip_comments` those that start with "#".
 *
 * FALSE with `error` set when the input cannot be read (G_FILE_ERROR, or
 * the source's error, `line->number` 0) or a line does not fit in memory (G_FILE_ERROR_NOMEM,
 * `line->number` that line's). */
gboolean
line_reader_next (LineReader *reader, gboolean may_block, LineReaderResult *result, Line *line,
                  GError **error)
{
  for (;;) {
    gchar *text;
    gsize length;
    int saved_errno;

    switch (read_line (reader, may_block, &text, &length)) {
    case READ_END:
      *result = LINE_READER_END;
      return TRUE;
    case READ_WOULD_BLOCK:
      *result = LINE_READER_WOULD_BLOCK;
      return TRUE;
    case READ_ERROR:
      saved_errno = errno;
      line->number = 0;
      g_set_error_literal (error, G_FILE_ERROR, g_file_error_from_errno (saved_errno),
                           g_strerror (saved_errno));
      return FALSE;
    case READ_SOURCE_ERROR:
      line->number = 0;
      g_propagate_error (error, g_steal_pointer (&reader->source_error));
      return FALSE;
    case READ_TOO_LONG:
      line->number = reader->number + 1;
      g_set_error_literal (error, G_FILE_ERROR, G_FILE_ERROR_NOMEM, "line too long to hold in memory");
      return FALSE;
    case READ_LONGER_THAN_LIMIT:
      line->number = ++reader->number;
      *result = LINE_READER_LONG_LINE;
      return TRUE;
    case READ_LINE:
      break;
    }
    reader->number++;
    /* A byte-order mark that editors on some systems write first. */
    if (reader->number == 1 && length >= 3 && memcmp (text, "\xef\xbb\xbf", 3) == 0) {
      text += 3;
      length -= 3;
    }
    if (length > 0 && text[length - 1] == '\r')
      text[--length] = '\0';
    if (is_blank (text, length) || (text[0] == '#' && reader->skip_comments))
      continue;
    *line = (Line){ text, length, reader->number };
    *result = LINE_READER_LINE;
    return TRUE;
  }
}
