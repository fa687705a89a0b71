/* url-option-parse: what the files of the tool share. */
#pragma once

#include <url-option-parser.h>

G_BEGIN_DECLS

#define PROGRAM "url-option-parse"

/* 2 also for an input or output error. */
enum { EXIT_PARSED = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2 };

/* The most threads --jobs takes. */
#define MAX_JOBS 1024

/* Errors of the tool's own, for a request that never reaches the library. */
#define URL_OPTION_PARSE_ERROR (url_option_parse_error_quark ())
GQuark url_option_parse_error_quark (void);

typedef enum {
  URL_OPTION_PARSE_ERROR_NUL_BYTE, /* the request holds a NUL byte */
  URL_OPTION_PARSE_N_ERRORS
} UrlOptionParseError;

typedef struct {
  gchar *default_type;
  gchar **types; /* NULL-terminated, includes what the caller listed */
} MediaTypeConfig;

/* What the command line asked for; read only once requests are parsed. */
typedef struct {
  MediaTypeConfig video;
  MediaTypeConfig audio;
  gboolean audio_enabled;
  GHashTable *profiles; /* NULL when none was given */
  gboolean show_raw;
  gboolean json;
  gboolean quiet;
  gint jobs; /* 0: the number of processors for standard input */
} Config;

extern Config config;

/* escape.c */

typedef enum {
  ESCAPE_TEXT,      /* a terminal: \n, \x1b, \u009b, bytes not UTF-8 as \xff */
  ESCAPE_JSON,      /* a JSON string's contents: bytes not UTF-8 as U+FFFD */
  ESCAPE_JSON_NAME, /* a JSON member name: bytes not UTF-8 as =FF */
} EscapeMode;

void escape_append (GString *out, const gchar *text, gsize length, EscapeMode mode);
void escape_append_text (GString *out, const gchar *text);
void escape_append_json (GString *out, const gchar *text);
void escape_append_json_name (GString *out, const gchar *name);
void escape_print_usage_error (const gchar *message, gboolean with_hint);

/* request.c */

/* A request and where it came from: its line on standard input, or 0 for
 * one given on the command line. */
typedef struct {
  gchar *text;
  gsize length; /* may hold NUL bytes, which the library cannot take */
  guint64 line;
} Request;

/* What one request prints, kept until it is its turn to be written. */
typedef struct {
  GString *out;
  GString *err;
  gboolean parsed;
} Report;

/* A new context configured as the command line asks, or NULL with
 * `error` set when the library refuses the configuration. */
UrlOptionParserContext *configured_context (GError **error);
void request_run (const Request *request, Report *report);
const gchar *error_code_name (const GError *error);

/* report.c */

void report_table (GString *out, const Request *request, GHashTable *parsed, GHashTable *raw);
void report_json (GString *out, const Request *request, GHashTable *parsed, GHashTable *raw,
                  const GError *error);
void report_refusal (GString *err, const Request *request, const gchar *message);
void append_unsigned (GString *out, guint64 number);
void append_signed (GString *out, gint number);

/* list-options.c */

void list_options_append (GString *out, UrlOptionParserContext *context);

/* batch.c */

typedef struct _Batch Batch;

Batch *batch_new (guint jobs, GError **error);
gboolean batch_add (Batch *batch, const gchar *text, gsize length, guint64 line);
gboolean batch_is_empty (const Batch *batch);
gboolean batch_flush (Batch *batch);
void batch_free (Batch *batch);

typedef struct _LineReader LineReader;
gboolean batch_add_lines (Batch *batch, LineReader *reader, gboolean *all_parsed);
void check_output (void);

/* input.c */

typedef enum {
  LINE_READER_LINE,        /* a line was read */
  LINE_READER_WOULD_BLOCK, /* no whole line yet, and reading would wait */
  LINE_READER_END,         /* the input ended */
  LINE_READER_ERROR,       /* the input could not be read; errno is set */
} LineReaderResult;

LineReader *line_reader_new (int fd);
LineReaderResult line_reader_next (LineReader *reader, gboolean may_block, gchar **line,
                                   gsize *length);
void line_reader_free (LineReader *reader);

G_END_DECLS
