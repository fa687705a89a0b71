// parse_fixed_dynamic, parse_h264profile, parse_videoframeskipmode,
// parse_videozstrength and parse_overlays: values accepted only when they
// are one of a fixed list of words, stored as the raw text.
#include "parsers/common-steps.h"

#include <span>

namespace {

// The mode and level words are compared ignoring ASCII case and refused as
// an invalid option; the overlay words must match exactly and are refused
// as an invalid value.
enum class WordMatch { ASCII_CASELESS, EXACT };

constexpr const char *FIXED_DYNAMIC_WORDS[] = { "fixed", "dynamic" };
constexpr const char *H264_PROFILE_WORDS[] = { "baseline", "main", "high" };
constexpr const char *FRAME_SKIP_MODE_WORDS[] = { "drop", "empty" };
// Compared as text: "010" or "+10" is not "10".
constexpr const char *STRENGTH_WORDS[] = { "off", "10", "20", "25", "30", "40",
                                           "50",  "60", "70", "80", "90", "100" };
constexpr const char *OVERLAY_WORDS[] = { "all", "off", "application", "text", "image" };

bool
is_listed_word (const gchar *raw_value, std::span<const char *const> words, WordMatch match)
{
  for (const char *word : words) {
    int difference = match == WordMatch::EXACT ? g_strcmp0 (raw_value, word)
                                               : g_ascii_strcasecmp (raw_value, word);
    if (difference == 0)
      return true;
  }
  return false;
}

gboolean
parse_keyword (UrlOptionParserContext *context,
               const gchar *option_name,
               const char *parser_name,
               std::span<const char *const> words,
               WordMatch match,
               GError **error)
{
  const gchar *raw_value = uop::lookup_raw_value (context, option_name, parser_name, error);
  if (!raw_value)
    return FALSE;

  if (!is_listed_word (raw_value, words, match)) {
    if (match == WordMatch::EXACT)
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
  return parse_keyword (context, option_name, "parse_fixed_dynamic", FIXED_DYNAMIC_WORDS,
                        WordMatch::ASCII_CASELESS, error);
}

gboolean
parse_h264profile (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, "parse_h264profile", H264_PROFILE_WORDS,
                        WordMatch::ASCII_CASELESS, error);
}

gboolean
parse_videoframeskipmode (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, "parse_videoframeskipmode", FRAME_SKIP_MODE_WORDS,
                        WordMatch::ASCII_CASELESS, error);
}

gboolean
parse_videozstrength (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, "parse_videozstrength", STRENGTH_WORDS,
                        WordMatch::ASCII_CASELESS, error);
}

gboolean
parse_overlays (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_keyword (context, option_name, "parse_overlays", OVERLAY_WORDS, WordMatch::EXACT,
                        error);
}
