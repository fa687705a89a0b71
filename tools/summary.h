/* --summary: the counts of a run, written at its end. */
#pragma once

#include "config.h"
#include "report.h"

G_BEGIN_DECLS

typedef struct _Summary Summary;

/* What one request adds to the counts, taken where it is parsed (on any
 * thread) and added in the order of the requests. */
typedef struct {
  gboolean counted;        /* checked: not one that --path left out */
  gboolean refused;        /* as the exit status counts it, --strict included */
  gboolean strict_refused; /* refused by --strict alone */
  gchar *refusal;          /* the message's pattern as the summary shows it, when refused with a message */
  gchar **unconverted;     /* the names of its unconverted options; NULL for none */
} SummaryItem;

void summary_item_set (SummaryItem *item, const Config *config, const RequestOutcome *outcome);
void summary_item_clear (SummaryItem *item);
gchar *refusal_pattern (const gchar *message);

Summary *summary_new (void);
void summary_add (Summary *summary, SummaryItem *item);
void summary_add_refused_line (Summary *summary, const gchar *reason);
void summary_write (const Summary *summary, gboolean json, GString *out);
void summary_free (Summary *summary);

G_END_DECLS
