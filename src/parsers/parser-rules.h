// What each of the library's parsers accepts, as data: one row per
// exported parser, read by the parser itself for its bounds, numbers,
// words and case rule, and by url_option_parser_list_options() to tell
// callers what an option accepts. A parser takes nothing of what it
// accepts from anywhere else, so the list cannot say what it does not do.
#pragma once

#include "url-option-parser.h"

#include <span>

namespace uop {

// The kind of value a parser reads, which says which fields of its row
// apply.
enum class ValueRule {
  TEXT,         // any text
  BOOLEAN,      // words[0] for TRUE, words[1] for FALSE, exact case
  NUMBER_RANGE, // a decimal number from minimum to maximum
  NUMBER_SET,   // a decimal number equal to one of `numbers`
  KEYWORDS,     // one of `words`, compared as text under `case_rule`
  FRACTION,     // NUM or NUM/DENOM, each part from minimum to maximum
  PAIR,         // two numbers around `separator`, each minimum to maximum
  RESOLUTION,   // WIDTH<separator>HEIGHT or a named format, not a bare number
};

enum class CaseRule { EXACT, ASCII_CASELESS };

struct ParserRule {
  const char *parser_name; // the exported name, as the messages give it
  UrlOptionParserFunc parser;
  const char *type_name; // the GType name of the stored value
  ValueRule kind;
  gint64 minimum = 0;
  gint64 maximum = 0;
  std::span<const gulong> numbers = {};
  std::span<const char *const> words = {};
  CaseRule case_rule = CaseRule::EXACT;
  bool non_negative = false; // FRACTION: a negative fraction is refused
  char separator = '\0';
  // FRACTION, PAIR and RESOLUTION: the form of the value, for people; the
  // list adds the bounds and the sign rule of the row to it.
  const char *form = nullptr;
};

inline constexpr const char *BOOLEAN_WORDS[] = { "1", "0" };
inline constexpr gulong ROTATIONS[] = { 0, 90, 180, 270 };
inline constexpr const char *FIXED_DYNAMIC_WORDS[] = { "fixed", "dynamic" };
inline constexpr const char *H264_PROFILE_WORDS[] = { "baseline", "main", "high" };
inline constexpr const char *FRAME_SKIP_MODE_WORDS[] = { "drop", "empty" };
// Compared as text: "010" or "+10" is not "10".
inline constexpr const char *STRENGTH_WORDS[] = { "off", "10", "20", "25", "30", "40",
                                                  "50",  "60", "70", "80", "90", "100" };
inline constexpr const char *OVERLAY_WORDS[] = { "all", "off", "application", "text", "image" };

// -G_MAXINT, not G_MININT, for fractions: g_value_set_fraction() refuses
// G_MININT.
inline constexpr ParserRule STRING_RULE = {
  .parser_name = "parse_string", .parser = parse_string, .type_name = "gchararray",
  .kind = ValueRule::TEXT,
};
inline constexpr ParserRule BOOL_RULE = {
  .parser_name = "parse_bool", .parser = parse_bool, .type_name = "gboolean",
  .kind = ValueRule::BOOLEAN, .words = BOOLEAN_WORDS,
};
inline constexpr ParserRule INT_RULE = {
  .parser_name = "parse_int", .parser = parse_int, .type_name = "gint",
  .kind = ValueRule::NUMBER_RANGE, .minimum = G_MININT, .maximum = G_MAXINT,
};
inline constexpr ParserRule UINT_RULE = {
  .parser_name = "parse_uint", .parser = parse_uint, .type_name = "guint",
  .kind = ValueRule::NUMBER_RANGE, .minimum = 0, .maximum = G_MAXUINT,
};
inline constexpr ParserRule COMPRESSION_RULE = {
  .parser_name = "parse_compression", .parser = parse_compression, .type_name = "guint",
  .kind = ValueRule::NUMBER_RANGE, .minimum = 0, .maximum = 100,
};
inline constexpr ParserRule ROTATION_RULE = {
  .parser_name = "parse_rotation", .parser = parse_rotation, .type_name = "guint",
  .kind = ValueRule::NUMBER_SET, .numbers = ROTATIONS,
};
inline constexpr ParserRule VIDEOZMAXGOPLENGTH_RULE = {
  .parser_name = "parse_videozmaxgoplength", .parser = parse_videozmaxgoplength,
  .type_name = "guint", .kind = ValueRule::NUMBER_RANGE, .minimum = 1, .maximum = 1200,
};
inline constexpr ParserRule FIXED_DYNAMIC_RULE = {
  .parser_name = "parse_fixed_dynamic", .parser = parse_fixed_dynamic, .type_name = "gchararray",
  .kind = ValueRule::KEYWORDS, .words = FIXED_DYNAMIC_WORDS, .case_rule = CaseRule::ASCII_CASELESS,
};
inline constexpr ParserRule H264PROFILE_RULE = {
  .parser_name = "parse_h264profile", .parser = parse_h264profile, .type_name = "gchararray",
  .kind = ValueRule::KEYWORDS, .words = H264_PROFILE_WORDS, .case_rule = CaseRule::ASCII_CASELESS,
};
inline constexpr ParserRule VIDEOFRAMESKIPMODE_RULE = {
  .parser_name = "parse_videoframeskipmode", .parser = parse_videoframeskipmode,
  .type_name = "gchararray", .kind = ValueRule::KEYWORDS, .words = FRAME_SKIP_MODE_WORDS,
  .case_rule = CaseRule::ASCII_CASELESS,
};
inline constexpr ParserRule VIDEOZSTRENGTH_RULE = {
  .parser_name = "parse_videozstrength", .parser = parse_videozstrength,
  .type_name = "gchararray", .kind = ValueRule::KEYWORDS, .words = STRENGTH_WORDS,
  .case_rule = CaseRule::ASCII_CASELESS,
};
inline constexpr ParserRule OVERLAYS_RULE = {
  .parser_name = "parse_overlays", .parser = parse_overlays, .type_name = "gchararray",
  .kind = ValueRule::KEYWORDS, .words = OVERLAY_WORDS, .case_rule = CaseRule::EXACT,
};
inline constexpr ParserRule FRACTION_RULE = {
  .parser_name = "parse_fraction", .parser = parse_fraction, .type_name = "GFraction",
  .kind = ValueRule::FRACTION, .minimum = -G_MAXINT, .maximum = G_MAXINT,
  .form = "`NUM` or `NUM/DENOM`",
};
inline constexpr ParserRule FRAMERATE_RULE = {
  .parser_name = "parse_framerate", .parser = parse_framerate, .type_name = "GFraction",
  .kind = ValueRule::FRACTION, .minimum = -G_MAXINT, .maximum = G_MAXINT, .non_negative = true,
  .form = "`25`, `30000/1001`",
};
inline constexpr ParserRule CROPPOS_RULE = {
  .parser_name = "parse_croppos", .parser = parse_croppos, .type_name = "GUnsignedPair",
  .kind = ValueRule::PAIR, .minimum = 0, .maximum = G_MAXUINT, .separator = ',',
  .form = "`x,y`",
};
inline constexpr ParserRule CROPSIZE_RULE = {
  .parser_name = "parse_cropsize", .parser = parse_cropsize, .type_name = "GUnsignedPair",
  .kind = ValueRule::PAIR, .minimum = 0, .maximum = G_MAXUINT, .separator = 'x',
  .form = "`WxH`",
};
inline constexpr ParserRule RESOLUTION_RULE = {
  .parser_name = "parse_resolution", .parser = parse_resolution, .type_name = "gchararray",
  .kind = ValueRule::RESOLUTION, .separator = 'x',
  .form = "`WxH` (`1920x1080`) or a named format (`D1`, `4CIF`); not a bare number",
};

// Every row, in the order of the header's declarations.
inline constexpr const ParserRule *PARSER_RULES[] = {
  &STRING_RULE,        &BOOL_RULE,           &INT_RULE,
  &UINT_RULE,          &COMPRESSION_RULE,    &ROTATION_RULE,
  &VIDEOZMAXGOPLENGTH_RULE, &FIXED_DYNAMIC_RULE, &H264PROFILE_RULE,
  &VIDEOFRAMESKIPMODE_RULE, &VIDEOZSTRENGTH_RULE, &OVERLAYS_RULE,
  &FRACTION_RULE,      &FRAMERATE_RULE,      &CROPPOS_RULE,
  &CROPSIZE_RULE,      &RESOLUTION_RULE,
};

// The row of `parser`, or NULL for a parser of the caller's own.
const ParserRule *find_parser_rule (UrlOptionParserFunc parser);

} // namespace uop
