// Second stage of a parse: the request's video and audio media types are
// resolved, and every raw option goes to the parser that the first table
// naming it holds: the video media type's, the audio media type's, then
// the generic options.
#include "context/context-private.h"

#include "glib-unique-ptr.h"

#include <cstring>

namespace uop {

namespace {

struct Selector {
  MediaTypeSetIndex set;
  const gchar *option_name;
};

constexpr Selector SELECTORS[] = {
  { VIDEO_SET, "videocodec" },
  { AUDIO_SET, "audiocodec" },
};

// The name of the set's media type for this request: NULL when the set is
// not configured. FALSE when the request names a media type the set does
// not support.
gboolean
resolve_media_type (const UrlOptionParserContextPrivate *priv,
                    const Selector &selector,
                    const gchar **media_type,
                    GError **error)
{
  const MediaTypeSet &set = priv->media_type_sets[selector.set];
  *media_type = nullptr;
  if (!set.configured ())
    return TRUE;

  auto *requested =
      static_cast<const gchar *> (g_hash_table_lookup (priv->raw_values, selector.option_name));
  if (requested && !set.supports (requested)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                 "did not find media type %s in supported formats", requested);
    return FALSE;
  }
  *media_type = requested ? requested : set.default_media_type;
  return TRUE;
}

constexpr gsize N_SELECTORS = G_N_ELEMENTS (SELECTORS);

// What the dispatch reads while the parsers run, copied into one block
// before the first of them: the request's media type names and the names
// of the raw values table, in the order in which g_hash_table_get_keys()
// lists them. A parser may replace or remove entries of the table, which
// frees the strings these came from.
class DispatchNames {
public:
  DispatchNames (GHashTable *raw_values, const gchar *const (&media_types)[N_SELECTORS])
    : n_options_ (g_hash_table_size (raw_values))
  {
    gsize text_size = 0;
    for (const gchar *media_type : media_types)
      text_size += media_type ? strlen (media_type) + 1 : 0;
    GHashTableIter iter;
    gpointer key;
    g_hash_table_iter_init (&iter, raw_values);
    while (g_hash_table_iter_next (&iter, &key, nullptr))
      text_size += strlen (static_cast<const gchar *> (key)) + 1;

    const gsize n_names = N_SELECTORS + n_options_;
    block_.reset (static_cast<gchar *> (g_malloc (n_names * sizeof (gchar *) + text_size)));
    names_ = reinterpret_cast<const gchar **> (block_.get ());
    gchar *text = block_.get () + n_names * sizeof (gchar *);
    auto copy = [&text] (const gchar *name) {
      gsize size = strlen (name) + 1;
      const gchar *copied = static_cast<const gchar *> (memcpy (text, name, size));
      text += size;
      return copied;
    };
    for (gsize i = 0; i < N_SELECTORS; i++)
      names_[i] = media_types[i] ? copy (media_types[i]) : nullptr;
    gsize i = n_names;
    g_hash_table_iter_init (&iter, raw_values);
    while (g_hash_table_iter_next (&iter, &key, nullptr))
      names_[--i] = copy (static_cast<const gchar *> (key));
  }

  // NULL when that pass has no media type.
  const gchar *media_type (gsize pass) const { return names_[pass]; }

  const gchar *const *begin () const { return names_ + N_SELECTORS; }
  const gchar *const *end () const { return names_ + N_SELECTORS + n_options_; }

private:
  guint n_options_;
  GUniquePtr<gchar> block_;
  const gchar **names_ = nullptr;
};

// The parser of `option_name`: the first of the request's media types'
// option tables, then the generic options, that names the option decides.
// Looked up afresh for every option, since a parser may register options.
UrlOptionParserFunc
find_parser (const OptionTables &tables, const DispatchNames &names, const gchar *option_name)
{
  for (gsize pass = 0; pass < N_SELECTORS; pass++)
    if (const gchar *media_type = names.media_type (pass))
      if (UrlOptionParserFunc func = tables.find (media_type, option_name))
        return func;
  return tables.find (nullptr, option_name);
}

} // namespace

gboolean
dispatch_options (UrlOptionParserContext *context, GHashTable **result, GError **error)
{
  UrlOptionParserContextPrivate *priv = context->priv;

  const gchar *media_types[N_SELECTORS];
  for (gsize i = 0; i < N_SELECTORS; i++)
    if (!resolve_media_type (priv, SELECTORS[i], &media_types[i], error))
      return FALSE;

  const DispatchNames names (priv->raw_values, media_types);
  for (const gchar *name : names) {
    // An option that a parser removed before its turn is no longer part of
    // the request. The parser gets the table's own key.
    gpointer key;
    if (!g_hash_table_lookup_extended (priv->raw_values, name, &key, nullptr))
      continue;
    UrlOptionParserFunc func = find_parser (priv->option_tables, names, name);
    if (func && !func (context, static_cast<const gchar *> (key), error))
      return FALSE;
  }

  *result = g_hash_table_ref (priv->parsed_values);
  return TRUE;
}

} // namespace uop
