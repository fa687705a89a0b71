// UrlOptionParserContext: the object, its configuration and its accessors.
#include "context-private.h"

#include "preconditions.h"

#include <cstring>

namespace {

gint private_offset;
gpointer parent_class;

GHashTable *
option_table_new ()
{
  return g_hash_table_new_full (g_str_hash, g_str_equal, g_free, nullptr);
}

void
parsed_value_free (gpointer data)
{
  auto *value = static_cast<GValue *> (data);
  g_value_unset (value);
  g_free (value);
}

void
media_type_set_clear (MediaTypeSet *set)
{
  g_clear_pointer (&set->default_media_type, g_free);
  if (set->media_types) {
    g_array_free (set->media_types, TRUE);
    set->media_types = nullptr;
  }
}

void
url_option_parser_context_finalize (GObject *object)
{
  UrlOptionParserContextPrivate *priv = URL_OPTION_PARSER_CONTEXT (object)->priv;

  for (MediaTypeSet &set : priv->media_type_sets)
    media_type_set_clear (&set);
  // Destroyed, not unreferenced: a reference somebody took on the raw
  // values table sees it emptied. The parsed values table lives on for the
  // holders of the references that parses handed out.
  g_hash_table_destroy (priv->raw_values);
  g_hash_table_unref (priv->parsed_values);
  g_clear_pointer (&priv->stream_profiles, g_hash_table_unref);
  g_hash_table_destroy (priv->media_type_options);
  g_hash_table_destroy (priv->generic_options);

  G_OBJECT_CLASS (parent_class)->finalize (object);
}

void
url_option_parser_context_class_init (gpointer klass, gpointer)
{
  parent_class = g_type_class_peek_parent (klass);
  g_type_class_adjust_private_offset (klass, &private_offset);
  G_OBJECT_CLASS (klass)->finalize = url_option_parser_context_finalize;
}

void
url_option_parser_context_init (GTypeInstance *instance, gpointer)
{
  auto *context = reinterpret_cast<UrlOptionParserContext *> (instance);
  auto *priv = static_cast<UrlOptionParserContextPrivate *> (
      G_STRUCT_MEMBER_P (instance, private_offset));
  context->priv = priv;

  priv->raw_values = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  priv->parsed_values = g_hash_table_new_full (g_str_hash, g_str_equal, g_free,
                                               parsed_value_free);
  priv->stream_profiles = nullptr;
  for (MediaTypeSet &set : priv->media_type_sets)
    set = MediaTypeSet{};

  priv->media_type_options = g_hash_table_new_full (
      g_str_hash, g_str_equal, g_free,
      reinterpret_cast<GDestroyNotify> (g_hash_table_destroy));
  for (const MediaTypeEntry &entry : builtin_catalogue ()) {
    GHashTable *options = option_table_new ();
    for (const UrlOptionEntry *option = entry.option_entries; option->option_name; option++)
      g_hash_table_insert (options, g_strdup (option->option_name),
                           reinterpret_cast<gpointer> (option->func));
    g_hash_table_insert (priv->media_type_options, g_strdup (entry.media_type), options);
  }
  priv->generic_options = option_table_new ();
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
  gboolean default_found = FALSE;
  for (; media_types[n]; n++) {
    if (!g_hash_table_contains (priv->media_type_options, media_types[n]))
      g_hash_table_insert (priv->media_type_options, g_strdup (media_types[n]),
                           option_table_new ());
    if (g_strcmp0 (media_types[n], default_media_type) == 0)
      default_found = TRUE;
  }
  if (!default_found) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                 "default media type %s is not part of media types", default_media_type);
    return FALSE;
  }

  GArray *array = g_array_sized_new (FALSE, FALSE, sizeof (gchar *), n);
  g_array_append_vals (array, media_types, n);
  g_array_sort (array, compare_string_pointers);

  MediaTypeSet &set = priv->media_type_sets[index];
  media_type_set_clear (&set);
  set.media_types = array;
  set.default_media_type = g_strdup (default_media_type);
  return TRUE;
}

} // namespace

gint
compare_string_pointers (gconstpointer a, gconstpointer b)
{
  return strcmp (*static_cast<const gchar *const *> (a),
                 *static_cast<const gchar *const *> (b));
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
  return static_cast<UrlOptionParserContext *> (
      g_object_new (URL_OPTION_PARSER_TYPE_CONTEXT, nullptr));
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

  UrlOptionParserContextPrivate *priv = context->priv;
  GHashTable *options = priv->generic_options;
  if (media_type) {
    options = static_cast<GHashTable *> (g_hash_table_lookup (priv->media_type_options, media_type));
    if (!options) {
      // Option tables come only from the catalogue and the set-supported
      // calls; telling the caller TRUE here would hide a lost registration.
      g_critical ("%s: no option table for media type %s", __func__, media_type);
      return FALSE;
    }
  }
  g_hash_table_insert (options, g_strdup (option_name), reinterpret_cast<gpointer> (func));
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
  if (!priv->media_type_sets[VIDEO_SET].default_media_type &&
      !priv->media_type_sets[AUDIO_SET].default_media_type) {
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
