// parse_fixed_dynamic, parse_h264profile, parse_videoframeskipmode,
// parse_videozstrength and parse_overlays: their word lists, the case rule
// of each, and the code and message of a refused word.
#include "parser-cases.h"

namespace {

// The expected error code depends on the parser: parse_overlays refuses a word with VALUE, the
// other four parsers with OPTION. Accepted rows hold 0 in that column.
constexpr int OPTION = URL_OPTION_PARSER_ERROR_INVALID_OPTION;
constexpr int VALUE = URL_OPTION_PARSER_ERROR_INVALID_VALUE;

// Built by joining adjacent string literals, so raw must itself be a literal and not a variable.
// The refused word appears unquoted and unchanged: " fixed" keeps its leading space in the
// message, and an empty word leaves the message starting with a space.
#define NOT_VALID(raw) raw " is not a valid value for option opt"
#define INVALID(raw) "invalid value " raw " for option opt"

// Each row gives the test name, parser, input, expected value as type and text, error code and
// message; a refused word has nullptr for the value, an accepted one for the message. Where case
// is ignored the input's spelling is kept, so "Fixed" is stored as "Fixed" and not "fixed".
// parse_overlays alone is case-sensitive and refuses "All". Words must match whole: "fix" and
// "fixed " both fail. parse_videozstrength compares text, not numbers, so "010", "+10" and "10.0"
// are refused although each equals the accepted 10.
const ParserCase KEYWORD_CASES[] = {
  { "fixed_dynamic_fixed", parse_fixed_dynamic, "fixed", "gchararray:\"fixed\"", 0, nullptr },
  { "fixed_dynamic_Fixed_kept", parse_fixed_dynamic, "Fixed", "gchararray:\"Fixed\"", 0, nullptr },
  { "fixed_dynamic_DYNAMIC_kept", parse_fixed_dynamic, "DYNAMIC", "gchararray:\"DYNAMIC\"", 0, nullptr },
  { "fixed_dynamic_leading_space", parse_fixed_dynamic, " fixed", nullptr, OPTION, NOT_VALID (" fixed") },
  { "fixed_dynamic_trailing_space", parse_fixed_dynamic, "fixed ", nullptr, OPTION, NOT_VALID ("fixed ") },
  { "fixed_dynamic_prefix", parse_fixed_dynamic, "fix", nullptr, OPTION, NOT_VALID ("fix") },
  { "fixed_dynamic_both_words", parse_fixed_dynamic, "fixeddynamic", nullptr, OPTION,
    NOT_VALID ("fixeddynamic") },
  // U+0130, a capital I with a dot: only ASCII letters fold.
  { "fixed_dynamic_non_ascii_capital", parse_fixed_dynamic, "F\xc4\xb0XED", nullptr, OPTION,
    NOT_VALID ("F\xc4\xb0XED") },
  { "fixed_dynamic_empty", parse_fixed_dynamic, "", nullptr, OPTION, NOT_VALID ("") },

  { "h264profile_baseline", parse_h264profile, "baseline", "gchararray:\"baseline\"", 0, nullptr },
  { "h264profile_Main_kept", parse_h264profile, "Main", "gchararray:\"Main\"", 0, nullptr },
  { "h264profile_HIGH_kept", parse_h264profile, "HIGH", "gchararray:\"HIGH\"", 0, nullptr },
  { "h264profile_extended", parse_h264profile, "extended", nullptr, OPTION, NOT_VALID ("extended") },
  { "h264profile_high10", parse_h264profile, "high10", nullptr, OPTION, NOT_VALID ("high10") },
  { "h264profile_empty", parse_h264profile, "", nullptr, OPTION, NOT_VALID ("") },

  { "videoframeskipmode_drop", parse_videoframeskipmode, "drop", "gchararray:\"drop\"", 0, nullptr },
  { "videoframeskipmode_Empty_kept", parse_videoframeskipmode, "Empty", "gchararray:\"Empty\"", 0,
    nullptr },
  { "videoframeskipmode_skip", parse_videoframeskipmode, "skip", nullptr, OPTION, NOT_VALID ("skip") },
  { "videoframeskipmode_other_list_word", parse_videoframeskipmode, "fixed", nullptr, OPTION,
    NOT_VALID ("fixed") },
  { "videoframeskipmode_empty", parse_videoframeskipmode, "", nullptr, OPTION, NOT_VALID ("") },

  { "videozstrength_off", parse_videozstrength, "off", "gchararray:\"off\"", 0, nullptr },
  { "videozstrength_OFF_kept", parse_videozstrength, "OFF", "gchararray:\"OFF\"", 0, nullptr },
  { "videozstrength_10", parse_videozstrength, "10", "gchararray:\"10\"", 0, nullptr },
  { "videozstrength_25", parse_videozstrength, "25", "gchararray:\"25\"", 0, nullptr },
  { "videozstrength_100", parse_videozstrength, "100", "gchararray:\"100\"", 0, nullptr },
  { "videozstrength_between_levels", parse_videozstrength, "15", nullptr, OPTION, NOT_VALID ("15") },
  { "videozstrength_leading_zero", parse_videozstrength, "010", nullptr, OPTION, NOT_VALID ("010") },
  { "videozstrength_plus", parse_videozstrength, "+10", nullptr, OPTION, NOT_VALID ("+10") },
  { "videozstrength_decimal_point", parse_videozstrength, "10.0", nullptr, OPTION, NOT_VALID ("10.0") },
  { "videozstrength_110", parse_videozstrength, "110", nullptr, OPTION, NOT_VALID ("110") },
  { "videozstrength_empty", parse_videozstrength, "", nullptr, OPTION, NOT_VALID ("") },

  { "overlays_all", parse_overlays, "all", "gchararray:\"all\"", 0, nullptr },
  { "overlays_off", parse_overlays, "off", "gchararray:\"off\"", 0, nullptr },
  { "overlays_application", parse_overlays, "application", "gchararray:\"application\"", 0, nullptr },
  { "overlays_text", parse_overlays, "text", "gchararray:\"text\"", 0, nullptr },
  { "overlays_image", parse_overlays, "image", "gchararray:\"image\"", 0, nullptr },
  { "overlays_All", parse_overlays, "All", nullptr, VALUE, INVALID ("All") },
  { "overlays_OFF", parse_overlays, "OFF", nullptr, VALUE, INVALID ("OFF") },
  { "overlays_list", parse_overlays, "text,image", nullptr, VALUE, INVALID ("text,image") },
  { "overlays_empty", parse_overlays, "", nullptr, VALUE, INVALID ("") },
};

// Test names come from the rows, and starting each with its parser's word keeps them unique: "off"
// is tried for two parsers, as videozstrength_off and overlays_off. Some names differ only in
// case, such as overlays_all and overlays_All, so a test filter has to be typed with the exact
// case.
INSTANTIATE_TEST_SUITE_P (Keyword, ParserCasesTest, ::testing::ValuesIn (KEYWORD_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

} // namespace
