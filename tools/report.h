/* What a request gave, and how it is written: a table, a JSON record, or
 * the line that says why it was refused. */
#pragma once

#include "config.h"
#include "escape.h"
#include "log-format.h"

G_BEGIN_DECLS

/* The outcome of one request, as its step made it and the report writes
 * it. */
typedef struct {
  const gchar *file; /* "-" for standard input, NULL for a command-line request */
  guint64 line;
  const gchar *shown; /* the request as given, or a log line's target */
  gsize shown_length; /* may hold NUL bytes */
  gboolean skipped;   /* --path left it out: nothing is written */
  GHashTable *parsed; /* NULL when refused */
  GHashTable *raw;    /* the context's; NULL when refused before the parse */
  GError *error;      /* NULL when parsed */
  UrlOptionParserContext *context; /* holds `raw` */
  gchar *target;                   /* what `shown` points at for a log line */
  LogFields fields;                /* a log line's, into the request's text */
  GArray *unconverted; /* of UnconvertedOption, with --unconverted; NULL for none */
} RequestOutcome;

gboolean request_outcome_is_refused (const Config *config, const RequestOutcome *outcome);

void request_outcome_clear (RequestOutcome *outcome);

void report_write (const Config *config, const RequestOutcome *outcome, GString *out, GString *err);

/* A long text that a report leaves out of its buffer, for the writer of
 * the report to escape straight to standard output when the buffer is
 * written up to `offset`: a long request or value is then not held twice
 * more, escaped and in the report. It points into the outcome, which is
 * kept until the report is written. */
typedef struct {
  gsize offset;
  const gchar *text; /* NULL for `length` spaces */
  gsize length;
  EscapeMode mode;
} ReportHole;

/* A text at least this long is a long one: its report escapes it a piece
 * at a time, REPORT_PIECE bytes, into standard output. */
#define REPORT_LONG_TEXT 65536
#define REPORT_PIECE 65536

/* As report_write(); with `holes` (of ReportHole), the long texts of `out`
 * are left out of it, in the order of their offsets. */
void report_write_with_holes (const Config *config, const RequestOutcome *outcome, GString *out, GString *err,
                              GArray *holes);

void report_escape_pieces (const gchar *text, gsize length, EscapeMode mode,
                           void (*take) (const GString *piece, gpointer data), gpointer data);

#define REPORT_MAX_COLUMNS 5
gsize screen_width (const gchar *text, gsize length);
void report_columns (GString *out, const gchar *indent, const GString *cells, const gsize *starts,
                     gsize n_cells, guint n_columns);
void report_columns_with_long_cells (GString *out, GArray *holes, const gchar *indent, const GString *cells,
                                     const gsize *starts, const gchar *const *long_cells, gsize n_cells,
                                     guint n_columns);
void append_unsigned (GString *out, guint64 number);
void append_signed (GString *out, gint number);

G_END_DECLS
