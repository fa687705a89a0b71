// Second stage of a parse: the request's video and audio media types are
// resolved, and every raw option goes to the parser that the first table
// naming it holds: the video media type's, the audio media type's, then
// the generic options.
#include "context-private.h"

#include "glib-unique-ptr.h"

#include <cstring>

namespace {

struct Selector {
  MediaTypeSetIndex set;
  const gchar *option_name;
};

constexpr Selector SELECTORS[] = {
  { VIDEO_SET, "videocodec" },
  { AUDIO_SET, "audiocodec" },
};

// The name of the set's media type for this request, copied: a parser may
// replace the raw value it came from. NULL when the set is not configured.
// FALSE when the request names a media type the set does not support.
gboolean
resolve_media_type (const UrlOptionParserContextPrivate *priv,
                    const Selector &selector,
                    uop::GUniquePtr<gchar> *media_type,
                    GError **error)
{
  const MediaTypeSet &set = priv->media_type_sets[selector.set];
  if (!set.configured ())
    return TRUE;

  const gchar *name = set.default_media_type;
  auto *requested =
      static_cast<const gchar *> (g_hash_table_lookup (priv->raw_values, selector.option_name));
  if (requested) {
    if (!set.supports (requested)) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                   "did not find media type %s in supported formats", requested);
      return FALSE;
    }
    name = requested;
  }
  media_type->reset (g_strdup (name));
  return TRUE;
}

// The names of the raw values table when the dispatch starts, copied into
// one block, in the order in which g_hash_table_get_keys() lists them: the
// parsers may replace and remove entries of the table while the loop runs.
class NameSnapshot {
public:
  explicit NameSnapshot (GHashTable *table) : size_ (g_hash_table_size (table))
  {
    GHashTableIter iter;
    gpointer key;
    gsize text_size = 0;
    g_hash_table_iter_init (&iter, table);
    while (g_hash_table_iter_next (&iter, &key, nullptr))
      text_size += strlen (static_cast<const gchar *> (key)) + 1;

    block_.reset (static_cast<gchar *> (g_malloc (size_ * sizeof (gchar *) + text_size)));
    names_ = reinterpret_cast<const gchar **> (block_.get ());
    gchar *text = block_.get () + size_ * sizeof (gchar *);
    guint i = size_;
    g_hash_table_iter_init (&iter, table);
    while (g_hash_table_iter_next (&iter, &key, nullptr)) {
      gsize length = strlen (static_cast<const gchar *> (key)) + 1;
      names_[--i] = static_cast<const gchar *> (memcpy (text, key, length));
      text += length;
    }
  }

  const gchar *const *begin () const { return names_; }
  const gchar *const *end () const { return names_ + size_; }

private:
  guint size_;
  uop::GUniquePtr<gchar> block_;
  const gchar **names_ = nullptr;
};

// The parser of `option_name`: the first of the request's media types'
// option tables, then the generic options, that names the option decides.
// Looked up afresh for every option, since a parser may register options.
UrlOptionParserFunc
find_parser (const UrlOptionParserContextPrivate *priv,
             const uop::GUniquePtr<gchar> (&media_types)[G_N_ELEMENTS (SELECTORS)],
             const gchar *option_name)
{
  for (const uop::GUniquePtr<gchar> &media_type : media_types) {
    if (!media_type)
      continue;
    OptionTable table = find_option_table (priv, media_type.get ());
    if (table.exists ())
      if (UrlOptionParserFunc func = table.find (option_name))
        return func;
  }
  if (!priv->generic_options)
    return nullptr;
  return reinterpret_cast<UrlOptionParserFunc> (
      g_hash_table_lookup (priv->generic_options, option_name));
}

} // namespace

gboolean
dispatch_options (UrlOptionParserContext *context, GHashTable **result, GError **error)
{
  UrlOptionParserContextPrivate *priv = context->priv;

  uop::GUniquePtr<gchar> media_types[G_N_ELEMENTS (SELECTORS)];
  for (gsize i = 0; i < G_N_ELEMENTS (SELECTORS); i++)
    if (!resolve_media_type (priv, SELECTORS[i], &media_types[i], error))
      return FALSE;

  for (const gchar *name : NameSnapshot (priv->raw_values)) {
    // An option that a parser removed before its turn is no longer part of
    // the request. The parser gets the table's own key.
    gpointer key;
    if (!g_hash_table_lookup_extended (priv->raw_values, name, &key, nullptr))
      continue;
    UrlOptionParserFunc func = find_parser (priv, media_types, name);
    if (func && !func (context, static_cast<const gchar *> (key), error))
      return FALSE;
  }

  *result = g_hash_table_ref (priv->parsed_values);
  return TRUE;
}
