// The private record of UrlOptionParserContext and the internal functions
// that the context's sources share.
#pragma once

#include "url-option-parser.h"

#include "context/media-type-set.h"
#include "context/name-order.h"
#include "context/option-summaries.h"
#include "context/option-table.h"

#include <algorithm>
#include <cstring>

namespace uop {

// The order of media type names, and of option names where one is needed:
// strcmp's.
bool name_less (const gchar *a, const gchar *b);

enum MediaTypeSetIndex { VIDEO_SET = 0, AUDIO_SET = 1, N_MEDIA_TYPE_SETS = 2 };

// The options that choose a request's media types, one for each set: the
// dispatch resolves them, the option list says what they accept.
struct Selector {
  MediaTypeSetIndex set;
  const gchar *option_name;
  const char *kind; // of the media type it selects, "video" or "audio"
};

inline constexpr Selector SELECTORS[] = {
  { VIDEO_SET, "videocodec", "video" },
  { AUDIO_SET, "audiocodec", "audio" },
};

inline constexpr gsize N_SELECTORS = G_N_ELEMENTS (SELECTORS);

} // namespace uop

// Constructed in instance_init, destroyed in finalize.
struct _UrlOptionParserContextPrivate {
  uop::OptionTables option_tables;
  uop::OptionSummaries option_summaries; // of the caller's registrations
  GHashTable *raw_values;         // option name -> decoded UTF-8 value
  uop::NameOrder raw_order;       // the raw values' names, in dispatch order
  GHashTable *parsed_values;      // option name -> GValue *
  GHashTable *stream_profiles;    // caller's table, one reference, or NULL
  uop::MediaTypeSet media_type_sets[uop::N_MEDIA_TYPE_SETS];
};

namespace uop {

class StoredKeys;

// First stage of a parse: splits, expands and decodes `options` into the
// raw values table. FALSE with `error` set on a malformed option.
gboolean collect_raw_values (UrlOptionParserContextPrivate *priv,
                             const gchar *options,
                             StoredKeys *stored_keys,
                             GError **error);

// Second stage: resolves the media types and calls every option's parser.
gboolean dispatch_options (UrlOptionParserContext *context,
                           const StoredKeys &stored_keys,
                           GHashTable **result,
                           GError **error);

} // namespace uop
