/* Requests parsed in batches, on several threads, and written in the
 * order in which they came. */
#include "batch.h"

#include "output.h"
#include "report.h"
#include "request.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

/* Requests per thread in one batch: enough to keep the threads busy, few
 * enough that memory stays bounded whatever the length of the log. */
#define BATCH_PER_THREAD 256

/* A report buffer that grew past this is released once written, so that a
 * few large records do not keep every slot at their size. */
#define REPORT_KEEP (64 * 1024)

/* The batch's texts are kept at the size that this much a request takes,
 * and released once parsed when one long line made them larger. */
#define TEXT_KEEP 1024

/* What the parse and the report of a long line may take at most, in
 * multiples of its length, as measured: the library's names and raw
 * values, a string value converted, and the escaped copies that the
 * report shows, each in a buffer that grows by doubling; --raw shows the
 * long value twice more. A byte escaped as \xff takes four. */
#define LONG_LINE_COST 8
#define LONG_LINE_COST_RAW 16

/* What one request prints, kept until it is its turn to be written. */
typedef struct {
  GString *out;
  GString *err;
  gboolean parsed;
  GArray *holes;        /* for a request parsed in place: its long texts, left out of `out` */
  RequestOutcome kept;  /* what the holes point into, until they are written */
  SummaryItem summary; /* with --summary */
} Report;

struct _Batch {
  const Config *config;
  Request *requests;
  Report *reports;
  GString *texts; /* the requests' texts one after the other, each NUL-terminated */
  gsize n_requests;
  gsize capacity;
  gsize text_keep; /* what `texts` is kept at; a longer request is not copied */
  gboolean in_place; /* the one request of the batch is where its reader holds it */
  guint jobs;
  GThreadPool *pool; /* made when a batch first has work for two threads */
  gint next;         /* the next request to take, shared by the threads */
  guint round;       /* the flush that helpers are called to */
  gboolean open;     /* helpers of this round may still join it */
  guint active;      /* helpers working on the batch */
  gboolean all_parsed; /* no request written so far was refused */
  Summary *summary;    /* NULL without --summary */
  Progress *progress;  /* NULL without progress */
  GMutex lock;
  GCond done;
};

/* Parses a request and writes what it prints into its report; the long
 * texts of a request parsed in place, the request and its long values,
 * are left for write_report() to escape straight to standard output, and
 * the outcome that holds them kept until then. */
static void
batch_run (const Batch *batch, gsize index)
{
  RequestOutcome outcome = request_run (batch->config, &batch->requests[index]);
  Report *report = &batch->reports[index];

  if (batch->in_place && !report->holes)
    report->holes = g_array_new (FALSE, FALSE, sizeof (ReportHole));
  report_write_with_holes (batch->config, &outcome, report->out, report->err,
                           batch->in_place ? report->holes : NULL);
  report->parsed = !request_outcome_is_refused (batch->config, &outcome);
  if (batch->summary)
    summary_item_set (&report->summary, batch->config, &outcome);
  if (batch->in_place && report->holes->len > 0)
    report->kept = outcome;
  else
    request_outcome_clear (&outcome);
}

/* Takes the next request until none is left, so that no thread waits
 * while another has many left. */
static void
batch_take_requests (Batch *batch)
{
  gint index;

  while ((index = g_atomic_int_add (&batch->next, 1)) < (gint) batch->n_requests)
    batch_run (batch, (gsize) index);
}

/* A helper thread joins the flush it was called to while that is still
 * open: one that started late, when a thread could at last be made, finds
 * its flush over and leaves. */
static void
batch_helper (gpointer data, gpointer user_data)
{
  Batch *batch = user_data;
  gboolean joins;

  g_mutex_lock (&batch->lock);
  joins = batch->open && GPOINTER_TO_UINT (data) == batch->round;
  if (joins)
    batch->active++;
  g_mutex_unlock (&batch->lock);
  if (!joins)
    return;
  batch_take_requests (batch);
  g_mutex_lock (&batch->lock);
  if (--batch->active == 0)
    g_cond_signal (&batch->done);
  g_mutex_unlock (&batch->lock);
}

/* A batch for `jobs` threads (1 to MAX_JOBS), whose requests are parsed
 * and written as `config` says. */
Batch *
batch_new (const Config *config, guint jobs, GError **error)
{
  Batch *batch;
  gsize capacity, requests_size, reports_size;

  g_return_val_if_fail (jobs >= 1 && jobs <= MAX_JOBS, NULL);
  if (!g_size_checked_mul (&capacity, jobs, BATCH_PER_THREAD) ||
      !g_size_checked_mul (&requests_size, capacity, sizeof (Request)) ||
      !g_size_checked_mul (&reports_size, capacity, sizeof (Report))) {
    g_set_error (error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--jobs %u is too many", jobs);
    return NULL;
  }
  batch = g_new0 (Batch, 1);
  batch->config = config;
  batch->jobs = jobs;
  batch->capacity = capacity;
  batch->text_keep = MAX (REPORT_KEEP, capacity * TEXT_KEEP);
  batch->requests = g_malloc0 (requests_size);
  batch->reports = g_malloc0 (reports_size);
  batch->texts = g_string_new (NULL);
  batch->all_parsed = TRUE;
  g_mutex_init (&batch->lock);
  g_cond_init (&batch->done);
  return batch;
}

/* The counts that the batch adds its requests to, in their order. */
void
batch_set_summary (Batch *batch, Summary *summary)
{
  batch->summary = summary;
}

/* The progress that the batch updates, and takes off the terminal before
 * it writes. */
void
batch_set_progress (Batch *batch, Progress *progress)
{
  batch->progress = progress;
}

gboolean
batch_is_empty (const Batch *batch)
{
  return batch->n_requests == 0;
}

/* Whether every request that the batch wrote parsed: FALSE once one was
 * refused, or a line refused in its place (batch_refuse_line()). */
gboolean
batch_all_parsed (const Batch *batch)
{
  return batch->all_parsed;
}

static void
write_piece (const GString *piece, G_GNUC_UNUSED gpointer data)
{
  fwrite (piece->str, 1, piece->len, stdout);
}

/* A hole's text escaped, or its spaces, into standard output. */
static void
write_hole (const ReportHole *hole)
{
  static const gchar spaces[] = "                                                                ";

  if (hole->text) {
    report_escape_pieces (hole->text, hole->length, hole->mode, write_piece, NULL);
    return;
  }
  for (gsize left = hole->length; left > 0; left -= MIN (left, sizeof spaces - 1))
    fwrite (spaces, 1, MIN (left, sizeof spaces - 1), stdout);
}

/* Writes a report, in the order of the requests, and empties it. FALSE,
 * with `error` set, when standard output could not take what came
 * before the report's message. */
static gboolean
write_report (Report *report, GError **error)
{
  gboolean written = TRUE;
  gsize out_written = 0;

  if (report->holes && report->holes->len > 0) {
    for (guint i = 0; i < report->holes->len; i++) {
      const ReportHole *hole = &g_array_index (report->holes, ReportHole, i);
      fwrite (report->out->str + out_written, 1, hole->offset - out_written, stdout);
      write_hole (hole);
      out_written = hole->offset;
    }
    g_array_set_size (report->holes, 0);
  }
  if (report->out->len > out_written)
    fwrite (report->out->str + out_written, 1, report->out->len - out_written, stdout);
  request_outcome_clear (&report->kept);
  if (report->err->len) {
    /* Standard error is unbuffered: what came before it goes first. */
    written = output_flush (error);
    if (written)
      fwrite (report->err->str, 1, report->err->len, stderr);
  }
  if (report->out->allocated_len > REPORT_KEEP || report->err->allocated_len > REPORT_KEEP) {
    g_string_free (g_steal_pointer (&report->out), TRUE);
    g_string_free (g_steal_pointer (&report->err), TRUE);
  } else {
    g_string_truncate (report->out, 0);
    g_string_truncate (report->err, 0);
  }
  return written;
}

/* Parses the requests of the batch, writes their reports in order and
 * empties it. Threads start only for a batch that has work for them.
 * FALSE, with `error` set, when standard output could not take them;
 * the batch is empty then too. */
gboolean
batch_flush (Batch *batch, GError **error)
{
  const guint workers = (guint) MIN ((gsize) batch->jobs, batch->n_requests);
  gboolean written = TRUE;
  gsize offset = 0, i;

  for (i = 0; i < batch->n_requests && !batch->in_place; i++) {
    batch->requests[i].text = batch->texts->str + offset;
    offset += batch->requests[i].length + 1;
  }
  /* The calling thread takes requests too, so that the batch is parsed
   * even when no helper thread can be started. */
  g_atomic_int_set (&batch->next, 0);
  if (workers > 1) {
    if (!batch->pool)
      batch->pool = g_thread_pool_new (batch_helper, batch, (gint) batch->jobs - 1, FALSE, NULL);
    g_mutex_lock (&batch->lock);
    batch->round = batch->round % G_MAXUINT + 1; /* never 0, which is no task */
    batch->open = TRUE;
    g_mutex_unlock (&batch->lock);
    for (i = 1; i < workers; i++)
      if (!g_thread_pool_push (batch->pool, GUINT_TO_POINTER (batch->round), NULL))
        break;
  }
  batch_take_requests (batch);
  if (workers > 1) {
    g_mutex_lock (&batch->lock);
    batch->open = FALSE;
    while (batch->active > 0)
      g_cond_wait (&batch->done, &batch->lock);
    g_mutex_unlock (&batch->lock);
  }
  for (i = 0; i < batch->n_requests; i++) {
    batch->all_parsed &= batch->reports[i].parsed;
    if (batch->summary)
      summary_add (batch->summary, &batch->reports[i].summary);
    progress_before_output (batch->progress, batch->reports[i].out->len > 0, batch->reports[i].err->len > 0);
    /* After a failed write nothing more is written. */
    if (written)
      written = write_report (&batch->reports[i], error);
    else
      write_report (&batch->reports[i], NULL);
    batch->requests[i].text = NULL;
  }
  batch->n_requests = 0;
  if (batch->texts->allocated_len > batch->text_keep) {
    g_string_free (batch->texts, TRUE);
    batch->texts = g_string_new (NULL);
  } else {
    g_string_truncate (batch->texts, 0);
  }
  return written && output_flush (error);
}

/* The next request of the batch, its report ready to be written into. */
static Request *
next_request (Batch *batch, gsize length, const gchar *file, guint64 line)
{
  Request *request = &batch->requests[batch->n_requests];
  Report *report = &batch->reports[batch->n_requests];

  request->length = length;
  request->file = file;
  request->line = line;
  if (!report->out) {
    report->out = g_string_new (NULL);
    report->err = g_string_new (NULL);
  }
  batch->n_requests++;
  return request;
}

/* Adds a copy of the request; parses the batch when it is full, or when
 * its texts reach the size they are kept at: what a request prints grows
 * with its length, so long lines make a batch of fewer requests, and the
 * reports waiting to be written stay bounded. The copy goes at the end of
 * the batch's texts, which take their place in the requests when the
 * batch is parsed. FALSE, with `error` set, when standard output failed. */
gboolean
batch_add (Batch *batch, const gchar *text, gsize length, const gchar *file, guint64 line, GError **error)
{
  g_string_append_len (batch->texts, text, (gssize) length);
  g_string_append_c (batch->texts, '\0');
  next_request (batch, length, file, line);
  return (batch->n_requests < batch->capacity && batch->texts->len < batch->text_keep) ||
         batch_flush (batch, error);
}

/* Parses a long request where it lies, after the requests before it,
 * instead of copying it into the batch: reading a line then takes its
 * size in memory once, not twice. `text` ends with a NUL. This is safe
 * because both flushes end, the request parsed and its report written,
 * before this returns and the reader reads again into its buffer; and
 * `in_place` keeps the flush from pointing the request into `texts`. */
static gboolean
batch_parse_in_place (Batch *batch, gchar *text, gsize length, const gchar *file, guint64 line,
                      GError **error)
{
  gboolean written;

  if (!batch_flush (batch, error))
    return FALSE;
  next_request (batch, length, file, line)->text = text;
  batch->in_place = TRUE;
  written = batch_flush (batch, error);
  batch->in_place = FALSE;
  return written;
}

/* Whether the parse and the report of a line of `length` bytes can be
 * held besides the line: GLib ends the process when an allocation fails,
 * so the room that they may take is mapped first, and given back. A
 * mapping that is never touched counts against the address space and
 * the system's commit limit as an allocation does, and costs no page. */
static gboolean
long_line_fits (const Config *config, gsize length)
{
  const gsize cost = config->show_raw ? LONG_LINE_COST_RAW : LONG_LINE_COST;
  gsize size;
  void *room;

  if (!g_size_checked_mul (&size, length, cost))
    return FALSE;
  room = mmap (NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED)
    return FALSE;
  munmap (room, size);
  return TRUE;
}

/* A line refused in its place among the requests, for what `reason` says:
 * the requests before it are written first. */
static gboolean
batch_refuse_line (Batch *batch, const gchar *file, guint64 line, const gchar *reason, GError **error)
{
  batch->all_parsed = FALSE;
  if (batch->summary)
    summary_add_refused_line (batch->summary, reason);
  if (!batch_flush (batch, error))
    return FALSE;
  progress_before_output (batch->progress, FALSE, TRUE);
  return print_input_error (file, line, reason, error);
}

/* Adds the requests of an input, one a line, that messages name `file`.
 * Before the reader would wait for more input, the batch is parsed and
 * written, so that a person typing requests, or a log followed as it
 * grows, sees each answer at once. A line longer than the reader's limit
 * is refused in its place; a line that memory cannot hold, or whose parse
 * it cannot hold, ends the input. `*read` is set to FALSE, after saying why,
 * when the input could not be read; FALSE, with `error` set, when
 * standard output failed. */
gboolean
batch_add_lines (Batch *batch, LineReader *reader, const gchar *file, gboolean *read, GError **error)
{
  g_autoptr (GError) read_error = NULL;
  LineReaderResult result;
  Line line = { 0 };
  gboolean written = TRUE;

  while (written && line_reader_next (reader, batch_is_empty (batch), &result, &line, &read_error) &&
         result != LINE_READER_END) {
    if (result == LINE_READER_WOULD_BLOCK) {
      written = batch_flush (batch, error);
    } else if (result == LINE_READER_LONG_LINE) {
      g_autofree gchar *reason =
          g_strdup_printf ("line longer than %" G_GSIZE_FORMAT " bytes", batch->config->max_line_length);
      written = batch_refuse_line (batch, file, line.number, reason, error);
    } else if (line.length <= batch->text_keep) {
      written = batch_add (batch, line.text, line.length, file, line.number, error);
    } else if (long_line_fits (batch->config, line.length)) {
      written = batch_parse_in_place (batch, line.text, line.length, file, line.number, error);
    } else {
      g_set_error_literal (&read_error, G_FILE_ERROR, G_FILE_ERROR_NOMEM, "line too long to hold in memory");
      break;
    }
    if (batch_is_empty (batch))
      progress_update (batch->progress, line.number);
  }
  if (!written || !batch_flush (batch, error))
    return FALSE;
  if (read_error) {
    *read = FALSE;
    progress_before_output (batch->progress, FALSE, TRUE);
    return print_input_error (file, line.number, read_error->message, error);
  }
  return TRUE;
}

void
batch_free (Batch *batch)
{
  gsize i;

  g_assert (batch->n_requests == 0);
  /* Tasks still queued are helpers that no thread could be started for,
   * whose flushes are over: they are dropped, not waited for. */
  if (batch->pool)
    g_thread_pool_free (batch->pool, TRUE, TRUE);
  for (i = 0; i < batch->capacity; i++) {
    if (batch->reports[i].out)
      g_string_free (batch->reports[i].out, TRUE);
    if (batch->reports[i].err)
      g_string_free (batch->reports[i].err, TRUE);
    summary_item_clear (&batch->reports[i].summary);
    if (batch->reports[i].holes)
      g_array_unref (batch->reports[i].holes);
  }
  g_string_free (batch->texts, TRUE);
  g_free (batch->requests);
  g_free (batch->reports);
  g_mutex_clear (&batch->lock);
  g_cond_clear (&batch->done);
  g_free (batch);
}
