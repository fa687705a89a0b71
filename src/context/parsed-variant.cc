// The parsed values as a GVariant, the form in which language bindings
// read them: GFraction and GUnsignedPair are types of this library's own,
// which no binding knows how to convert.
#include "context/context-private.h"

#include "preconditions.h"

#include <algorithm>
#include <vector>

namespace uop {

namespace {

// The GVariant of one parsed value, or NULL for a type of the caller's own
// and for a string that is not UTF-8, which a GVariant cannot hold.
GVariant *
value_variant (const GValue *value)
{
  gint num, denom;
  guint a, b;

  if (G_VALUE_HOLDS_STRING (value)) {
    const gchar *text = g_value_get_string (value);
    if (!text)
      return g_variant_new_string ("");
    return g_utf8_validate (text, -1, nullptr) ? g_variant_new_string (text) : nullptr;
  }
  if (G_VALUE_HOLDS_UINT (value))
    return g_variant_new_uint32 (g_value_get_uint (value));
  if (G_VALUE_HOLDS_INT (value))
    return g_variant_new_int32 (g_value_get_int (value));
  if (G_VALUE_HOLDS_BOOLEAN (value))
    return g_variant_new_boolean (g_value_get_boolean (value));
  if (G_VALUE_HOLDS_FRACTION (value) && g_value_get_fraction (value, &num, &denom))
    return g_variant_new ("(ii)", num, denom);
  if (G_VALUE_HOLDS_UNSIGNED_PAIR (value) && g_value_get_unsigned_pair (value, &a, &b))
    return g_variant_new ("(uu)", a, b);
  return nullptr;
}

} // namespace

} // namespace uop

GVariant *
url_option_parser_get_parsed_variant (UrlOptionParserContext *context)
{
  UOP_RETURN_VAL_IF_NULL (context, nullptr);

  GHashTable *parsed = url_option_parser_get_parsed_values (context);
  std::vector<const gchar *> names;
  GHashTableIter iter;
  gpointer key;
  g_hash_table_iter_init (&iter, parsed);
  while (g_hash_table_iter_next (&iter, &key, nullptr))
    names.push_back (static_cast<const gchar *> (key));
  // In the order of the names, so that equal tables give equal variants.
  std::sort (names.begin (), names.end (), uop::name_less);

  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE_VARDICT);
  for (const gchar *name : names) {
    if (!g_utf8_validate (name, -1, nullptr))
      continue;
    auto *value = static_cast<const GValue *> (g_hash_table_lookup (parsed, name));
    if (GVariant *variant = uop::value_variant (value))
      g_variant_builder_add (&builder, "{sv}", name, variant);
  }
  return g_variant_ref_sink (g_variant_builder_end (&builder));
}

GVariant *
url_option_parser_parse_values (UrlOptionParserContext *context,
                                const gchar *options,
                                GError **error)
{
  UOP_RETURN_VAL_IF_NULL (context, nullptr);
  UOP_RETURN_VAL_IF_NULL (options, nullptr);

  GHashTable *result = nullptr;
  if (!url_option_parser_parse (context, options, &result, error))
    return nullptr;
  g_hash_table_unref (result);
  return url_option_parser_get_parsed_variant (context);
}
