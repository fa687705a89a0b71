// parse_fraction and parse_framerate: "NUM" or "NUM/DENOM" into a GFraction.
#include "common-steps.h"

#include <cstring>

namespace {

// -G_MAXINT, not G_MININT: g_value_set_fraction() refuses G_MININT.
bool
fits_fraction_part (glong number)
{
  return number >= -G_MAXINT && number <= G_MAXINT;
}

// The value is split at its first "/": the numerator piece runs up to it,
// the denominator piece is everything after it. The numerator piece is
// converted in place: the conversion cannot pass the "/", so it consumed
// the piece exactly when it stopped there.
gboolean
parse_fraction_value (UrlOptionParserContext *context,
                      const gchar *option_name,
                      const char *parser_name,
                      bool refuse_negative,
                      GError **error)
{
  const gchar *raw_value = uop::lookup_nonempty_raw_value (context, option_name, parser_name, error);
  if (!raw_value)
    return FALSE;

  const gchar *slash = strchr (raw_value, '/');
  const gchar *numerator_end = slash ? slash : raw_value + strlen (raw_value);
  const int numerator_length = static_cast<int> (numerator_end - raw_value);

  uop::SignedNumber numerator = uop::convert_signed (raw_value, numerator_end);
  if (!numerator.complete) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "non-integer value for numerator in option %s: %.*s", option_name,
                 numerator_length, raw_value);
    return FALSE;
  }
  if (numerator.erange || !fits_fraction_part (numerator.value)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "value out of range for numerator in option %s: %.*s", option_name,
                 numerator_length, raw_value);
    return FALSE;
  }

  glong denominator_value = 1;
  if (slash) {
    const gchar *denominator_piece = slash + 1;
    uop::SignedNumber denominator = uop::convert_signed (denominator_piece);
    if (!denominator.complete) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "non-integer value for denominator in option %s: %s", option_name,
                   denominator_piece);
      return FALSE;
    }
    if (denominator.value == 0) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "denominator 0 for option %s", option_name);
      return FALSE;
    }
    if (denominator.erange || !fits_fraction_part (denominator.value)) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "value out of range for denominator in option %s: %s", option_name,
                   denominator_piece);
      return FALSE;
    }
    denominator_value = denominator.value;
  }

  if (refuse_negative && (numerator.value < 0) != (denominator_value < 0)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "negative value for option %s", option_name);
    return FALSE;
  }

  const auto num = static_cast<gint> (numerator.value);
  const auto denom = static_cast<gint> (denominator_value);
  GType type = g_fraction_get_type ();
  if (!uop::require_value_type (type, "GFraction", option_name, error))
    return FALSE;
  return uop::store_value (context, option_name, type,
                           [num, denom] (GValue *v) { g_value_set_fraction (v, num, denom); });
}

} // namespace

gboolean
parse_fraction (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_fraction_value (context, option_name, "parse_fraction", false, error);
}

gboolean
parse_framerate (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_fraction_value (context, option_name, "parse_framerate", true, error);
}
