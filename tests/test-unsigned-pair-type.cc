// GUnsignedPair: registration, the 64-bit data words, copying, and the
// collect and lcopy functions of its value table (the checks it shares with
// GFraction are in test-value-type-checks.cc).
#include "test-support.h"

namespace {

// Checks the unsigned pair type through its getter and setter and through the two 64-bit data
// words of a GValue, since a getter that reads only the low halves cannot show what the upper
// halves hold. The fixture obtains the registered type before each test body runs, and two tables
// of cases drive the setter and the collect function. Pair lets one expectation compare and print
// both numbers.
struct Pair {
  guint a;
  guint b;
  bool operator== (const Pair &) const = default;
};

std::ostream &
operator<< (std::ostream &out, const Pair &p)
{
  return out << "(" << p.a << ", " << p.b << ")";
}

// A refused get fails the test but does not stop it; the caller then compares against whatever p
// holds, which starts as zeros.
Pair
read_pair (const GValue *value)
{
  Pair p = { 0, 0 };
  EXPECT_TRUE (g_value_get_unsigned_pair (value, &p.a, &p.b));
  return p;
}

constexpr guint64 ALL_ONES = G_MAXUINT64;

class UnsignedPairTest : public GLibLogTest {
protected:
  void SetUp () override
  {
    // The base fixture is set up first; a failed assertion below makes gtest skip the test body,
    // so no test runs with an invalid type.
    GLibLogTest::SetUp ();
    type_ = g_unsigned_pair_get_type ();
    ASSERT_NE (type_, G_TYPE_INVALID);
  }

  GType type_ = G_TYPE_INVALID;
};

TEST_F (UnsignedPairTest, RegisteredAsPlainFundamentalType)
{
  EXPECT_EQ (_g_unsigned_pair_type, type_);
  EXPECT_EQ (G_TYPE_UNSIGNED_PAIR, type_);
  EXPECT_EQ (g_unsigned_pair_get_type (), type_) << "a second call must not register again";
  expect_plain_value_type (type_, "GUnsignedPair", "ll");
  EXPECT_NE (type_, g_fraction_get_type ());
}

TEST_F (UnsignedPairTest, NewValueReadsZeroAndOne)
{
  ScopedValue value (type_);
  EXPECT_TRUE (G_VALUE_HOLDS_UNSIGNED_PAIR (value.get ()));
  EXPECT_EQ (read_pair (value.get ()), (Pair{ 0, 1 }));
  // Reads the whole word, because read_pair would also accept a 1 with stray bits above it.
  EXPECT_EQ (value.value.data[1].v_uint64, 1u);
}

struct SetCase {
  const char *name;
  Pair pair;
};

class UnsignedPairSetTest : public UnsignedPairTest,
                            public ::testing::WithParamInterface<SetCase> {};

// Each number fills its whole data word, so whatever was in the upper half
// before is cleared.
TEST_P (UnsignedPairSetTest, StoresNumbersZeroExtended)
{
  const SetCase &c = GetParam ();
  ScopedValue value (type_);
  // If the setter wrote only the low 32 bits, 640 would leave 0xffffffff00000280 here and the
  // comparison would fail.
  value.value.data[0].v_uint64 = ALL_ONES;
  value.value.data[1].v_uint64 = ALL_ONES;

  EXPECT_TRUE (g_value_set_unsigned_pair (value.get (), c.pair.a, c.pair.b));
  EXPECT_EQ (value.value.data[0].v_uint64, guint64 (c.pair.a));
  EXPECT_EQ (value.value.data[1].v_uint64, guint64 (c.pair.b));
  EXPECT_EQ (read_pair (value.get ()), c.pair);
}

// The maximum tells zero extension from sign extension, which would give all ones in 64 bits. The
// pair (1, 0) is the reverse of a new value's (0, 1), so swapped or unstored numbers show.
const SetCase SET_CASES[] = {
  { "zeros", { 0, 0 } },
  { "size", { 640, 480 } },
  { "maximum", { G_MAXUINT, G_MAXUINT } },
  { "order_kept", { 1, 0 } },
};

INSTANTIATE_TEST_SUITE_P (Cases, UnsignedPairSetTest, ::testing::ValuesIn (SET_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

struct CollectCase {
  const char *name;
  glong a;
  glong b;
  Pair collected;
};

class UnsignedPairCollectTest : public UnsignedPairTest,
                                public ::testing::WithParamInterface<CollectCase> {};

TEST_P (UnsignedPairCollectTest, KeepsLowBitsOfLongs)
{
  const CollectCase &c = GetParam ();
  ScopedValue value;
  EXPECT_EQ (collect_value (value.get (), type_, c.a, c.b), std::nullopt);
  EXPECT_EQ (read_pair (value.get ()), c.collected);
  // The shift exposes the upper half, which read_pair does not see: storing the long -1 unchanged
  // would leave 0xffffffff there.
  EXPECT_EQ (value.value.data[0].v_uint64 >> 32, 0u);
  EXPECT_EQ (value.value.data[1].v_uint64 >> 32, 0u);
}

// 4294967296 is 2 to the power 32, so its low 32 bits are 0 and those of the next number are 1; -1
// has all of them set. The table needs a 64-bit long.
const CollectCase COLLECT_CASES[] = {
  { "plain", 640, 480, { 640, 480 } },
  { "above_32_bits", 4294967296L, 4294967297L, { 0, 1 } },
  { "minus_one", -1L, 5, { G_MAXUINT, 5 } },
};

INSTANTIATE_TEST_SUITE_P (Cases, UnsignedPairCollectTest, ::testing::ValuesIn (COLLECT_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// The getter, lcopy and copy all go by the data words: the getter and lcopy
// read their low halves, a copy takes the words whole.
TEST_F (UnsignedPairTest, GetLcopyAndCopyGoByDataWords)
{
  ScopedValue value (type_);
  // The low halves are 5 and 7, the upper halves 1 and all ones, so mixing up the halves or
  // dropping the upper ones in a copy changes a result.
  value.value.data[0].v_uint64 = 0x100000005u;
  value.value.data[1].v_uint64 = 0xffffffff00000007u;

  EXPECT_EQ (read_pair (value.get ()), (Pair{ 5, 7 }));

  Pair out = { 0, 0 };
  EXPECT_EQ (lcopy_value (value.get (), &out.a, &out.b), std::nullopt);
  EXPECT_EQ (out, (Pair{ 5, 7 }));

  ScopedValue copy (type_);
  g_value_copy (value.get (), copy.get ());
  EXPECT_EQ (copy.value.data[0].v_uint64, 0x100000005u);
  EXPECT_EQ (copy.value.data[1].v_uint64, 0xffffffff00000007u);

  // The target already holds the first copy, so this shows that a later copy replaces 5 and 7.
  ASSERT_TRUE (g_value_set_unsigned_pair (value.get (), 1920, 1080));
  g_value_copy (value.get (), copy.get ());
  EXPECT_EQ (read_pair (copy.get ()), (Pair{ 1920, 1080 }));
}

} // namespace
