// parse_compression, parse_rotation and parse_videozmaxgoplength: the
// decimal conversion, the order of their tests and their messages.
#include "parser-cases.h"


namespace {

// Checks three parsers that accept few numbers: parse_compression takes 0 to 100, parse_rotation
// takes 0, 90, 180 or 270, and parse_videozmaxgoplength takes 1 to 1200. The rows of BOUNDED_CASES
// run through ParserCasesTest and sit on and just beyond these limits. Others hold numbers that
// narrowing or unsigned negation would turn into accepted ones, so the range has to be tested on
// the full number. For example, 4294967386 is 2^32 + 90 and must not pass as a rotation of 90.
constexpr int VALUE = URL_OPTION_PARSER_ERROR_INVALID_VALUE;

// The compiler joins adjacent string literals, so the argument must itself be a literal. This
// message wins when text follows the number: "-5x" gets it although -5 is also out of range.
#define NON_INTEGER(raw) "non-integer value for option opt: " raw
// Used for parse_compression and parse_videozmaxgoplength. Empty text reads as 0, which the first
// stores and the second refuses as below 1, leaving nothing after the colon. parse_compression
// refuses "-0" for its leading minus but stores 0 for " -0".
#define OUT_OF_RANGE(raw) "value out of range for option opt: " raw
// Used for parse_rotation alone, whose accepted values are a list and not a range, so unlisted,
// negative and overflowing numbers share it. "-0" passes because it equals 0.
// -18446744073709551526 is refused although negating it in 64 unsigned bits gives 90.
#define INVALID(raw) "invalid value for option opt: " raw

// 2^32 + n: a number that a conversion to guint before the range test
// would wrap into the accepted range.
const ParserCase BOUNDED_CASES[] = {
  { "compression_0", parse_compression, "0", "guint:0", 0, nullptr },
  { "compression_100", parse_compression, "100", "guint:100", 0, nullptr },
  { "compression_101", parse_compression, "101", nullptr, VALUE, OUT_OF_RANGE ("101") },
  { "compression_leading_zeros", parse_compression, "0100", "guint:100", 0, nullptr },
  { "compression_plus", parse_compression, "+7", "guint:7", 0, nullptr },
  { "compression_empty", parse_compression, "", "guint:0", 0, nullptr },
  { "compression_minus_0", parse_compression, "-0", nullptr, VALUE, OUT_OF_RANGE ("-0") },
  { "compression_minus_5", parse_compression, "-5", nullptr, VALUE, OUT_OF_RANGE ("-5") },
  { "compression_space_minus_0", parse_compression, " -0", "guint:0", 0, nullptr },
  { "compression_space_minus_5", parse_compression, " -5", nullptr, VALUE, OUT_OF_RANGE (" -5") },
  // Negated in the unsigned long range, these would come out as 100, 90 and 10.
  { "compression_space_minus_wraps", parse_compression, " -18446744073709551516", nullptr, VALUE,
    OUT_OF_RANGE (" -18446744073709551516") },
  { "compression_wraps_to_0", parse_compression, "4294967296", nullptr, VALUE,
    OUT_OF_RANGE ("4294967296") },
  { "compression_erange", parse_compression, "99999999999999999999", nullptr, VALUE,
    OUT_OF_RANGE ("99999999999999999999") },
  { "compression_percent", parse_compression, "50%", nullptr, VALUE, NON_INTEGER ("50%") },
  { "compression_decimal_point", parse_compression, "7.5", nullptr, VALUE, NON_INTEGER ("7.5") },
  { "compression_rest_before_minus", parse_compression, "-5x", nullptr, VALUE, NON_INTEGER ("-5x") },
  { "compression_rest_before_erange", parse_compression, "99999999999999999999x", nullptr, VALUE,
    NON_INTEGER ("99999999999999999999x") },

  { "rotation_0", parse_rotation, "0", "guint:0", 0, nullptr },
  { "rotation_90", parse_rotation, "90", "guint:90", 0, nullptr },
  { "rotation_180", parse_rotation, "180", "guint:180", 0, nullptr },
  { "rotation_270", parse_rotation, "270", "guint:270", 0, nullptr },
  { "rotation_plus_90", parse_rotation, "+90", "guint:90", 0, nullptr },
  { "rotation_minus_0", parse_rotation, "-0", "guint:0", 0, nullptr },
  { "rotation_empty", parse_rotation, "", "guint:0", 0, nullptr },
  { "rotation_45", parse_rotation, "45", nullptr, VALUE, INVALID ("45") },
  { "rotation_360", parse_rotation, "360", nullptr, VALUE, INVALID ("360") },
  { "rotation_minus_90", parse_rotation, "-90", nullptr, VALUE, INVALID ("-90") },
  { "rotation_wraps_to_90", parse_rotation, "4294967386", nullptr, VALUE, INVALID ("4294967386") },
  { "rotation_minus_wraps", parse_rotation, "-18446744073709551526", nullptr, VALUE,
    INVALID ("-18446744073709551526") },
  { "rotation_erange", parse_rotation, "99999999999999999999", nullptr, VALUE,
    INVALID ("99999999999999999999") },
  { "rotation_unit", parse_rotation, "90deg", nullptr, VALUE, NON_INTEGER ("90deg") },
  { "rotation_trailing_space", parse_rotation, "90 ", nullptr, VALUE, NON_INTEGER ("90 ") },

  { "gop_1", parse_videozmaxgoplength, "1", "guint:1", 0, nullptr },
  { "gop_1200", parse_videozmaxgoplength, "1200", "guint:1200", 0, nullptr },
  { "gop_0", parse_videozmaxgoplength, "0", nullptr, VALUE, OUT_OF_RANGE ("0") },
  { "gop_1201", parse_videozmaxgoplength, "1201", nullptr, VALUE, OUT_OF_RANGE ("1201") },
  { "gop_empty", parse_videozmaxgoplength, "", nullptr, VALUE, OUT_OF_RANGE ("") },
  { "gop_minus_1", parse_videozmaxgoplength, "-1", nullptr, VALUE, OUT_OF_RANGE ("-1") },
  { "gop_space_minus_0", parse_videozmaxgoplength, " -0", nullptr, VALUE, OUT_OF_RANGE (" -0") },
  { "gop_space_minus_1", parse_videozmaxgoplength, " -1", nullptr, VALUE, OUT_OF_RANGE (" -1") },
  { "gop_space_minus_wraps", parse_videozmaxgoplength, " -18446744073709551606", nullptr, VALUE,
    OUT_OF_RANGE (" -18446744073709551606") },
  { "gop_wraps_to_1", parse_videozmaxgoplength, "4294967297", nullptr, VALUE,
    OUT_OF_RANGE ("4294967297") },
  { "gop_erange", parse_videozmaxgoplength, "99999999999999999999", nullptr, VALUE,
    OUT_OF_RANGE ("99999999999999999999") },
  { "gop_rest", parse_videozmaxgoplength, "12x", nullptr, VALUE, NON_INTEGER ("12x") },
  { "gop_rest_before_minus", parse_videozmaxgoplength, "-1x", nullptr, VALUE, NON_INTEGER ("-1x") },
};

// Row names must be unique within the table; their prefixes keep compression_0, rotation_0 and
// gop_0 apart.
INSTANTIATE_TEST_SUITE_P (Bounded, ParserCasesTest, ::testing::ValuesIn (BOUNDED_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

} // namespace
