// parse_compression, parse_rotation and parse_videozmaxgoplength: decimal
// numbers accepted only inside a fixed range or set, stored as guint.
#include "parsers/common-steps.h"

#include <algorithm>

gboolean
parse_compression (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return uop::parse_unsigned_in_range (context, option_name, uop::COMPRESSION_RULE, error);
}
UOP_PREFIXED_NAME (parse_compression);

gboolean
parse_videozmaxgoplength (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return uop::parse_unsigned_in_range (context, option_name, uop::VIDEOZMAXGOPLENGTH_RULE, error);
}
UOP_PREFIXED_NAME (parse_videozmaxgoplength);

gboolean
parse_rotation (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  const uop::ParserRule &rule = uop::ROTATION_RULE;
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, rule.parser_name, error);
  if (!raw_value)
    return FALSE;

  uop::UnsignedNumber number;
  if (!uop::convert_whole_unsigned (option_name, raw_value, &number, error))
    return FALSE;
  // No minus test here: "-0" is a rotation of 0, and any other negated
  // number is far outside the set.
  if (number.erange || std::find (rule.numbers.begin (), rule.numbers.end (), number.value) ==
                           rule.numbers.end ()) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "invalid value for option %s: %s", option_name, raw_value);
    return FALSE;
  }
  return uop::store_uint (context, option_name, number.value);
}
UOP_PREFIXED_NAME (parse_rotation);
