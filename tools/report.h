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

/* The request's text at the start of a report, left out for the writer
 * of the report to escape straight to standard output after `prefix`: a
 * long request is then not held twice. */
typedef struct {
  gboolean left_out;
  const gchar *prefix;
  EscapeMode mode;
} ReportEcho;

void report_write_leaving_echo (const Config *config, const RequestOutcome *outcome, GString *out, GString *err,
                                ReportEcho *echo);

#define REPORT_MAX_COLUMNS 5
gsize screen_width (const gchar *text, gsize length);
void report_columns (GString *out, const gchar *indent, const GString *cells, const gsize *starts,
                     gsize n_cells, guint n_columns);
void append_unsigned (GString *out, guint64 number);
void append_signed (GString *out, gint number);

G_END_DECLS
