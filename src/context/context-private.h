// The private record of UrlOptionParserContext and the internal functions
// that the context's sources share.
#pragma once

#include "url-option-parser.h"

#include <span>

enum MediaTypeSetIndex { VIDEO_SET = 0, AUDIO_SET = 1, N_MEDIA_TYPE_SETS = 2 };

// A default media type (owned copy) and the supported names, a GArray of the
// caller's string pointers sorted by strcmp. Both NULL until configured.
struct MediaTypeSet {
  gchar *default_media_type;
  GArray *media_types;
};

struct _UrlOptionParserContextPrivate {
  GHashTable *media_type_options; // media type -> option table (owned)
  GHashTable *generic_options;    // option table serving every media type
  GHashTable *raw_values;         // option name -> decoded UTF-8 value
  GHashTable *parsed_values;      // option name -> GValue *
  GHashTable *stream_profiles;    // caller's table, one reference, or NULL
  MediaTypeSet media_type_sets[N_MEDIA_TYPE_SETS];
};

// The built-in catalogue: constant data, copied into every new context.
struct UrlOptionEntry {
  const gchar *option_name;
  UrlOptionParserFunc func;
};

struct MediaTypeEntry {
  const gchar *media_type;
  const UrlOptionEntry *option_entries; // ends with a NULL option_name
};

std::span<const MediaTypeEntry> builtin_catalogue ();

// strcmp on two elements of a media_types array (pointers to gchar *).
gint compare_string_pointers (gconstpointer a, gconstpointer b);

// First stage of a parse: splits, expands and decodes `options` into the
// raw values table. FALSE with `error` set on a malformed option.
gboolean collect_raw_values (UrlOptionParserContextPrivate *priv,
                             const gchar *options,
                             GError **error);

// Second stage: resolves the media types and calls every option's parser.
gboolean dispatch_options (UrlOptionParserContext *context,
                           GHashTable **result,
                           GError **error);
