/* The bytes of a compressed file, decompressed as they are read. A
 * rotated log is compressed by the name's end: gzip through GIO's zlib
 * converter, zstd and xz through their own libraries, which Debian's
 * package tools themselves use. Each reads concatenated members or
 * frames, as zcat, zstdcat and xzcat do; a file that ends inside one, or
 * holds what its format cannot decode, is an error, never a quiet end. */
#include "compressed-input.h"

#include <gio/gio.h>
#include <lzma.h>
#include <zstd.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

/* Compressed bytes read from the file at once. */
#define COMPRESSED_READ_SIZE 65536

/* What one step of a decoder did. */
typedef enum {
  DECODE_GOING, /* bytes were taken or given, or more input is wanted */
  DECODE_END,   /* the data ended at a member's end, with the input */
  DECODE_ERROR,
} DecodeResult;

typedef struct {
  const gchar *suffix;
  const gchar *name; /* in messages */
  gpointer (*new) (void);
  /* Decodes from `in` into `out`, setting what it took and gave; `at_end`:
   * `in` holds the last of the file. */
  DecodeResult (*decode) (gpointer state, const guint8 *in, gsize in_size, gchar *out, gsize out_size,
                          gboolean at_end, gsize *taken, gsize *given, const gchar **problem);
  void (*free) (gpointer state);
} Codec;

typedef struct {
  GConverter *converter;
  gboolean between_members; /* the last call ended a member */
} GzipState;

static gpointer
gzip_new (void)
{
  GzipState *state = g_new0 (GzipState, 1);

  state->converter = G_CONVERTER (g_zlib_decompressor_new (G_ZLIB_COMPRESSOR_FORMAT_GZIP));
  return state;
}

/* A member that ends is followed by the next one, when more bytes come. */
static DecodeResult
gzip_decode (gpointer data, const guint8 *in, gsize in_size, gchar *out, gsize out_size, gboolean at_end,
             gsize *taken, gsize *given, const gchar **problem)
{
  GzipState *state = data;
  g_autoptr (GError) error = NULL;
  GConverterResult result;

  *taken = *given = 0;
  if (in_size == 0 && (!at_end || state->between_members))
    return at_end ? DECODE_END : DECODE_GOING;
  result = g_converter_convert (state->converter, in, in_size, out, out_size,
                                at_end ? G_CONVERTER_INPUT_AT_END : 0, taken, given, &error);
  if (result == G_CONVERTER_ERROR) {
    const gboolean partial = g_error_matches (error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT);
    if (partial && !at_end)
      return DECODE_GOING;
    *problem = partial ? NULL : "not valid gzip data";
    return DECODE_ERROR;
  }
  state->between_members = result == G_CONVERTER_FINISHED;
  if (state->between_members)
    g_converter_reset (state->converter);
  return DECODE_GOING;
}

static void
gzip_free (gpointer data)
{
  GzipState *state = data;

  g_object_unref (state->converter);
  g_free (state);
}

typedef struct {
  ZSTD_DStream *stream;
  gboolean between_frames; /* the last call ended a frame */
} ZstdState;

static gpointer
zstd_new (void)
{
  ZstdState *state = g_new0 (ZstdState, 1);

  state->stream = ZSTD_createDStream ();
  ZSTD_initDStream (state->stream);
  return state;
}

static DecodeResult
zstd_decode (gpointer data, const guint8 *in, gsize in_size, gchar *out, gsize out_size, gboolean at_end,
             gsize *taken, gsize *given, const gchar **problem)
{
  ZstdState *state = data;
  ZSTD_inBuffer input = { in, in_size, 0 };
  ZSTD_outBuffer output = { out, out_size, 0 };
  gsize result = ZSTD_decompressStream (state->stream, &output, &input);

  *taken = input.pos;
  *given = output.pos;
  if (ZSTD_isError (result)) {
    *problem = "not valid zstd data";
    return DECODE_ERROR;
  }
  if (*taken > 0 || *given > 0)
    state->between_frames = result == 0;
  if (at_end && *taken == in_size && *given == 0) {
    *problem = NULL;
    return state->between_frames ? DECODE_END : DECODE_ERROR;
  }
  return DECODE_GOING;
}

static void
zstd_free (gpointer data)
{
  ZstdState *state = data;

  ZSTD_freeDStream (state->stream);
  g_free (state);
}

static gpointer
xz_new (void)
{
  lzma_stream *stream = g_new0 (lzma_stream, 1);

  *stream = (lzma_stream) LZMA_STREAM_INIT;
  if (lzma_stream_decoder (stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
    g_error ("xz decoder: out of memory");
  return stream;
}

static DecodeResult
xz_decode (gpointer data, const guint8 *in, gsize in_size, gchar *out, gsize out_size, gboolean at_end,
           gsize *taken, gsize *given, const gchar **problem)
{
  lzma_stream *stream = data;
  lzma_ret result;

  stream->next_in = in;
  stream->avail_in = in_size;
  stream->next_out = (guint8 *) out;
  stream->avail_out = out_size;
  result = lzma_code (stream, at_end ? LZMA_FINISH : LZMA_RUN);
  *taken = in_size - stream->avail_in;
  *given = out_size - stream->avail_out;
  switch (result) {
  case LZMA_OK:
    return DECODE_GOING;
  case LZMA_STREAM_END:
    return *given == 0 ? DECODE_END : DECODE_GOING;
  case LZMA_BUF_ERROR: /* no progress at the file's end: it ends early */
    *problem = NULL;
    return DECODE_ERROR;
  case LZMA_MEM_ERROR:
  case LZMA_MEMLIMIT_ERROR:
    *problem = "xz data needs more memory than there is";
    return DECODE_ERROR;
  default:
    *problem = "not valid xz data";
    return DECODE_ERROR;
  }
}

static void
xz_free (gpointer data)
{
  lzma_end (data);
  g_free (data);
}

static const Codec CODECS[] = {
  { ".gz", "gzip", gzip_new, gzip_decode, gzip_free },
  { ".zst", "zstd", zstd_new, zstd_decode, zstd_free },
  { ".xz", "xz", xz_new, xz_decode, xz_free },
};

struct _CompressedInput {
  int fd;
  const Codec *codec;
  gpointer state;
  guint8 *in;
  gsize in_start, in_end;
  gboolean in_at_end;
};

/* A reader that decompresses `fd`, read from where it stands, when `name`
 * ends as a compressed file's does; NULL for any other name. */
CompressedInput *
compressed_input_new_for_name (const gchar *name, int fd)
{
  for (gsize i = 0; i < G_N_ELEMENTS (CODECS); i++) {
    if (g_str_has_suffix (name, CODECS[i].suffix)) {
      CompressedInput *input = g_new0 (CompressedInput, 1);
      input->fd = fd;
      input->codec = &CODECS[i];
      input->state = CODECS[i].new ();
      input->in = g_malloc (COMPRESSED_READ_SIZE);
      return input;
    }
  }
  return NULL;
}

/* Up to `size` decompressed bytes into `buffer`, as read(2) gives them:
 * their number, 0 at the end of the data, or -1 with `error` set
 * (G_FILE_ERROR) when the file cannot be read, is not of its format, or
 * ends before its data does. */
gssize
compressed_input_read (gpointer data, gchar *buffer, gsize size, GError **error)
{
  CompressedInput *input = data;

  for (;;) {
    const gchar *problem = NULL;
    gsize taken, given;
    DecodeResult result;

    if (input->in_start == input->in_end && !input->in_at_end) {
      ssize_t got = read (input->fd, input->in, COMPRESSED_READ_SIZE);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0) {
        int saved_errno = errno;
        g_set_error_literal (error, G_FILE_ERROR, g_file_error_from_errno (saved_errno),
                             g_strerror (saved_errno));
        return -1;
      }
      input->in_start = 0;
      input->in_end = (gsize) got;
      input->in_at_end = got == 0;
    }
    result = input->codec->decode (input->state, input->in + input->in_start, input->in_end - input->in_start,
                                   buffer, size, input->in_at_end, &taken, &given, &problem);
    input->in_start += taken;
    if (result == DECODE_ERROR) {
      if (problem)
        g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "%s: corrupt compressed file", problem);
      else
        g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
                     "%s data ends early: truncated compressed file", input->codec->name);
      return -1;
    }
    if (given > 0)
      return (gssize) given;
    if (result == DECODE_END)
      return 0;
  }
}

void
compressed_input_free (CompressedInput *input)
{
  if (!input)
    return;
  input->codec->free (input->state);
  g_free (input->in);
  g_free (input);
}
