// UrlOptionParserContext: the object, its configuration and its accessors.
#include "context/context-private.h"

#include "context/name-hash.h"
#include "context/stored-keys.h"
#include "preconditions.h"

#include <new>
#include <cstring>

// Keeps a context's configuration and value tables, and runs a parse over them. The two
// set-supported calls fill the media type sets and announce each name to the option tables, so a
// media type that the catalogue lacks has to be configured before an option can be added for it. A
// parse needs at least one configured set; it has collect_raw_values fill the raw values table,
// then dispatch_options run the parsers, which store into the parsed values table. The caller gets
// a reference to that table, not a copy.
G_DEFINE_TYPE_WITH_PRIVATE (UrlOptionParserContext, url_option_parser_context, G_TYPE_OBJECT)

namespace uop {

namespace {

// Frees what the value holds before the GValue itself. The struct goes to g_free, so a parser must
// allocate the GValue it stores with g_new0 or a relative, not from a slice or the stack.
void
parsed_value_free (gpointer data)
{
  auto *value = static_cast<GValue *> (data);
  g_value_unset (value);
  g_free (value);
}

// TRUE tells g_hash_table_foreach_remove to drop the entry, which also runs the table's destroy
// functions on its key and value.
gboolean
remove_entry (gpointer, gpointer, gpointer)
{
  return TRUE;
}

gboolean
configure_media_type_set (UrlOptionParserContext *context,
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

  // Copies, so that callers may pass strings that they free right after
  // the call, as bindings do.
  priv->media_type_sets[index].assign (media_types, n, default_name);
  return TRUE;
}

} // namespace

// A strict order, as std::sort and std::binary_search require: of two equal names neither is less.
// Case counts.
bool
name_less (const gchar *a, const gchar *b)
{
  return strcmp (a, b) < 0;
}

} // namespace uop

// GLib keeps the pointer instead of copying the string, so it has to be a literal or otherwise
// outlive the process's use of the quark.
GQuark
url_option_parser_error_quark (void)
{
  return g_quark_from_static_string ("g-url-option-parser-error-quark");
}

static void
url_option_parser_context_finalize (GObject *object)
{
  UrlOptionParserContextPrivate *priv = URL_OPTION_PARSER_CONTEXT (object)->priv;

  for (uop::MediaTypeSet &set : priv->media_type_sets)
    set.~MediaTypeSet ();
  // Emptied, not only unreferenced: a reference somebody took on the raw
  // values table sees it empty. (g_hash_table_destroy() would also empty
  // it, but first gives the table fresh storage that the unref then frees.)
  // The parsed values table lives on for the holders of the references that
  // parses handed out.
  g_hash_table_foreach_remove (priv->raw_values, uop::remove_entry, nullptr);
  g_hash_table_unref (priv->raw_values);
  priv->raw_order.~NameOrder ();
  g_hash_table_unref (priv->parsed_values);
  g_clear_pointer (&priv->stream_profiles, g_hash_table_unref);
  priv->option_tables.~OptionTables ();
  priv->option_summaries.~OptionSummaries ();

  G_OBJECT_CLASS (url_option_parser_context_parent_class)->finalize (object);
}

static void
url_option_parser_context_class_init (UrlOptionParserContextClass *klass)
{
  G_OBJECT_CLASS (klass)->finalize = url_option_parser_context_finalize;
}

// The catalogue is not copied here: the context reads it in place until it
// registers an option of its own for one of its media types.
static void
url_option_parser_context_init (UrlOptionParserContext *context)
{
  UrlOptionParserContextPrivate *priv = static_cast<UrlOptionParserContextPrivate *> (
      url_option_parser_context_get_instance_private (context));
  context->priv = priv;

  new (&priv->option_tables) uop::OptionTables ();
  new (&priv->option_summaries) uop::OptionSummaries ();
  priv->raw_values = uop::request_name_table_new (g_free);
  new (&priv->raw_order) uop::NameOrder ();
  // Only the parsers store parsed values, under the names of the option
  // tables, which the library and the caller chose, not a request: GLib's
  // string hash is safe here, and costs less than the keyed one.
  priv->parsed_values = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, uop::parsed_value_free);
  priv->stream_profiles = nullptr;
  for (uop::MediaTypeSet &set : priv->media_type_sets)
    new (&set) uop::MediaTypeSet ();
}

// The caller owns the one reference. A parse fails until a video or audio list has been set.
UrlOptionParserContext *
url_option_parser_context_new (void)
{
  return URL_OPTION_PARSER_CONTEXT (g_object_new (URL_OPTION_PARSER_TYPE_CONTEXT, nullptr));
}

// Replaces an earlier video list as a whole rather than adding to it. The default must equal one
// of the names, case included.
gboolean
url_option_parser_set_supported_video_media_types (UrlOptionParserContext *context,
                                                   const gchar *default_media_type,
                                                   const gchar **media_types,
                                                   GError **error)
{
  UOP_RETURN_VAL_IF_NULL (context, FALSE);
  UOP_RETURN_VAL_IF_NULL (default_media_type, FALSE);
  UOP_RETURN_VAL_IF_NULL (media_types, FALSE);

  return uop::configure_media_type_set (context, uop::VIDEO_SET, default_media_type, media_types,
                                       error);
}

// Independent of the video list: a context may have either or both.
gboolean
url_option_parser_set_supported_audio_media_types (UrlOptionParserContext *context,
                                                   const gchar *default_media_type,
                                                   const gchar **media_types,
                                                   GError **error)
{
  UOP_RETURN_VAL_IF_NULL (context, FALSE);
  UOP_RETURN_VAL_IF_NULL (default_media_type, FALSE);
  UOP_RETURN_VAL_IF_NULL (media_types, FALSE);

  return uop::configure_media_type_set (context, uop::AUDIO_SET, default_media_type, media_types,
                                       error);
}

namespace uop {

namespace {

// The registration of the add-option calls, `parser` a function or a
// DataParser; `function` names the caller's call in the critical. Without
// a summary the option keeps the one it has.
template <typename Parser>
gboolean
register_option (const char *function, UrlOptionParserContext *context, const gchar *media_type,
                 const gchar *option_name, Parser parser, const gchar *summary)
{
  // Option tables come only from the catalogue and the set-supported
  // calls; telling the caller TRUE here would hide a lost registration.
  if (!context->priv->option_tables.register_option (media_type, option_name, parser)) {
    g_critical ("%s: no option table for media type %s", function, media_type);
    return FALSE;
  }
  if (summary)
    context->priv->option_summaries.record (media_type ? media_type : "", option_name, summary);
  return TRUE;
}

} // namespace

} // namespace uop

gboolean
url_option_parser_add_option (UrlOptionParserContext *context,
                              const gchar *media_type,
                              const gchar *option_name,
                              UrlOptionParserFunc func)
{
  UOP_RETURN_VAL_IF_NULL (context, FALSE);
  UOP_RETURN_VAL_IF_NULL (option_name, FALSE);
  UOP_RETURN_VAL_IF_NULL (func, FALSE);

  return uop::register_option (__func__, context, media_type, option_name, func, nullptr);
}

gboolean
url_option_parser_add_option_full (UrlOptionParserContext *context,
                                   const gchar *media_type,
                                   const gchar *option_name,
                                   UrlOptionParserFunc func,
                                   const gchar *summary)
{
  UOP_RETURN_VAL_IF_NULL (context, FALSE);
  UOP_RETURN_VAL_IF_NULL (option_name, FALSE);
  UOP_RETURN_VAL_IF_NULL (func, FALSE);
  // The list hands the summary on in a GVariant, which holds UTF-8 only.
  UOP_RETURN_IF_CONDITION_FAILS (summary == nullptr || g_utf8_validate (summary, -1, nullptr),
                                 "summary == NULL || g_utf8_validate (summary, -1, NULL)", FALSE);

  return uop::register_option (__func__, context, media_type, option_name, func, summary);
}

gboolean
url_option_parser_add_option_with_data (UrlOptionParserContext *context,
                                        const gchar *media_type,
                                        const gchar *option_name,
                                        const gchar *summary,
                                        UrlOptionParserDataFunc func,
                                        gpointer user_data,
                                        GDestroyNotify destroy)
{
  // A refused registration still runs `destroy`, so that the data that a
  // binding made for the call is not lost.
  bool arguments_valid = context && option_name && func &&
                         (summary == nullptr || g_utf8_validate (summary, -1, nullptr));
  if (!arguments_valid && destroy)
    destroy (user_data);
  UOP_RETURN_VAL_IF_NULL (context, FALSE);
  UOP_RETURN_VAL_IF_NULL (option_name, FALSE);
  UOP_RETURN_VAL_IF_NULL (func, FALSE);
  UOP_RETURN_IF_CONDITION_FAILS (summary == nullptr || g_utf8_validate (summary, -1, nullptr),
                                 "summary == NULL || g_utf8_validate (summary, -1, NULL)", FALSE);

  auto *with_data = g_new (uop::DataParser, 1);
  *with_data = { func, user_data, destroy, 0 };
  return uop::register_option (__func__, context, media_type, option_name, with_data, summary);
}

// The table is shared, so later changes by the caller show in the context. NULL gives FALSE and
// keeps the current table.
gboolean
url_option_parser_set_stream_profiles (UrlOptionParserContext *context,
                                       GHashTable *stream_profiles)
{
  UOP_RETURN_VAL_IF_NULL (context, FALSE);

  if (!stream_profiles)
    return FALSE;

  UrlOptionParserContextPrivate *priv = context->priv;
  // The new reference comes before the old one is dropped: if the same table is set again and the
  // context holds its last reference, the other order would free it.
  g_hash_table_ref (stream_profiles);
  if (priv->stream_profiles)
    g_hash_table_unref (priv->stream_profiles);
  priv->stream_profiles = stream_profiles;
  return TRUE;
}

gboolean
url_option_parser_set_stream_profiles_from_variant (UrlOptionParserContext *context,
                                                    GVariant *stream_profiles)
{
  UOP_RETURN_VAL_IF_NULL (context, FALSE);
  UOP_RETURN_VAL_IF_NULL (stream_profiles, FALSE);
  UOP_RETURN_VAL_IF_FAIL (g_variant_is_of_type (stream_profiles, G_VARIANT_TYPE ("a{ss}")), FALSE);

  // Takes over a floating variant, or adds a reference to an ordinary one; the unref after the
  // loop balances both cases.
  g_variant_ref_sink (stream_profiles);
  GHashTable *copies = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  GVariantIter iter;
  const gchar *name, *profile;
  g_variant_iter_init (&iter, stream_profiles);
  // "&s" lends strings that belong to the variant, so they are duplicated before it is released.
  // If a name repeats, its last profile wins.
  while (g_variant_iter_next (&iter, "{&s&s}", &name, &profile))
    g_hash_table_insert (copies, g_strdup (name), g_strdup (profile));
  g_variant_unref (stream_profiles);

  url_option_parser_set_stream_profiles (context, copies);
  // The setter took its own reference, so dropping this one leaves the context as the owner.
  g_hash_table_unref (copies);
  return TRUE;
}

gboolean
url_option_parser_set_capabilites (UrlOptionParserContext *, gpointer)
{
  return TRUE;
}

// The table is lent without a reference. Entries may be changed through it; the next parse brings
// its name order in line.
GHashTable *
url_option_parser_get_raw_values (UrlOptionParserContext *context)
{
  return context->priv->raw_values;
}

// Lent without a reference. It is the same table that a successful parse returns, so a later parse
// stores into what earlier callers hold.
GHashTable *
url_option_parser_get_parsed_values (UrlOptionParserContext *context)
{
  return context->priv->parsed_values;
}

const gchar *
url_option_parser_get_raw_value (UrlOptionParserContext *context, const gchar *option_name)
{
  UOP_RETURN_VAL_IF_NULL (context, nullptr);
  UOP_RETURN_VAL_IF_NULL (option_name, nullptr);

  return static_cast<const gchar *> (g_hash_table_lookup (context->priv->raw_values, option_name));
}

gboolean
url_option_parser_store_value (UrlOptionParserContext *context,
                               const gchar *option_name,
                               const GValue *value)
{
  UOP_RETURN_VAL_IF_NULL (context, FALSE);
  UOP_RETURN_VAL_IF_NULL (option_name, FALSE);
  UOP_RETURN_VAL_IF_NULL (value, FALSE);
  UOP_RETURN_VAL_IF_FAIL (G_IS_VALUE (value), FALSE);

  // The copy is made before the insert, which frees the old value: `value`
  // may be that value. The table keeps its key when it has the name, and
  // frees the new one.
  GValue *copy = g_new0 (GValue, 1);
  g_value_init (copy, G_VALUE_TYPE (value));
  g_value_copy (value, copy);
  g_hash_table_insert (context->priv->parsed_values, g_strdup (option_name), copy);
  return TRUE;
}

const gchar *
url_option_parser_get_chosen_video_media_type (UrlOptionParserContext *context)
{
  UOP_RETURN_VAL_IF_NULL (context, nullptr);

  return context->priv->media_type_sets[uop::VIDEO_SET].chosen_media_type ();
}

const gchar *
url_option_parser_get_chosen_audio_media_type (UrlOptionParserContext *context)
{
  UOP_RETURN_VAL_IF_NULL (context, nullptr);

  return context->priv->media_type_sets[uop::AUDIO_SET].chosen_media_type ();
}

gboolean
url_option_parser_parse (UrlOptionParserContext *context,
                         const gchar *options,
                         GHashTable **result,
                         GError **error)
{
  UOP_RETURN_VAL_IF_NULL (context, FALSE);
  UOP_RETURN_VAL_IF_NULL (options, FALSE);
  UOP_RETURN_VAL_IF_NULL (result, FALSE);
  UOP_RETURN_VAL_UNLESS_NULL (*result, FALSE);

  UrlOptionParserContextPrivate *priv = context->priv;
  for (uop::MediaTypeSet &set : priv->media_type_sets)
    set.choose (nullptr);
  if (!priv->media_type_sets[uop::VIDEO_SET].configured () &&
      !priv->media_type_sets[uop::AUDIO_SET].configured ()) {
    g_set_error_literal (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                         "no media type(s) set");
    return FALSE;
  }

  uop::StoredKeys stored_keys;
  if (!uop::collect_raw_values (priv, options, &stored_keys, error))
    return FALSE;

  if (g_hash_table_size (priv->raw_values) == 0) {
    g_set_error_literal (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_NO_OPTIONS,
                         "no options to parse");
    return FALSE;
  }

  if (!uop::dispatch_options (context, stored_keys, result, error)) {
    for (uop::MediaTypeSet &set : priv->media_type_sets)
      set.choose (nullptr);
    return FALSE;
  }
  return TRUE;
}
