// parse_croppos, parse_cropsize and parse_resolution called directly on raw
// values.
#include "test-support.h"


namespace {

// Pins down, row by row, how the parsers for two numbers joined by a comma or an x convert a raw
// value and with which message they refuse one. The rows of PAIR_CASES become separate gtest cases
// that share a single body, which hands the row's parser, raw value and expected outcome to
// expect_outcome. The croppos and cropsize rows expect a numeric pair, while the resolution rows
// expect the raw text back unchanged. Rows share no state, so they can be added or reordered
// freely as long as their names stay unique.
struct PairCase {
  // Becomes the last part of the gtest name, so it must be unique, not empty and made of letters,
  // digits and underscores; gtest aborts at registration on a duplicate, a space or a hyphen.
  const char *name;
  // Kept per row because the same text can have different outcomes: "1920X1080" is refused by
  // parse_cropsize, which needs a lower case x, but stored by parse_resolution.
  UrlOptionParserFunc parser;
  // Reaches the parser without the decoding that a whole request gets, where a plus turns into a
  // space. The plus in "+10,20" is therefore a real sign, and the spaces in " -0,5" or "10 ,20"
  // are written as such.
  const char *raw_value;
  // Either stores() with the type and value expected, such as GUnsignedPair:10,20, or fails() with
  // the message. The messages quote the refused piece as it was, spaces included: "10 ,20" reports
  // "10 " with its trailing space.
  Outcome outcome;
};

// Uses WithParamInterface and not TestWithParam because GLibLogTest is already a gtest fixture,
// and TestWithParam would bring in ::testing::Test a second time.
class PairParsersTest : public GLibLogTest, public ::testing::WithParamInterface<PairCase> {};

// Successes and refusals share this body, so covering a new input takes only a new row.
TEST_P (PairParsersTest, ConvertOrRefuse)
{
  // The row's name is not passed on; a failing row is recognised by the name of its test.
  expect_outcome (GetParam ().parser, GetParam ().raw_value, GetParam ().outcome);
}

// The refusals fix an order of checks: empty value, empty first piece, missing separator, empty
// second piece, then the numbers. So "a," reports the empty y and not the bad x. The split is at
// the first separator: "10,20,30" gives "10" and "20,30", and the latter is no integer. 4294967295
// is the largest guint, and 4294967296 is one too many. A piece starting with a minus is out of
// range even as "-0", yet " -0" is stored as 0. The "5000000000x1" row relies on a 64-bit unsigned
// long.
const PairCase PAIR_CASES[] = {
  { "croppos", parse_croppos, "10,20", stores ("GUnsignedPair:10,20") },
  { "croppos_zeros", parse_croppos, "0,0", stores ("GUnsignedPair:0,0") },
  { "croppos_plus_sign", parse_croppos, "+10,20", stores ("GUnsignedPair:10,20") },
  { "croppos_space_after_comma", parse_croppos, "10, 20", stores ("GUnsignedPair:10,20") },
  { "croppos_maximum", parse_croppos, "4294967295,4294967295",
    stores ("GUnsignedPair:4294967295,4294967295") },
  { "croppos_space_minus_zero", parse_croppos, " -0,5", stores ("GUnsignedPair:0,5") },
  // The shape is tested before any number.
  { "croppos_empty", parse_croppos, "", fails ("empty option value for option opt") },
  { "croppos_no_x", parse_croppos, ",20", fails ("empty option x value for option opt") },
  { "croppos_commas_only", parse_croppos, ",,", fails ("empty option x value for option opt") },
  { "croppos_no_comma", parse_croppos, "10", fails ("wrong number of values for option opt") },
  { "croppos_no_y", parse_croppos, "10,", fails ("empty option y value for option opt") },
  { "croppos_no_y_bad_x", parse_croppos, "a,", fails ("empty option y value for option opt") },
  { "croppos_x_word", parse_croppos, "a,20", fails ("non-integer x value for option opt: a") },
  { "croppos_x_decimal_point", parse_croppos, "1.5,2", fails ("non-integer x value for option opt: 1.5") },
  { "croppos_space_before_comma", parse_croppos, "10 ,20",
    fails ("non-integer x value for option opt: 10 ") },
  { "croppos_x_white_space_only", parse_croppos, " ,20", fails ("non-integer x value for option opt:  ") },
  { "croppos_x_minus_one", parse_croppos, "-1,5", fails ("x value out of range for option opt: -1") },
  { "croppos_x_minus_zero", parse_croppos, "-0,5", fails ("x value out of range for option opt: -0") },
  { "croppos_x_space_minus_one", parse_croppos, " -1,5",
    fails ("x value out of range for option opt:  -1") },
  // strtoul negates this one into 1.
  { "croppos_x_space_minus_wraps", parse_croppos, " -18446744073709551615,5",
    fails ("x value out of range for option opt:  -18446744073709551615") },
  { "croppos_x_above_uint", parse_croppos, "4294967296,1",
    fails ("x value out of range for option opt: 4294967296") },
  { "croppos_x_overflow", parse_croppos, "99999999999999999999,1",
    fails ("x value out of range for option opt: 99999999999999999999") },
  { "croppos_second_comma", parse_croppos, "10,20,30", fails ("non-integer y value for option opt: 20,30") },
  { "croppos_y_comma", parse_croppos, "5,,", fails ("non-integer y value for option opt: ,") },
  { "croppos_y_minus_zero", parse_croppos, "5,-0", fails ("y value out of range for option opt: -0") },
  { "croppos_y_above_uint", parse_croppos, "1,4294967296",
    fails ("y value out of range for option opt: 4294967296") },
  { "croppos_y_overflow", parse_croppos, "1,99999999999999999999",
    fails ("y value out of range for option opt: 99999999999999999999") },

  { "cropsize", parse_cropsize, "1920x1080", stores ("GUnsignedPair:1920,1080") },
  { "cropsize_zeros", parse_cropsize, "0x0", stores ("GUnsignedPair:0,0") },
  { "cropsize_maximum", parse_cropsize, "4294967295x4294967295",
    stores ("GUnsignedPair:4294967295,4294967295") },
  { "cropsize_empty", parse_cropsize, "", fails ("empty option value for option opt") },
  { "cropsize_no_width", parse_cropsize, "x1080", fails ("empty option width value for option opt") },
  { "cropsize_no_x", parse_cropsize, "1920", fails ("wrong number of values for option opt") },
  { "cropsize_upper_case_x", parse_cropsize, "1920X1080", fails ("wrong number of values for option opt") },
  { "cropsize_no_height", parse_cropsize, "1920x", fails ("empty option height value for option opt") },
  { "cropsize_width_word", parse_cropsize, "ax1080", fails ("non-integer width value for option opt: a") },
  { "cropsize_space_before_x", parse_cropsize, "1920 x1080",
    fails ("non-integer width value for option opt: 1920 ") },
  { "cropsize_width_above_uint", parse_cropsize, "4294967296x1",
    fails ("width value out of range for option opt: 4294967296") },
  { "cropsize_width_minus", parse_cropsize, "-1x1", fails ("width value out of range for option opt: -1") },
  { "cropsize_second_x", parse_cropsize, "1920x1080x2",
    fails ("non-integer height value for option opt: 1080x2") },
  { "cropsize_height_unit", parse_cropsize, "1920x1080p",
    fails ("non-integer height value for option opt: 1080p") },
  { "cropsize_height_minus", parse_cropsize, "1x-1", fails ("height value out of range for option opt: -1") },
  { "cropsize_height_space_minus_wraps", parse_cropsize, "1x -18446744073709551615",
    fails ("height value out of range for option opt:  -18446744073709551615") },
  { "cropsize_height_overflow", parse_cropsize, "1x99999999999999999999",
    fails ("height value out of range for option opt: 99999999999999999999") },

  { "resolution", parse_resolution, "1920x1080", stores ("gchararray:\"1920x1080\"") },
  { "resolution_named", parse_resolution, "D1", stores ("gchararray:\"D1\"") },
  { "resolution_named_with_digit", parse_resolution, "4CIF", stores ("gchararray:\"4CIF\"") },
  { "resolution_upper_case_x", parse_resolution, "1920X1080", stores ("gchararray:\"1920X1080\"") },
  { "resolution_number_trailing_space", parse_resolution, "1080 ", stores ("gchararray:\"1080 \"") },
  { "resolution_empty", parse_resolution, "", fails ("empty option value for option opt") },
  { "resolution_bare_number", parse_resolution, "1080", fails ("invalid format for option opt") },
  { "resolution_bare_plus", parse_resolution, "+1080", fails ("invalid format for option opt") },
  { "resolution_bare_leading_space", parse_resolution, " 1080", fails ("invalid format for option opt") },
  { "resolution_bare_negative", parse_resolution, "-1", fails ("invalid format for option opt") },
  { "resolution_bare_leading_zeros", parse_resolution, "007", fails ("invalid format for option opt") },
  { "resolution_bare_overflow", parse_resolution, "99999999999999999999",
    fails ("invalid format for option opt") },
  { "resolution_x_only", parse_resolution, "x", fails ("empty option width value for option opt") },
  { "resolution_no_width", parse_resolution, "x480", fails ("empty option width value for option opt") },
  { "resolution_no_height", parse_resolution, "640x", fails ("empty option height value for option opt") },
  { "resolution_width_negative", parse_resolution, "-640x480",
    fails ("width value out of range for option opt: -640") },
  { "resolution_width_overflow", parse_resolution, "99999999999999999999x480",
    fails ("width value out of range for option opt: 99999999999999999999") },
  { "resolution_height_negative", parse_resolution, "640x-480",
    fails ("height value out of range for option opt: -480") },
  { "resolution_height_negative_after_word", parse_resolution, "ax-480",
    fails ("height value out of range for option opt: -480") },
  { "resolution_height_overflow", parse_resolution, "640x99999999999999999999",
    fails ("height value out of range for option opt: 99999999999999999999") },
  // No upper bound below the unsigned long range, and pieces that are not
  // wholly numbers are not tested.
  { "resolution_above_uint", parse_resolution, "5000000000x1", stores ("gchararray:\"5000000000x1\"") },
  { "resolution_words", parse_resolution, "axb", stores ("gchararray:\"axb\"") },
  { "resolution_width_minus_word", parse_resolution, "-ax480", stores ("gchararray:\"-ax480\"") },
  { "resolution_width_space_minus", parse_resolution, " -640x480", stores ("gchararray:\" -640x480\"") },
  { "resolution_height_unit", parse_resolution, "640x480p", stores ("gchararray:\"640x480p\"") },
  { "resolution_second_x", parse_resolution, "1x2x3", stores ("gchararray:\"1x2x3\"") },
  { "resolution_zero_width", parse_resolution, "0x10", stores ("gchararray:\"0x10\"") },
};

// The lambda turns a row into its test name, giving for example
// Cases/PairParsersTest.ConvertOrRefuse/croppos_empty, which a gtest filter can select alone.
// ValuesIn copies the rows, but the copied name and raw_value pointers still refer to the
// originals; string literals meet that need, a temporary buffer would not.
INSTANTIATE_TEST_SUITE_P (Cases, PairParsersTest, ::testing::ValuesIn (PAIR_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

} // namespace
