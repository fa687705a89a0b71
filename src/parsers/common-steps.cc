/*
 * Takes an option from raw text to stored GValue in steps that the parsers chain: look the text
 * up, convert or split it, test it, store it. The first step to fail sets `error` and ends the
 * chain, and the store comes last, so a refused value leaves the parsed values table untouched.
 * The functions keep no state of their own. The raw text they pass around stays owned by the
 * context's table and is not freed here.
 */
#include "parsers/common-steps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace uop {

const gchar *
lookup_raw_value (UrlOptionParserContext *context,
                  const gchar *option_name,
                  const char *parser_name,
                  GError **error)
{
  if (!context) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                 "no context provided to %s for option %s", parser_name,
                 option_name ? option_name : "(null)");
    return nullptr;
  }
  if (!option_name) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                 "no option name provided to %s", parser_name);
    return nullptr;
  }
  auto *raw_value = static_cast<const gchar *> (
      g_hash_table_lookup (url_option_parser_get_raw_values (context), option_name));
  // A key stored with a NULL value ends here too, as the lookup returns NULL for both. Empty text
  // is not NULL and passes.
  if (!raw_value)
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                 "no value found for option %s", option_name);
  return raw_value;
}

const gchar *
lookup_nonempty_raw_value (UrlOptionParserContext *context,
                           const gchar *option_name,
                           const char *parser_name,
                           GError **error)
{
  const gchar *raw_value = lookup_raw_value (context, option_name, parser_name, error);
  if (raw_value && *raw_value == '\0') {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "empty option value for option %s", option_name);
    return nullptr;
  }
  return raw_value;
}

bool
require_value_type (GType type, const char *type_name, const gchar *option_name, GError **error)
{
  // Must be asked before store_value(), which hands the type straight to g_value_init().
  if (type != G_TYPE_INVALID)
    return true;
  g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
               "value type %s is not available for option %s", type_name, option_name);
  return false;
}

gboolean
store_string (UrlOptionParserContext *context, const gchar *option_name, const gchar *text)
{
  // The lambda holds only the pointer, which is enough because store_value() runs it before
  // returning and g_value_set_string() copies the text.
  return store_value (context, option_name, G_TYPE_STRING,
                      [text] (GValue *value) { g_value_set_string (value, text); });
}

bool
convert_whole_unsigned (const gchar *option_name, const gchar *raw_value, UnsignedNumber *number,
                        GError **error)
{
  *number = convert_unsigned (raw_value);
  // "12a" stops at the "a" and fails, but "" counts as complete with value 0, since strtoul()
  // stops at once on the NUL.
  if (!number->complete) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "non-integer value for option %s: %s", option_name, raw_value);
    return false;
  }
  return true;
}

gboolean
store_uint (UrlOptionParserContext *context, const gchar *option_name, gulong number)
{
  // The cast to guint drops high bits unchecked, so callers test the range first.
  return store_value (context, option_name, G_TYPE_UINT,
                      [number] (GValue *value) { g_value_set_uint (value, guint (number)); });
}

gboolean
parse_unsigned_in_range (UrlOptionParserContext *context, const gchar *option_name,
                         const ParserRule &rule, GError **error)
{
  const gchar *raw_value = lookup_raw_value (context, option_name, rule.parser_name, error);
  if (!raw_value)
    return FALSE;

  UnsignedNumber number;
  if (!convert_whole_unsigned (option_name, raw_value, &number, error))
    return FALSE;
  // The bounds must not be negative, as the casts would wrap them to huge numbers. `erange` is
  // needed where gulong has 32 bits: an overflow then gives G_MAXUINT, which a maximum of
  // G_MAXUINT would let through.
  if (raw_value[0] == '-' || number.erange || number.value < gulong (rule.minimum) ||
      number.value > gulong (rule.maximum)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "value out of range for option %s: %s", option_name, raw_value);
    return FALSE;
  }
  return store_uint (context, option_name, number.value);
}

PairSplit
split_pair (const gchar *raw_value, char separator, const char *first_word,
            const char *second_word, const gchar *option_name, Piece *first, Piece *second,
            GError **error)
{
  // "1x2x3" split at 'x' gives "1" and "2x3"; the caller judges the rest. Both pieces point into
  // `raw_value`, and without a separator they stay unset.
  const gchar *at = strchr (raw_value, separator);
  if (!at)
    return PairSplit::NO_SEPARATOR;
  *first = { raw_value, at };
  *second = { at + 1, at + 1 + strlen (at + 1) };
  // For a lone separator both pieces are empty, and the error names `first_word`.
  for (const auto &[piece, word] : { std::pair (*first, first_word), std::pair (*second, second_word) })
    if (piece.length () == 0) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "empty option %s value for option %s", word, option_name);
      return PairSplit::FAILED;
    }
  return PairSplit::PIECES;
}

} // namespace uop
