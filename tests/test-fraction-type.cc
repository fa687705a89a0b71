// GFraction: registration, reduction, copying, and the collect and lcopy
// functions of its value table (the checks it shares with GUnsignedPair are
// in test-value-type-checks.cc).
#include "test-support.h"

namespace {

// A numerator and denominator pair that compares member by member, so 6/4 and 3/2 are unequal
// here. The tests rely on this to tell a reduced fraction from an unreduced one.
struct Fraction {
  gint num;
  gint denom;
  bool operator== (const Fraction &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Fraction. A failed comparison then prints 3/2 instead of the bytes of the struct.
std::ostream &
operator<< (std::ostream &out, const Fraction &f)
{
  return out << f.num << "/" << f.denom;
}

// The stored numbers, read from the data slots without the getter.
Fraction
stored (const GValue *value)
{
  // Slot 0 holds the numerator and slot 1 the denominator. No type check is made, so the caller
  // must pass a value that already keeps its two numbers there.
  return { value->data[0].v_int, value->data[1].v_int };
}

class FractionTest : public GLibLogTest {
protected:
  void SetUp () override
  {
    GLibLogTest::SetUp ();
    type_ = g_fraction_get_type ();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
    // invalid type.
    ASSERT_NE (type_, G_TYPE_INVALID);
  }

  GType type_ = G_TYPE_INVALID;
};

TEST_F (FractionTest, RegisteredAsPlainFundamentalType)
{
  // SetUp has already called g_fraction_get_type, so the variable is compared after registration.
  EXPECT_EQ (_g_fraction_type, type_);
  EXPECT_EQ (G_TYPE_FRACTION, type_);
  EXPECT_EQ (g_fraction_get_type (), type_) << "a second call must not register again";
  expect_plain_value_type (type_, "GFraction", "ii");
}

TEST_F (FractionTest, NewValueReadsZeroOverOne)
{
  ScopedValue value (type_);
  EXPECT_TRUE (G_VALUE_HOLDS_FRACTION (value.get ()));
  // 7/7 differs from the expected 0/1 in both numbers, so a getter that returned TRUE without
  // writing either one would fail the test.
  Fraction f = { 7, 7 };
  EXPECT_TRUE (g_value_get_fraction (value.get (), &f.num, &f.denom));
  EXPECT_EQ (f, (Fraction{ 0, 1 }));
}

// One input for both the setter and the collect, with the single result that both must store.
struct ReductionCase {
  const char *name;
  Fraction given;
  Fraction reduced;
};

class FractionReductionTest : public FractionTest,
                              public ::testing::WithParamInterface<ReductionCase> {};

// The setter and a collect from a variable argument list store the same
// reduced fraction.
TEST_P (FractionReductionTest, SetAndCollectStoreLowestTerms)
{
  const ReductionCase &c = GetParam ();

  ScopedValue set (type_);
  EXPECT_TRUE (g_value_set_fraction (set.get (), c.given.num, c.given.denom));
  Fraction read = { 0, 0 };
  EXPECT_TRUE (g_value_get_fraction (set.get (), &read.num, &read.denom));
  EXPECT_EQ (read, c.reduced);

  // Created without a type; the type is passed to collect_value instead. A result of std::nullopt
  // means the collect succeeded, while a refusal gives a message.
  ScopedValue collected;
  EXPECT_EQ (collect_value (collected.get (), type_, c.given.num, c.given.denom), std::nullopt);
  EXPECT_EQ (stored (collected.get ()), c.reduced);
}

// The rows fix the stored form: common divisor removed, sign on the numerator, zero as 0/1. For
// example, 12/-18 has the divisor 6 and a negative denominator, so it becomes -2/3. The limit rows
// stop at -G_MAXINT because its negation still fits a gint; that of G_MININT does not, and
// REFUSED_CASES covers it.
const ReductionCase REDUCTION_CASES[] = {
  { "common_factor", { 6, 4 }, { 3, 2 } },
  { "negative_numerator", { -6, 4 }, { -3, 2 } },
  { "negative_denominator", { 6, -4 }, { -3, 2 } },
  { "negative_denominator_larger", { 12, -18 }, { -2, 3 } },
  { "both_negative", { -6, -4 }, { 3, 2 } },
  { "equal", { 7, 7 }, { 1, 1 } },
  { "equal_negative", { -7, 7 }, { -1, 1 } },
  { "already_lowest", { 30000, 1001 }, { 30000, 1001 } },
  { "whole_number", { 50, 2 }, { 25, 1 } },
  { "zero", { 0, 5 }, { 0, 1 } },
  { "zero_over_negative", { 0, -5 }, { 0, 1 } },
  { "max_over_minus_one", { G_MAXINT, -1 }, { -G_MAXINT, 1 } },
  { "minus_max_over_minus_one", { -G_MAXINT, -1 }, { G_MAXINT, 1 } },
  { "max_over_max", { G_MAXINT, G_MAXINT }, { 1, 1 } },
  { "max_over_minus_max", { G_MAXINT, -G_MAXINT }, { -1, 1 } },
  { "coprime_large", { G_MAXINT, G_MAXINT - 1 }, { G_MAXINT, G_MAXINT - 1 } },
};

// The row's name becomes part of the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, FractionReductionTest, ::testing::ValuesIn (REDUCTION_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// The setter and the collect need separate conditions: they write the same number differently,
// denom against collect_values[1].v_int, and may stop at different checks.
struct RefusedCase {
  const char *name;
  Fraction given;
  const char *set_condition;
  const char *collect_condition;
  const char *collect_message;
};

class FractionRefusedTest : public FractionTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

// The setter tests the denominator before the numerator; a collect tests
// the numerator's lower bound before the denominator's.
TEST_P (FractionRefusedTest, SetAndCollectRefuse)
{
  const RefusedCase &c = GetParam ();

  ScopedValue value (type_);
  // 5/3 is already in lowest terms and matches no refused input, so any write by the refused set
  // below would show.
  ASSERT_TRUE (g_value_set_fraction (value.get (), 5, 3));
  ExpectCritical (Assertion ("g_value_set_fraction", c.set_condition));
  EXPECT_FALSE (g_value_set_fraction (value.get (), c.given.num, c.given.denom));
  EXPECT_EQ (stored (value.get ()), (Fraction{ 5, 3 })) << "a refused set changes nothing";

  ScopedValue collected;
  ExpectCritical (Assertion ("g_value_collect_fraction", c.collect_condition));
  EXPECT_EQ (collect_value (collected.get (), type_, c.given.num, c.given.denom),
             std::string (c.collect_message));
}

// With both numbers at G_MININT the setter reports the denominator and the collect the numerator.
// In the last row both report the zero denominator, so that check comes before the numerator's
// bound in either function.
const RefusedCase REFUSED_CASES[] = {
  { "denominator_zero", { 1, 0 }, "denom != 0", "collect_values[1].v_int != 0",
    "passed '0' as denominator for `GFraction'" },
  { "denominator_min", { 1, G_MININT }, "denom >= -G_MAXINT", "collect_values[1].v_int >= -G_MAXINT",
    "passed value smaller than -G_MAXINT as denominator for `GFraction'" },
  { "numerator_min", { G_MININT, 1 }, "num >= -G_MAXINT", "collect_values[0].v_int >= -G_MAXINT",
    "passed value smaller than -G_MAXINT as numerator for `GFraction'" },
  { "both_min", { G_MININT, G_MININT }, "denom >= -G_MAXINT", "collect_values[0].v_int >= -G_MAXINT",
    "passed value smaller than -G_MAXINT as numerator for `GFraction'" },
  { "numerator_min_denominator_zero", { G_MININT, 0 }, "denom != 0", "collect_values[1].v_int != 0",
    "passed '0' as denominator for `GFraction'" },
};

INSTANTIATE_TEST_SUITE_P (Cases, FractionRefusedTest, ::testing::ValuesIn (REFUSED_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// The getter and a copy hand out the numbers as stored; neither reduces.
TEST_F (FractionTest, CopyAndGetKeepStoredNumbers)
{
  ScopedValue source (type_);
  // The slots are written directly because the setter would reduce 6/4 to 3/2, leaving no
  // unreduced value to copy.
  source.value.data[0].v_int = 6;
  source.value.data[1].v_int = 4;

  ScopedValue copy (type_);
  // The target starts with other numbers in both slots, so a copy that missed one would be
  // noticed.
  ASSERT_TRUE (g_value_set_fraction (copy.get (), -1, 3));
  g_value_copy (source.get (), copy.get ());
  EXPECT_EQ (stored (copy.get ()), (Fraction{ 6, 4 }));

  Fraction read = { 0, 0 };
  EXPECT_TRUE (g_value_get_fraction (source.get (), &read.num, &read.denom));
  EXPECT_EQ (read, (Fraction{ 6, 4 }));

  ASSERT_TRUE (g_value_set_fraction (source.get (), 30000, 1001));
  g_value_copy (source.get (), copy.get ());
  EXPECT_EQ (stored (copy.get ()), (Fraction{ 30000, 1001 }));
}

TEST_F (FractionTest, LcopyWritesBothLocations)
{
  ScopedValue value (type_);
  ASSERT_TRUE (g_value_set_fraction (value.get (), -3, 4));
  Fraction out = { 0, 0 };
  EXPECT_EQ (lcopy_value (value.get (), &out.num, &out.denom), std::nullopt);
  EXPECT_EQ (out, (Fraction{ -3, 4 }));
}

} // namespace
