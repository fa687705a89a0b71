/* The options of a request that no table of its media types, nor the
 * generic table, converts, which the library ignores; and what the
 * request may have meant by each. */
#pragma once

#include "config.h"

G_BEGIN_DECLS

/* One option that a request names and no table converts. */
typedef struct {
  gchar *option;
  const gchar *suggestion; /* a close option: of the request's tables, or with `media_type` of its table */
  const gchar *media_type; /* another configured media type whose table has the option, or the suggestion */
  const gchar *request_media_type; /* with `media_type`: the request's of the same kind */
} UnconvertedOption;

KnownOptions *known_options_new (const Config *config, UrlOptionParserContext *context);
void known_options_free (KnownOptions *known);
GArray *unconverted_options (const Config *config, const gchar *query, GHashTable *raw,
                             GHashTable *parsed);
void unconverted_option_describe (GString *out, const UnconvertedOption *unconverted);

G_END_DECLS
