// The private record of UrlOptionParserContext and the internal functions
// that the context's sources share.
#pragma once

#include "url-option-parser.h"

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

// The supported media types of one kind, sorted by strcmp, and the default.
// The names are copies, in the same block as the pointers; the default
// points at the list's own string equal to the default the caller named.
// The block is `short_list` when it fits there, as a server's few short
// names do, so that configuring a fresh context allocates nothing.
struct MediaTypeSet {
  const gchar *default_media_type; // NULL until configured
  const gchar **media_types;       // short_list, one g_malloc block, or NULL
  gsize n_media_types;
  alignas (const gchar *) gchar short_list[96];

  // The media type that the last successful parse used, one of
  // media_types; NULL before one, after a failed one and once the set is
  // configured again.
  const gchar *chosen_media_type;
  guint configurations; // moves whenever the list is replaced or freed

  bool configured () const { return default_media_type != nullptr; }
  bool supports (const gchar *media_type) const { return find (media_type) != nullptr; }
  // The set's own copy of `media_type`, or NULL when it is not supported.
  const gchar *find (const gchar *media_type) const
  {
    const gchar **end = media_types + n_media_types;
    const gchar **found = std::lower_bound (media_types, end, media_type, name_less);
    return found != end && strcmp (*found, media_type) == 0 ? *found : nullptr;
  }
};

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

// What the first stage of a parse knows of what it stored, so that the
// second need not look it up again. Known only when the raw values table
// and its list of names were empty when the first stage began to store:
// then every entry of the table is one that it stored, under a key that it
// allocated, and no code but the library's runs from there to the second
// stage.
struct CollectedOptions {
  // Room for the keys of a request of up to this many names; a longer one
  // leaves them unknown.
  static constexpr gsize MAX_KEYS = 32;

  bool known = false;
  const gchar *selector_values[N_SELECTORS] = {}; // raw values of SELECTORS[i], or NULL
  // The table's keys in the order in which they entered it, which is the
  // order of its NameOrder, when known and n_keys <= MAX_KEYS.
  const gchar *keys[MAX_KEYS];
  gsize n_keys = 0;

  bool keys_known () const { return known && n_keys <= MAX_KEYS; }
};

// First stage of a parse: splits, expands and decodes `options` into the
// raw values table. FALSE with `error` set on a malformed option.
gboolean collect_raw_values (UrlOptionParserContextPrivate *priv,
                             const gchar *options,
                             CollectedOptions *collected,
                             GError **error);

// Second stage: resolves the media types and calls every option's parser.
gboolean dispatch_options (UrlOptionParserContext *context,
                           const CollectedOptions &collected,
                           GHashTable **result,
                           GError **error);

} // namespace uop
