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

// The keys of the raw values table as they are when the dispatch starts, so
// that parsers may change the table. In the order in which GLib's
// g_hash_table_get_keys() lists them; short lists need no allocation.
class KeySnapshot {
public:
  explicit KeySnapshot (GHashTable *table) : size_ (g_hash_table_size (table))
  {
    if (size_ > G_N_ELEMENTS (inline_keys_)) {
      heap_keys_.reset (g_new (const gchar *, size_));
      keys_ = heap_keys_.get ();
    }
    GHashTableIter iter;
    gpointer key;
    guint i = size_;
    g_hash_table_iter_init (&iter, table);
    while (g_hash_table_iter_next (&iter, &key, nullptr))
      keys_[--i] = static_cast<const gchar *> (key);
  }

  const gchar *const *begin () const { return keys_; }
  const gchar *const *end () const { return keys_ + size_; }

private:
  struct Free {
    void operator() (const gchar **keys) const { g_free (keys); }
  };

  guint size_;
  const gchar *inline_keys_[32];
  const gchar **keys_ = inline_keys_;
  std::unique_ptr<const gchar *[], Free> heap_keys_;
};

} // namespace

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
  gboolean converted = TRUE;
  for (const gchar *option_name : KeySnapshot (priv->raw_values)) {
    UrlOptionParserFunc func = nullptr;
    for (const OptionTable &table : tables)
      if ((func = table.find (option_name)))
        break;
    if (func && !(converted = func (context, option_name, error)))
      break;
  }
  priv->filling_empty_parsed_values = false;
  if (!converted)
    return FALSE;

  *result = g_hash_table_ref (priv->parsed_values);
  return TRUE;
}
