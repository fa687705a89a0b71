// parse_compression, parse_rotation and parse_videozmaxgoplength: decimal
// numbers accepted only inside a fixed range or set, stored as guint.
#include "parsers/common-steps.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr gulong ROTATIONS[] = { 0, 90, 180, 270 };

} // namespace

gboolean
parse_compression (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return uop::parse_unsigned_in_range (context, option_name, "parse_compression", 0, 100, error);
}

gboolean
parse_videozmaxgoplength (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return uop::parse_unsigned_in_range (context, option_name, "parse_videozmaxgoplength", 1, 1200,
                                       error);
}

gboolean
parse_rotation (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, "parse_rotation", error);
  if (!raw_value)
    return FALSE;

  uop::UnsignedNumber number;
  if (!uop::convert_whole_unsigned (option_name, raw_value, &number, error))
    return FALSE;
  // No minus test here: "-0" is a rotation of 0, and any other negated
  // number is far outside the set.
  if (number.erange || std::find (std::begin (ROTATIONS), std::end (ROTATIONS), number.value) ==
                           std::end (ROTATIONS)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "invalid value for option %s: %s", option_name, raw_value);
    return FALSE;
  }
  return uop::store_uint (context, option_name, number.value);
}
