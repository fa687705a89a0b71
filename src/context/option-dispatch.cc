// Second stage of a parse: the request's video and audio media types are
// resolved, and every raw option goes to the parser that the first table
// naming it holds: the video media type's, the audio media type's, then
// the generic options.
#include "context-private.h"

#include <memory>

namespace {

struct Selector {
  MediaTypeSetIndex set;
  const gchar *option_name;
};

constexpr Selector SELECTORS[] = {
  { VIDEO_SET, "videocodec" },
  { AUDIO_SET, "audiocodec" },
};

// The option table of the set's media type for this request; none when the
// set is not configured. FALSE when the request names a media type the set
// does not support.
gboolean
resolve_media_type (const UrlOptionParserContextPrivate *priv,
                    const Selector &selector,
                    OptionTable *options,
                    GError **error)
{
  const MediaTypeSet &set = priv->media_type_sets[selector.set];
  *options = OptionTable{};
  if (!set.configured ())
    return TRUE;

  const gchar *media_type = set.default_media_type;
  auto *requested =
      static_cast<const gchar *> (g_hash_table_lookup (priv->raw_values, selector.option_name));
  if (requested) {
    if (!set.supports (requested)) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                   "did not find media type %s in supported formats", requested);
      return FALSE;
    }
    media_type = requested;
  }
  *options = find_option_table (priv, media_type);
  return TRUE;
}

// The library's own parsers: they read and write nothing of the context but
// the option they are called for.
constexpr UrlOptionParserFunc LIBRARY_PARSERS[] = {
  parse_string,        parse_bool,           parse_int,
  parse_uint,          parse_compression,    parse_rotation,
  parse_videozmaxgoplength, parse_fixed_dynamic, parse_h264profile,
  parse_videoframeskipmode, parse_videozstrength, parse_overlays,
  parse_fraction,      parse_framerate,      parse_croppos,
  parse_cropsize,      parse_resolution,
};

bool
is_library_parser (UrlOptionParserFunc func)
{
  for (UrlOptionParserFunc parser : LIBRARY_PARSERS)
    if (parser == func)
      return true;
  return false;
}

struct RawEntry {
  const gchar *key;
  const gchar *value;
};

// The entries of the raw values table as they are when the dispatch
// starts, so that parsers may change the table. In the order in which
// GLib's g_hash_table_get_keys() lists the keys; short lists need no
// allocation.
class RawSnapshot {
public:
  explicit RawSnapshot (GHashTable *table) : size_ (g_hash_table_size (table))
  {
    if (size_ > G_N_ELEMENTS (inline_entries_)) {
      heap_entries_.reset (g_new (RawEntry, size_));
      entries_ = heap_entries_.get ();
    }
    GHashTableIter iter;
    gpointer key, value;
    guint i = size_;
    g_hash_table_iter_init (&iter, table);
    while (g_hash_table_iter_next (&iter, &key, &value))
      entries_[--i] = { static_cast<const gchar *> (key), static_cast<const gchar *> (value) };
  }

  const RawEntry *begin () const { return entries_; }
  const RawEntry *end () const { return entries_ + size_; }

private:
  struct Free {
    void operator() (RawEntry *entries) const { g_free (entries); }
  };

  guint size_;
  RawEntry inline_entries_[32];
  RawEntry *entries_ = inline_entries_;
  std::unique_ptr<RawEntry[], Free> heap_entries_;
};

// Points the passes' tables at the tables of the context's own that
// replaced a catalogue list, and the generic table at the generic options.
template <std::size_t N>
void
refresh_option_tables (const UrlOptionParserContextPrivate *priv, OptionTable (&tables)[N])
{
  for (std::size_t i = 0; i + 1 < N; i++)
    if (tables[i].builtin)
      tables[i] = find_option_table (priv, tables[i].builtin->media_type);
  tables[N - 1].own = priv->generic_options;
}

} // namespace

const gchar *
dispatched_raw_value (UrlOptionParserContext *context, const gchar *option_name)
{
  UrlOptionParserContextPrivate *priv = context->priv;
  return option_name == priv->dispatched_key ? priv->dispatched_value : nullptr;
}

void
note_caller_value_destroyed (UrlOptionParserContext *context)
{
  UrlOptionParserContextPrivate *priv = context->priv;
  priv->caller_code_ran = true;
  // That code may replace the raw value and have a parser of the library's
  // convert it again.
  priv->dispatched_key = priv->dispatched_value = nullptr;
}

gboolean
dispatch_options (UrlOptionParserContext *context, GHashTable **result, GError **error)
{
  UrlOptionParserContextPrivate *priv = context->priv;

  OptionTable tables[G_N_ELEMENTS (SELECTORS) + 1];
  for (gsize i = 0; i < G_N_ELEMENTS (SELECTORS); i++)
    if (!resolve_media_type (priv, SELECTORS[i], &tables[i], error))
      return FALSE;
  tables[G_N_ELEMENTS (SELECTORS)].own = priv->generic_options;

  priv->filling_empty_parsed_values = g_hash_table_size (priv->parsed_values) == 0;
  priv->caller_code_ran = false;
  guint tables_made = priv->option_tables_made;
  gboolean converted = TRUE;
  for (const RawEntry &entry : RawSnapshot (priv->raw_values)) {
    if (tables_made != priv->option_tables_made) {
      // A parser of the caller's registered an option into a table made
      // just now: a copy of a catalogue list, or the generic options.
      refresh_option_tables (priv, tables);
      tables_made = priv->option_tables_made;
    }
    UrlOptionParserFunc func = nullptr;
    const OptionTable *found_in = nullptr;
    for (const OptionTable &table : tables)
      if ((func = table.find (entry.key))) {
        found_in = &table;
        break;
      }
    if (!func)
      continue;
    // Every parser of a catalogue list is one of the library's.
    bool library_parser = (!found_in->own && found_in->builtin) || is_library_parser (func);
    if (library_parser && !priv->caller_code_ran) {
      priv->dispatched_key = entry.key;
      priv->dispatched_value = entry.value;
    }
    converted = func (context, entry.key, error);
    priv->dispatched_key = priv->dispatched_value = nullptr;
    if (!library_parser)
      priv->caller_code_ran = true;
    if (!converted)
      break;
  }
  priv->filling_empty_parsed_values = false;
  // A parse that a caller's parser starts on this context ends here too:
  // the dispatch around it must not trust what it read before.
  priv->caller_code_ran = true;
  if (!converted)
    return FALSE;

  *result = g_hash_table_ref (priv->parsed_values);
  return TRUE;
}
