// parse_string, parse_bool, parse_int and parse_uint.
#include "parsers/common-steps.h"

gboolean
parse_string (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  // On NULL this returns FALSE without setting an error of its own; `error` has already been
  // passed to the lookup.
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, uop::STRING_RULE.parser_name, error);
  if (!raw_value)
    return FALSE;

  return uop::store_string (context, option_name, raw_value);
}
UOP_PREFIXED_NAME (parse_string);

gboolean
parse_bool (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  const uop::ParserRule &rule = uop::BOOL_RULE;
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, rule.parser_name, error);
  if (!raw_value)
    return FALSE;

  gboolean flag;
  // The order of the rule's words matters: the first means TRUE, the second FALSE. The comparison
  // is exact, so a different case or a stray space is an invalid value, and nothing is stored for
  // it.
  if (g_strcmp0 (raw_value, rule.words[0]) == 0) {
    flag = TRUE;
  } else if (g_strcmp0 (raw_value, rule.words[1]) == 0) {
    flag = FALSE;
  } else {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "non-boolean value for option %s: %s", option_name, raw_value);
    return FALSE;
  }
  return uop::store_value (context, option_name, G_TYPE_BOOLEAN,
                           [flag] (GValue *v) { g_value_set_boolean (v, flag); });
}
UOP_PREFIXED_NAME (parse_bool);

gboolean
parse_int (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  const uop::ParserRule &rule = uop::INT_RULE;
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, rule.parser_name, error);
  if (!raw_value)
    return FALSE;

  uop::SignedNumber number = uop::convert_signed (raw_value);
  // Checked before the range, so that text which is not wholly a number is reported as a
  // non-integer and not as out of range.
  if (!number.complete) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "non-integer value for option %s: %s", option_name, raw_value);
    return FALSE;
  }
  // The limits are inclusive and are compared before the value is narrowed. The cast to gint below
  // loses nothing as long as the rule's limits lie within gint.
  if (number.erange || number.value < rule.minimum || number.value > rule.maximum) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "value out of range for option %s: %s", option_name, raw_value);
    return FALSE;
  }
  return uop::store_value (context, option_name, G_TYPE_INT, [&number] (GValue *v) {
    g_value_set_int (v, static_cast<gint> (number.value));
  });
}
UOP_PREFIXED_NAME (parse_int);

gboolean
parse_uint (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  // The unsigned case has no steps here: UINT_RULE is passed to the shared range parser, whose
  // result and error go straight to the caller.
  return uop::parse_unsigned_in_range (context, option_name, uop::UINT_RULE, error);
}
UOP_PREFIXED_NAME (parse_uint);
