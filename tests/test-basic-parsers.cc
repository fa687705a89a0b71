// parse_string, parse_bool, parse_int and parse_uint called directly on
// raw values, as the dispatch and callers' own code call them.
#include "parser-cases.h"


namespace {

// Checks the four basic parsers against a table of raw texts. A row pairs a parser and its input
// with either the stored type and value or an error code and message, and ParserCasesTest runs one
// test per row through expect_conversion. The rows probe range limits, empty text, signs, leading
// zeros, spaces and trailing characters. Refusals here share one code, so the message is what
// tells non-boolean, non-integer and out-of-range input apart.
constexpr int VALUE = URL_OPTION_PARSER_ERROR_INVALID_VALUE;

// A message repeats the raw text unchanged, spaces included. Text after the number is reported
// before the range: "-1x" and "99999999999999999999x" are both non-integer. parse_uint refuses a
// minus in first position, even in "-0", while " -0" gets past that test and stores 0; " -1" turns
// into a huge unsigned number and is out of range. Empty text stores 0 for both integer parsers,
// but a lone sign is refused.
const ParserCase BASIC_CASES[] = {
  { "string", parse_string, "h264", "gchararray:\"h264\"", 0, nullptr },
  { "string_empty", parse_string, "", "gchararray:\"\"", 0, nullptr },
  { "string_any_bytes", parse_string, "a b=%&\xc3\xa9", "gchararray:\"a b=%&\\303\\251\"", 0, nullptr },

  { "bool_1", parse_bool, "1", "gboolean:TRUE", 0, nullptr },
  { "bool_0", parse_bool, "0", "gboolean:FALSE", 0, nullptr },
  { "bool_true", parse_bool, "true", nullptr, VALUE, "non-boolean value for option opt: true" },
  { "bool_TRUE", parse_bool, "TRUE", nullptr, VALUE, "non-boolean value for option opt: TRUE" },
  { "bool_yes", parse_bool, "yes", nullptr, VALUE, "non-boolean value for option opt: yes" },
  { "bool_01", parse_bool, "01", nullptr, VALUE, "non-boolean value for option opt: 01" },
  { "bool_empty", parse_bool, "", nullptr, VALUE, "non-boolean value for option opt: " },
  { "bool_leading_space", parse_bool, " 1", nullptr, VALUE, "non-boolean value for option opt:  1" },

  { "int_min", parse_int, "-2147483648", "gint:-2147483648", 0, nullptr },
  { "int_max", parse_int, "2147483647", "gint:2147483647", 0, nullptr },
  { "int_above", parse_int, "2147483648", nullptr, VALUE, "value out of range for option opt: 2147483648" },
  { "int_below", parse_int, "-2147483649", nullptr, VALUE, "value out of range for option opt: -2147483649" },
  { "int_erange", parse_int, "99999999999999999999", nullptr, VALUE,
    "value out of range for option opt: 99999999999999999999" },
  { "int_erange_then_rest", parse_int, "99999999999999999999x", nullptr, VALUE,
    "non-integer value for option opt: 99999999999999999999x" },
  { "int_rest", parse_int, "12abc", nullptr, VALUE, "non-integer value for option opt: 12abc" },
  { "int_hex", parse_int, "0x1f", nullptr, VALUE, "non-integer value for option opt: 0x1f" },
  { "int_decimal_point", parse_int, "1.5", nullptr, VALUE, "non-integer value for option opt: 1.5" },
  { "int_trailing_space", parse_int, "12 ", nullptr, VALUE, "non-integer value for option opt: 12 " },
  { "int_leading_space", parse_int, " \t12", "gint:12", 0, nullptr },
  { "int_plus", parse_int, "+12", "gint:12", 0, nullptr },
  { "int_leading_zeros", parse_int, "007", "gint:7", 0, nullptr },
  { "int_empty", parse_int, "", "gint:0", 0, nullptr },
  { "int_space_only", parse_int, "  ", nullptr, VALUE, "non-integer value for option opt:   " },
  { "int_lone_sign", parse_int, "-", nullptr, VALUE, "non-integer value for option opt: -" },

  { "uint_max", parse_uint, "4294967295", "guint:4294967295", 0, nullptr },
  { "uint_above", parse_uint, "4294967296", nullptr, VALUE, "value out of range for option opt: 4294967296" },
  { "uint_erange", parse_uint, "99999999999999999999", nullptr, VALUE,
    "value out of range for option opt: 99999999999999999999" },
  { "uint_minus_1", parse_uint, "-1", nullptr, VALUE, "value out of range for option opt: -1" },
  { "uint_minus_0", parse_uint, "-0", nullptr, VALUE, "value out of range for option opt: -0" },
  { "uint_space_minus_1", parse_uint, " -1", nullptr, VALUE, "value out of range for option opt:  -1" },
  { "uint_space_minus_0", parse_uint, " -0", "guint:0", 0, nullptr },
  // strtoul negates this one into 1.
  { "uint_space_minus_wraps", parse_uint, " -18446744073709551615", nullptr, VALUE,
    "value out of range for option opt:  -18446744073709551615" },
  { "uint_plus", parse_uint, "+7", "guint:7", 0, nullptr },
  { "uint_rest", parse_uint, "7 ", nullptr, VALUE, "non-integer value for option opt: 7 " },
  { "uint_rest_before_sign", parse_uint, "-1x", nullptr, VALUE, "non-integer value for option opt: -1x" },
  { "uint_empty", parse_uint, "", "guint:0", 0, nullptr },
  { "uint_lone_sign", parse_uint, "+", nullptr, VALUE, "non-integer value for option opt: +" },
};

// The lambda names a test after its row, as in Basic/ParserCasesTest.ConvertsOrRefuses/int_above.
// GoogleTest needs these names to be unique within the table and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Basic, ParserCasesTest, ::testing::ValuesIn (BASIC_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

} // namespace
