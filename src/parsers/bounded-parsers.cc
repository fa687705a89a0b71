// parse_compression, parse_rotation and parse_videozmaxgoplength: decimal
// numbers accepted only inside a fixed range or set, stored as guint.
#include "common-steps.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr gulong ROTATIONS[] = { 0, 90, 180, 270 };

// Converts the whole raw value; any character left after the number fails
// with the non-integer message.
bool
convert_whole_number (const gchar *option_name,
                      const gchar *raw_value,
                      uop::UnsignedNumber *number,
                      GError **error)
{
  *number = uop::convert_unsigned (raw_value);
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
  return uop::store_value (context, option_name, G_TYPE_UINT, [number] (GValue *v) {
    g_value_set_uint (v, static_cast<guint> (number));
  });
}

// A number from `min` to `max`. Only the first byte is tested for a minus
// sign; after leading white space the negated number is above `max` (or
// zero) and the range test refuses it with the same message.
gboolean
parse_in_range (UrlOptionParserContext *context,
                const gchar *option_name,
                const char *parser_name,
                gulong min,
                gulong max,
                GError **error)
{
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, parser_name, error);
  if (!raw_value)
    return FALSE;

  uop::UnsignedNumber number;
  if (!convert_whole_number (option_name, raw_value, &number, error))
    return FALSE;
  if (raw_value[0] == '-' || number.erange || number.value < min || number.value > max) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "value out of range for option %s: %s", option_name, raw_value);
    return FALSE;
  }
  return store_uint (context, option_name, number.value);
}

} // namespace

gboolean
parse_compression (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_in_range (context, option_name, "parse_compression", 0, 100, error);
}

gboolean
parse_videozmaxgoplength (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_in_range (context, option_name, "parse_videozmaxgoplength", 1, 1200, error);
}

gboolean
parse_rotation (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, "parse_rotation", error);
  if (!raw_value)
    return FALSE;

  uop::UnsignedNumber number;
  if (!convert_whole_number (option_name, raw_value, &number, error))
    return FALSE;
  // No minus test here: "-0" is a rotation of 0, and any other negated
  // number is far outside the set.
  if (number.erange || std::find (std::begin (ROTATIONS), std::end (ROTATIONS), number.value) ==
                           std::end (ROTATIONS)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "invalid value for option %s: %s", option_name, raw_value);
    return FALSE;
  }
  return store_uint (context, option_name, number.value);
}
