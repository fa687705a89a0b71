// parse_fraction and parse_framerate called directly on raw values.
#include "test-support.h"


namespace {

// One raw value with the outcome of each parser side by side, so a difference between the two
// stands out in the table. The name ends up in the test's name and must be unique, with letters,
// digits and underscores only.
struct FractionCase {
  const char *name;
  const char *raw_value;
  Outcome fraction;  // of parse_fraction
  Outcome framerate; // of parse_framerate
};

class FractionParsersTest : public GLibLogTest,
                            public ::testing::WithParamInterface<FractionCase> {};

// Each value goes through both parsers independently, and a mismatch in the first does not keep
// the second from being tried. The trace text names the parser in a failure message, since both
// share one helper.
TEST_P (FractionParsersTest, ConvertOrRefuse)
{
  const FractionCase &c = GetParam ();
  {
    SCOPED_TRACE ("parse_fraction");
    expect_outcome (parse_fraction, c.raw_value, c.fraction);
  }
  {
    SCOPED_TRACE ("parse_framerate");
    expect_outcome (parse_framerate, c.raw_value, c.framerate);
  }
}

// Fills both outcome fields of a case with the same expectation, for values on which the parsers
// agree.
#define BOTH(outcome) outcome, outcome

// The text is split at the first slash, so "30/1/2" has the denominator "1/2", which is refused.
// Without a slash the denominator is 1, while an empty piece counts as 0: "/5" gives 0/1 but "5/"
// is a zero denominator. White space is accepted before a number, not after it. The numerator is
// checked completely first, so "2147483648/0" reports its range. Each part must lie within plus or
// minus 2147483647; the lowest int is refused. Results are reduced and carry the sign in the
// numerator: "3/-4" gives -3/4.
const FractionCase FRACTION_CASES[] = {
  { "exact_ratio", "30000/1001", BOTH (stores ("GFraction:30000/1001")) },
  { "reduced", "50/2", BOTH (stores ("GFraction:25/1")) },
  { "whole_number", "25", BOTH (stores ("GFraction:25/1")) },
  { "plus_sign", "+25", BOTH (stores ("GFraction:25/1")) },
  { "leading_white_space", " \t25", BOTH (stores ("GFraction:25/1")) },
  { "leading_zero", "025", BOTH (stores ("GFraction:25/1")) },
  { "space_after_slash", "1/ 2", BOTH (stores ("GFraction:1/2")) },
  { "empty_numerator", "/5", BOTH (stores ("GFraction:0/1")) },
  { "zero", "0", BOTH (stores ("GFraction:0/1")) },
  { "minus_zero", "-0", BOTH (stores ("GFraction:0/1")) },
  { "zero_over_five", "0/5", BOTH (stores ("GFraction:0/1")) },
  { "max_numerator", "2147483647/1", BOTH (stores ("GFraction:2147483647/1")) },
  { "max_denominator", "1/2147483647", BOTH (stores ("GFraction:1/2147483647")) },

  { "empty", "", BOTH (fails ("empty option value for option opt")) },

  { "numerator_decimal_point", "25.5",
    BOTH (fails ("non-integer value for numerator in option opt: 25.5")) },
  { "numerator_unit", "25fps", BOTH (fails ("non-integer value for numerator in option opt: 25fps")) },
  { "numerator_trailing_space", "25 ",
    BOTH (fails ("non-integer value for numerator in option opt: 25 ")) },
  { "numerator_piece_alone_reported", "25.5/2",
    BOTH (fails ("non-integer value for numerator in option opt: 25.5")) },
  { "numerator_space_before_slash", "1 /2",
    BOTH (fails ("non-integer value for numerator in option opt: 1 ")) },
  { "numerator_hex", "0x10", BOTH (fails ("non-integer value for numerator in option opt: 0x10")) },
  { "numerator_white_space_only", " /5",
    BOTH (fails ("non-integer value for numerator in option opt:  ")) },
  { "numerator_lone_sign", "-/5", BOTH (fails ("non-integer value for numerator in option opt: -")) },

  { "numerator_above_max", "2147483648/1",
    BOTH (fails ("value out of range for numerator in option opt: 2147483648")) },
  { "numerator_int_min", "-2147483648/1",
    BOTH (fails ("value out of range for numerator in option opt: -2147483648")) },
  { "numerator_overflow", "99999999999999999999/1",
    BOTH (fails ("value out of range for numerator in option opt: 99999999999999999999")) },
  { "numerator_range_before_denominator", "2147483648/0",
    BOTH (fails ("value out of range for numerator in option opt: 2147483648")) },

  { "second_slash", "30/1/2",
    BOTH (fails ("non-integer value for denominator in option opt: 1/2")) },
  { "denominator_word", "30/x", BOTH (fails ("non-integer value for denominator in option opt: x")) },
  { "denominator_decimal_point", "30/1.5",
    BOTH (fails ("non-integer value for denominator in option opt: 1.5")) },
  { "denominator_white_space_only", "5/ ",
    BOTH (fails ("non-integer value for denominator in option opt:  ")) },

  { "denominator_zero", "30/0", BOTH (fails ("denominator 0 for option opt")) },
  { "denominator_minus_zero", "30/-0", BOTH (fails ("denominator 0 for option opt")) },
  { "denominator_empty", "5/", BOTH (fails ("denominator 0 for option opt")) },
  { "slash_only", "/", BOTH (fails ("denominator 0 for option opt")) },

  { "denominator_int_min", "1/-2147483648",
    BOTH (fails ("value out of range for denominator in option opt: -2147483648")) },
  { "denominator_above_uint", "1/4294967296",
    BOTH (fails ("value out of range for denominator in option opt: 4294967296")) },
  { "denominator_overflow", "1/-99999999999999999999",
    BOTH (fails ("value out of range for denominator in option opt: -99999999999999999999")) },

  // Only parse_framerate refuses a negative fraction, and tests it last.
  { "negative_numerator", "-3/4", stores ("GFraction:-3/4"), fails ("negative value for option opt") },
  { "negative_denominator", "3/-4", stores ("GFraction:-3/4"), fails ("negative value for option opt") },
  { "negative_whole_number", "-25", stores ("GFraction:-25/1"), fails ("negative value for option opt") },
  { "minus_max", "-2147483647/1", stores ("GFraction:-2147483647/1"),
    fails ("negative value for option opt") },
  { "zero_over_negative", "0/-1", stores ("GFraction:0/1"), fails ("negative value for option opt") },
  { "both_negative", "-3/-4", BOTH (stores ("GFraction:3/4")) },
  { "both_negative_whole", "-30/-1", BOTH (stores ("GFraction:30/1")) },
  { "negative_over_zero", "-1/0", BOTH (fails ("denominator 0 for option opt")) },
  { "negative_over_word", "-1/x", BOTH (fails ("non-integer value for denominator in option opt: x")) },
};

#undef BOTH

// Creates one test per table row, named after the row. In parse_framerate the sign test looks at
// the signs of both parts and not at the reduced value: "0/-1" is refused although it equals 0,
// while "-3/-4" passes as 3/4. A zero or malformed denominator is reported before the sign, as
// "-1/0" and "-1/x" show.
INSTANTIATE_TEST_SUITE_P (Cases, FractionParsersTest, ::testing::ValuesIn (FRACTION_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

} // namespace
