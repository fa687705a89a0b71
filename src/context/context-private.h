// The private record of UrlOptionParserContext and the internal functions
// that the context's sources share.
#pragma once

#include "url-option-parser.h"

#include <span>
#include <string>

enum MediaTypeSetIndex { VIDEO_SET = 0, AUDIO_SET = 1, N_MEDIA_TYPE_SETS = 2 };

// The supported media types of one kind, sorted by strcmp, and the default.
// The names are the caller's strings, which the caller keeps valid while
// the set is configured; the default points at the list's own string equal
// to the default the caller named. Short lists live in the set itself.
struct MediaTypeSet {
  const gchar *default_media_type; // NULL until configured
  const gchar **media_types;
  gsize n_media_types;
  const gchar *inline_names[4];

  bool configured () const { return default_media_type != nullptr; }
  bool supports (const gchar *media_type) const;
};

// The built-in catalogue: constant data shared by every context. Each entry
// also keeps the length of its name, worked out at compile time, so that a
// lookup compares names only where the lengths agree.
struct UrlOptionEntry {
  constexpr UrlOptionEntry (const gchar *name, UrlOptionParserFunc parser)
    : option_name (name), func (parser), name_length (name ? std::char_traits<char>::length (name) : 0)
  {
  }

  const gchar *option_name;
  UrlOptionParserFunc func;
  std::size_t name_length;
};

struct MediaTypeEntry {
  const gchar *media_type;
  const UrlOptionEntry *option_entries; // ends with a NULL option_name
};

std::span<const MediaTypeEntry> builtin_catalogue ();
const MediaTypeEntry *find_catalogue_entry (const gchar *media_type);

struct _UrlOptionParserContextPrivate {
  // Option tables of this context's own, media type name -> option table.
  // A catalogue media type gets one, a copy of its catalogue list, when the
  // first option is registered for it; until then the catalogue's list
  // serves. Media types outside the catalogue get one when a set-supported
  // call lists them. NULL until the first table is made.
  GHashTable *media_type_options;
  GHashTable *generic_options;    // option table serving every media type, or NULL while empty
  GHashTable *raw_values;         // option name -> decoded UTF-8 value
  GHashTable *parsed_values;      // option name -> GValue *
  GHashTable *stream_profiles;    // caller's table, one reference, or NULL
  MediaTypeSet media_type_sets[N_MEDIA_TYPE_SETS];
};

// The parsers of one media type in one context: a table of the context's
// own, or else the catalogue's list. Neither: the context has no option
// table for that media type.
struct OptionTable {
  GHashTable *own = nullptr;
  const MediaTypeEntry *builtin = nullptr;

  bool exists () const { return own || builtin; }
  UrlOptionParserFunc find (const gchar *option_name) const;
  guint size () const;
};

OptionTable find_option_table (const UrlOptionParserContextPrivate *priv, const gchar *media_type);

// First stage of a parse: splits, expands and decodes `options` into the
// raw values table. FALSE with `error` set on a malformed option.
gboolean collect_raw_values (UrlOptionParserContextPrivate *priv,
                             const gchar *options,
                             GError **error);

// Second stage: resolves the media types and calls every option's parser.
gboolean dispatch_options (UrlOptionParserContext *context,
                           GHashTable **result,
                           GError **error);
