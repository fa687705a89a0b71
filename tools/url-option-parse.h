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
  URL_OPTION_PARSE_ERROR_FORMAT,   /* the line is not of the format --format names */
  URL_OPTION_PARSE_N_ERRORS
} UrlOptionParseError;

/* How a request is written. */
typedef enum {
  INPUT_FORMAT_QUERY,    /* a query string, or a URL whose query is taken */
  INPUT_FORMAT_REQUEST,  /* a request line: METHOD TARGET PROTOCOL */
  INPUT_FORMAT_COMBINED, /* a line of the common or combined log format */
} InputFormat;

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
  gint jobs; /* 0: the number of processors when lines are read */
  InputFormat format;
  GPatternSpec *path; /* NULL: every request target is checked */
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

/* A request and where it came from: its file ("-" for standard input)
 * and line there, or NULL and 0 for one given on the command line. */
typedef struct {
  gchar *text;
  gsize length; /* may hold NUL bytes, which the library cannot take */
  const gchar *file;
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

#define REPORT_MAX_COLUMNS 4
void report_columns (GString *out, const gchar *indent, const GString *cells, const gsize *starts,
                     gsize n_cells, guint n_columns);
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
gboolean batch_add (Batch *batch, const gchar *text, gsize length, const gchar *file, guint64 line);
gboolean batch_is_empty (const Batch *batch);
gboolean batch_flush (Batch *batch);
void batch_free (Batch *batch);

typedef struct _LineReader LineReader;
gboolean batch_add_lines (Batch *batch, LineReader *reader, const gchar *file, gboolean *all_parsed);
void print_input_error (const gchar *file, int errnum);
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
guint64 line_reader_bytes_scanned (const LineReader *reader);
void line_reader_free (LineReader *reader);

/* log-format.c */

gboolean input_format_from_name (const gchar *name, InputFormat *format);
const gchar *log_format_read (InputFormat format, const gchar *line, gsize length, gchar **target,
                              gsize *target_length);

G_END_DECLS
