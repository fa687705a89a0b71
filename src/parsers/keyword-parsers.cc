// parse_fixed_dynamic, parse_h264profile, parse_videoframeskipmode,
// parse_videozstrength and parse_overlays: values accepted only when they
// are one of a fixed list of words, stored as the raw text. The words and
// the case rule of each are its row in parser-rules.h.
#include "parsers/common-steps.h"

namespace {

bool
is_listed_word (const gchar *raw_value, const uop::ParserRule &rule)
{
  for (const char *word : rule.words) {
    int difference = rule.case_rule == uop::CaseRule::EXACT ? g_strcmp0 (raw_value, word)
                                                            : g_ascii_strcasecmp (raw_value, word);
    if (difference == 0)
      return true;
  }
  return false;
}

// The words compared ignoring ASCII case are refused as an invalid option;
// those that must match exactly, as an invalid value.
gboolean
parse_keyword (UrlOptionParserContext *context,
               const gchar *option_name,
               const uop::ParserRule &rule,
               GError **error)
{
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, rule.parser_name, error);
  if (!raw_value)
    return FALSE;

  if (!is_listed_word (raw_value, rule)) {
    if (rule.case_rule == uop::CaseRule::EXACT)
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "invalid value %s for option %s", raw_value, option_name);
    else
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                   "%s is not a valid value for option %s", raw_value, option_name);
    return FALSE;
  }
  // The raw text is stored in the case it arrived in, not as the listed word.
  return uop::store_string (context, option_name, raw_value);
}

} // namespace

gboolean
parse_fixed_dynamic (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, uop::FIXED_DYNAMIC_RULE, error);
}
UOP_PREFIXED_NAME (parse_fixed_dynamic);

gboolean
parse_h264profile (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, uop::H264PROFILE_RULE, error);
}
UOP_PREFIXED_NAME (parse_h264profile);

gboolean
parse_videoframeskipmode (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, uop::VIDEOFRAMESKIPMODE_RULE, error);
}
UOP_PREFIXED_NAME (parse_videoframeskipmode);

gboolean
parse_videozstrength (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, uop::VIDEOZSTRENGTH_RULE, error);
}
UOP_PREFIXED_NAME (parse_videozstrength);

gboolean
parse_overlays (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, uop::OVERLAYS_RULE, error);
}
UOP_PREFIXED_NAME (parse_overlays);
