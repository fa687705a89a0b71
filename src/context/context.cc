// UrlOptionParserContext: the object, its configuration and its accessors.
#include "context-private.h"

#include "name-hash.h"
#include "preconditions.h"

#include <algorithm>
#include <new>
#include <cstring>

namespace {

gint private_offset;
gpointer parent_class;

void
parsed_value_free (gpointer data)
{
  auto *value = static_cast<GValue *> (data);
  g_value_unset (value);
  g_free (value);
}

gboolean
remove_entry (gpointer, gpointer, gpointer)
{
  return TRUE;
}

void
media_type_set_clear (MediaTypeSet *set)
{
  g_free (set->media_types);
  *set = MediaTypeSet{};
}

void
url_option_parser_context_finalize (GObject *object)
{
  UrlOptionParserContextPrivate *priv = URL_OPTION_PARSER_CONTEXT (object)->priv;

  for (MediaTypeSet &set : priv->media_type_sets)
    media_type_set_clear (&set);
  // Emptied, not only unreferenced: a reference somebody took on the raw
  // values table sees it empty. (g_hash_table_destroy() would also empty
  // it, but first gives the table fresh storage that the unref then frees.)
  // The parsed values table lives on for the holders of the references that
  // parses handed out.
  g_hash_table_foreach_remove (priv->raw_values, remove_entry, nullptr);
  g_hash_table_unref (priv->raw_values);
  g_hash_table_unref (priv->parsed_values);
  g_clear_pointer (&priv->stream_profiles, g_hash_table_unref);
  priv->option_tables.~OptionTables ();

  G_OBJECT_CLASS (parent_class)->finalize (object);
}

void
url_option_parser_context_class_init (gpointer klass, gpointer)
{
  parent_class = g_type_class_peek_parent (klass);
  g_type_class_adjust_private_offset (klass, &private_offset);
  G_OBJECT_CLASS (klass)->finalize = url_option_parser_context_finalize;
}

// The catalogue is not copied here: the context reads it in place until it
// registers an option of its own for one of its media types.
void
url_option_parser_context_init (GTypeInstance *instance, gpointer)
{
  auto *context = reinterpret_cast<UrlOptionParserContext *> (instance);
  auto *priv = static_cast<UrlOptionParserContextPrivate *> (
      G_STRUCT_MEMBER_P (instance, private_offset));
  context->priv = priv;

  new (&priv->option_tables) uop::OptionTables ();
  priv->raw_values = uop::request_name_table_new (g_free);
  priv->parsed_values = uop::request_name_table_new (parsed_value_free);
  priv->stream_profiles = nullptr;
  for (MediaTypeSet &set : priv->media_type_sets)
    set = MediaTypeSet{};
}

bool
name_less (const gchar *a, const gchar *b)
{
  return strcmp (a, b) < 0;
}

gboolean
url_option_parser_set_supported_media_types (UrlOptionParserContext *context,
                                             MediaTypeSetIndex index,
                                             const gchar *default_media_type,
                                             const gchar **media_types,
                                             GError **error)
{
  UrlOptionParserContextPrivate *priv = context->priv;

  gsize n = 0;
  const gchar *default_name = nullptr;
  for (; media_types[n]; n++) {
    priv->option_tables.add_media_type (media_types[n]);
    if (!default_name && g_strcmp0 (media_types[n], default_media_type) == 0)
      default_name = media_types[n];
  }
  if (!default_name) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                 "default media type %s is not part of media types", default_media_type);
    return FALSE;
  }

  MediaTypeSet &set = priv->media_type_sets[index];
  media_type_set_clear (&set);
  set.media_types = g_new (const gchar *, n);
  std::copy (media_types, media_types + n, set.media_types);
  std::sort (set.media_types, set.media_types + n, name_less);
  set.n_media_types = n;
  set.default_media_type = default_name;
  return TRUE;
}

} // namespace

bool
MediaTypeSet::supports (const gchar *media_type) const
{
  return std::binary_search (media_types, media_types + n_media_types, media_type, name_less);
}

GQuark
url_option_parser_error_quark (void)
{
  return g_quark_from_static_string ("g-url-option-parser-error-quark");
}

GType
url_option_parser_context_get_type (void)
{
  static gsize type_id = 0;

  if (g_once_init_enter (&type_id)) {
    GType type = g_type_register_static_simple (
        G_TYPE_OBJECT, g_intern_static_string ("UrlOptionParserContext"),
        sizeof (UrlOptionParserContextClass), url_option_parser_context_class_init,
        sizeof (UrlOptionParserContext), url_option_parser_context_init, GTypeFlags (0));
    private_offset = g_type_add_instance_private (type, sizeof (UrlOptionParserContextPrivate));
    g_once_init_leave (&type_id, type);
  }
  return type_id;
}

UrlOptionParserContext *
url_option_parser_context_new (void)
{
  return URL_OPTION_PARSER_CONTEXT (
      g_object_new_with_properties (URL_OPTION_PARSER_TYPE_CONTEXT, 0, nullptr, nullptr));
}

gboolean
url_option_parser_set_supported_video_media_types (UrlOptionParserContext *context,
                                                   const gchar *default_media_type,
                                                   const gchar **media_types,
                                                   GError **error)
{
  UOP_RETURN_VAL_IF_FAIL (context, "context != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (default_media_type, "default_media_type != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (media_types, "media_types != NULL", FALSE);

  return url_option_parser_set_supported_media_types (context, VIDEO_SET, default_media_type,
                                                      media_types, error);
}

gboolean
url_option_parser_set_supported_audio_media_types (UrlOptionParserContext *context,
                                                   const gchar *default_media_type,
                                                   const gchar **media_types,
                                                   GError **error)
{
  UOP_RETURN_VAL_IF_FAIL (context, "context != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (default_media_type, "default_media_type != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (media_types, "media_types != NULL", FALSE);

  return url_option_parser_set_supported_media_types (context, AUDIO_SET, default_media_type,
                                                      media_types, error);
}

gboolean
url_option_parser_add_option (UrlOptionParserContext *context,
                              const gchar *media_type,
                              const gchar *option_name,
                              UrlOptionParserFunc func)
{
  UOP_RETURN_VAL_IF_FAIL (context, "context != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (option_name, "option_name != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (func, "func != NULL", FALSE);

  // Option tables come only from the catalogue and the set-supported
  // calls; telling the caller TRUE here would hide a lost registration.
  if (!context->priv->option_tables.register_option (media_type, option_name, func)) {
    g_critical ("%s: no option table for media type %s", __func__, media_type);
    return FALSE;
  }
  return TRUE;
}

gboolean
url_option_parser_set_stream_profiles (UrlOptionParserContext *context,
                                       GHashTable *stream_profiles)
{
  UOP_RETURN_VAL_IF_FAIL (context, "context != NULL", FALSE);

  if (!stream_profiles)
    return FALSE;

  UrlOptionParserContextPrivate *priv = context->priv;
  g_hash_table_ref (stream_profiles);
  if (priv->stream_profiles)
    g_hash_table_unref (priv->stream_profiles);
  priv->stream_profiles = stream_profiles;
  return TRUE;
}

gboolean
url_option_parser_set_capabilites (UrlOptionParserContext *, gpointer)
{
  return TRUE;
}

GHashTable *
url_option_parser_get_raw_values (UrlOptionParserContext *context)
{
  return context->priv->raw_values;
}

GHashTable *
url_option_parser_get_parsed_values (UrlOptionParserContext *context)
{
  return context->priv->parsed_values;
}

gboolean
url_option_parser_parse (UrlOptionParserContext *context,
                         const gchar *options,
                         GHashTable **result,
                         GError **error)
{
  UOP_RETURN_VAL_IF_FAIL (context, "context != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (options, "options != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (result, "result != NULL", FALSE);
  UOP_RETURN_VAL_IF_FAIL (*result == nullptr, "*result == NULL", FALSE);

  UrlOptionParserContextPrivate *priv = context->priv;
  if (!priv->media_type_sets[VIDEO_SET].configured () &&
      !priv->media_type_sets[AUDIO_SET].configured ()) {
    g_set_error_literal (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                         "no media type(s) set");
    return FALSE;
  }

  if (!collect_raw_values (priv, options, error))
    return FALSE;

  if (g_hash_table_size (priv->raw_values) == 0) {
    g_set_error_literal (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_NO_OPTIONS,
                         "no options to parse");
    return FALSE;
  }

  return dispatch_options (context, result, error);
}
