// Second stage of a parse: the request's video and audio media types are
// resolved, and every raw option goes to the parser that the first table
// naming it holds: the video media type's, the audio media type's, then
// the generic options.
#include "context-private.h"

#include "glib-unique-ptr.h"

namespace {

struct Selector {
  MediaTypeSetIndex set;
  const gchar *option_name;
};

constexpr Selector SELECTORS[] = {
  { VIDEO_SET, "videocodec" },
  { AUDIO_SET, "audiocodec" },
};

// The option table of the set's media type for this request, or NULL when
// the set is not configured. FALSE when the request names a media type the
// set does not support.
gboolean
resolve_media_type (UrlOptionParserContextPrivate *priv,
                    const Selector &selector,
                    GHashTable **options,
                    GError **error)
{
  const MediaTypeSet &set = priv->media_type_sets[selector.set];
  *options = nullptr;
  if (!set.default_media_type)
    return TRUE;

  const gchar *media_type = set.default_media_type;
  auto *requested =
      static_cast<const gchar *> (g_hash_table_lookup (priv->raw_values, selector.option_name));
  if (requested) {
    if (!g_array_binary_search (set.media_types, &requested, compare_string_pointers, nullptr)) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                   "did not find media type %s in supported formats", requested);
      return FALSE;
    }
    media_type = requested;
  }
  *options = static_cast<GHashTable *> (g_hash_table_lookup (priv->media_type_options, media_type));
  return TRUE;
}

} // namespace

gboolean
dispatch_options (UrlOptionParserContext *context, GHashTable **result, GError **error)
{
  UrlOptionParserContextPrivate *priv = context->priv;

  GHashTable *tables[G_N_ELEMENTS (SELECTORS) + 1];
  for (gsize i = 0; i < G_N_ELEMENTS (SELECTORS); i++)
    if (!resolve_media_type (priv, SELECTORS[i], &tables[i], error))
      return FALSE;
  tables[G_N_ELEMENTS (SELECTORS)] = priv->generic_options;

  uop::GUniquePtr<GList> keys (g_hash_table_get_keys (priv->raw_values));
  for (GList *l = keys.get (); l; l = l->next) {
    auto *option_name = static_cast<const gchar *> (l->data);
    gpointer func = nullptr;
    for (GHashTable *table : tables)
      if (table && (func = g_hash_table_lookup (table, option_name)))
        break;
    if (!func)
      continue;
    if (!reinterpret_cast<UrlOptionParserFunc> (func) (context, option_name, error))
      return FALSE;
  }

  *result = g_hash_table_ref (priv->parsed_values);
  return TRUE;
}
