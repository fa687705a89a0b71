// parse_fraction and parse_framerate: "NUM" or "NUM/DENOM" into a GFraction.
#include "parsers/common-steps.h"

#include <cstring>

namespace {

// Converts the numerator or the denominator piece, named `word` in the
// messages. The conversion of the numerator piece cannot pass the "/", so
// it consumed the piece exactly when it stopped there.
bool
convert_fraction_part (uop::Piece piece, const char *word, const uop::ParserRule &rule,
                       const gchar *option_name, glong *number, GError **error)
{
  uop::SignedNumber converted = uop::convert_signed (piece.start, piece.end);
  if (!converted.complete) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "non-integer value for %s in option %s: %.*s", word, option_name,
                 piece.length (), piece.start);
    return false;
  }
  if (converted.erange || converted.value < rule.minimum || converted.value > rule.maximum) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "value out of range for %s in option %s: %.*s", word, option_name,
                 piece.length (), piece.start);
    return false;
  }
  *number = converted.value;
  return true;
}

// The value is split at its first "/": the numerator piece runs up to it,
// the denominator piece is everything after it.
gboolean
parse_fraction_value (UrlOptionParserContext *context,
                      const gchar *option_name,
                      const uop::ParserRule &rule,
                      GError **error)
{
  const gchar *raw_value =
      uop::lookup_nonempty_raw_value (context, option_name, rule.parser_name, error);
  if (!raw_value)
    return FALSE;

  const gchar *slash = strchr (raw_value, '/');
  const gchar *end = raw_value + strlen (raw_value);
  glong numerator = 0, denominator = 1;
  if (!convert_fraction_part ({ raw_value, slash ? slash : end }, "numerator", rule, option_name,
                              &numerator, error))
    return FALSE;
  if (slash && !convert_fraction_part ({ slash + 1, end }, "denominator", rule, option_name,
                                       &denominator, error))
    return FALSE;
  // An out-of-range denominator is never 0, so this test may come last.
  if (denominator == 0) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "denominator 0 for option %s", option_name);
    return FALSE;
  }

  if (rule.non_negative && (numerator < 0) != (denominator < 0)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "negative value for option %s", option_name);
    return FALSE;
  }

  const auto num = static_cast<gint> (numerator);
  const auto denom = static_cast<gint> (denominator);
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
  return parse_fraction_value (context, option_name, uop::FRACTION_RULE, error);
}
UOP_PREFIXED_NAME (parse_fraction);

gboolean
parse_framerate (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_fraction_value (context, option_name, uop::FRAMERATE_RULE, error);
}
UOP_PREFIXED_NAME (parse_framerate);
