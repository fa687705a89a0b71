// The argument checks that GFraction and GUnsignedPair share, one row per
// type: the setter and getter refuse a value of another type, and lcopy
// refuses a NULL location, the first one first, writing nothing.
#include "test-support.h"

namespace {

// Both types hold two 32-bit numbers: gint for a fraction, guint for a
// pair, read through guint here (an int may be accessed as its unsigned
// counterpart).
struct ValueTypeCase {
  const char *name;
  GType (*get_type) ();
  // The type of the other row, used to show that the two types are not accepted in place of each
  // other although both store two numbers.
  GType (*other_library_type) ();
  bool (*holds) (const GValue *value);
  gboolean (*set) (GValue *value, guint first, guint second);
  gboolean (*get) (const GValue *value, guint *first, guint *second);
  // This and the strings below are the function names, check text and parameter names expected in
  // the logged criticals, so renaming any of them in the library means changing this table.
  const char *setter;
  const char *getter;
  const char *holds_check;
  const char *lcopy;
  const char *first_location;
  const char *second_location;
};

// gtest finds this overload by argument-dependent lookup and prints the case name instead of the
// bytes of the struct, which are mostly pointers.
void
PrintTo (const ValueTypeCase &c, std::ostream *out)
{
  *out << c.name;
}

// The holds checks are macros and have no address, so lambdas wrap them. The fraction functions
// take gint and need converting wrappers, while the pair functions already have the signatures of
// the fields.
const ValueTypeCase VALUE_TYPE_CASES[] = {
  { "fraction", g_fraction_get_type, g_unsigned_pair_get_type,
    [] (const GValue *v) -> bool { return G_VALUE_HOLDS_FRACTION (v); },
    [] (GValue *v, guint a, guint b) { return g_value_set_fraction (v, gint (a), gint (b)); },
    [] (const GValue *v, guint *a, guint *b) {
      return g_value_get_fraction (v, reinterpret_cast<gint *> (a), reinterpret_cast<gint *> (b));
    },
    "g_value_set_fraction", "g_value_get_fraction", "G_VALUE_HOLDS_FRACTION (value)",
    "g_value_lcopy_fraction", "numerator", "denominator" },
  { "unsigned_pair", g_unsigned_pair_get_type, g_fraction_get_type,
    [] (const GValue *v) -> bool { return G_VALUE_HOLDS_UNSIGNED_PAIR (v); },
    g_value_set_unsigned_pair, g_value_get_unsigned_pair,
    "g_value_set_unsigned_pair", "g_value_get_unsigned_pair", "G_VALUE_HOLDS_UNSIGNED_PAIR (value)",
    "g_value_lcopy_unsigned_pair", "a", "b" },
};

class ValueTypeCheckTest : public GLibLogTest, public ::testing::WithParamInterface<ValueTypeCase> {};

// Each refused call must log its critical, return false and leave both the value and the output
// variables as they were. The expected critical is announced before the call that logs it.
TEST_P (ValueTypeCheckTest, SetterAndGetterRefuseOtherValues)
{
  const ValueTypeCase &c = GetParam ();
  ScopedValue int_value (G_TYPE_INT);
  g_value_set_int (int_value.get (), 42);
  ScopedValue other_value (c.other_library_type ());
  // Never passed to a setter, it keeps the initial contents of the other type as the reference for
  // the byte comparison at the end.
  ScopedValue fresh_other (c.other_library_type ());
  GValue *const others[] = { nullptr, int_value.get (), other_value.get () };

  for (GValue *other : others) {
    // The type name macro reads the value, so NULL needs a label of its own.
    SCOPED_TRACE (other ? G_VALUE_TYPE_NAME (other) : "NULL");
    EXPECT_FALSE (c.holds (other));

    ExpectCritical (Assertion (c.setter, c.holds_check));
    EXPECT_FALSE (c.set (other, 1, 2));

    // Neither number is one that the test stores, so a write by the refused getter would show.
    guint first = 11, second = 13;
    ExpectCritical (Assertion (c.getter, c.holds_check));
    EXPECT_FALSE (c.get (other, &first, &second));
    EXPECT_EQ (first, 11u) << "a refused get writes nothing";
    EXPECT_EQ (second, 13u) << "a refused get writes nothing";
  }
  EXPECT_EQ (g_value_get_int (int_value.get ()), 42);
  // Compares both data words in full, so a change that the other type's getter would not report is
  // also caught.
  EXPECT_EQ (memcmp (other_value.value.data, fresh_other.value.data, sizeof other_value.value.data), 0)
      << "a refused set changes nothing";
}

// Covers both locations NULL, then only the first, then only the second. With both NULL just the
// first is reported, once in the log and once as the returned error text.
TEST_P (ValueTypeCheckTest, LcopyRefusesNullLocationsFirstOneFirst)
{
  const ValueTypeCase &c = GetParam ();
  ScopedValue value (c.get_type ());
  ASSERT_TRUE (c.set (value.get (), 3, 4));
  const std::string type_name = g_type_name (c.get_type ());
  // For a fraction this gives "numerator for `GFraction' passed as NULL".
  const std::string first_refused = std::string (c.first_location) + " for `" + type_name + "' passed as NULL";
  const std::string second_refused = std::string (c.second_location) + " for `" + type_name + "' passed as NULL";
  guint *const none = nullptr;

  ExpectCritical (Assertion (c.lcopy, std::string (c.first_location) + " != NULL"));
  EXPECT_EQ (lcopy_value (value.get (), none, none), first_refused);

  guint second = 99;
  ExpectCritical (Assertion (c.lcopy, std::string (c.first_location) + " != NULL"));
  EXPECT_EQ (lcopy_value (value.get (), none, &second), first_refused);
  EXPECT_EQ (second, 99u) << "a refused lcopy writes nothing";

  // The value holds 3 as its first number, so an lcopy that stored it before checking the second
  // location would turn 99 into 3.
  guint first = 99;
  ExpectCritical (Assertion (c.lcopy, std::string (c.second_location) + " != NULL"));
  EXPECT_EQ (lcopy_value (value.get (), &first, none), second_refused);
  EXPECT_EQ (first, 99u) << "a refused lcopy writes nothing";
}

INSTANTIATE_TEST_SUITE_P (Types, ValueTypeCheckTest, ::testing::ValuesIn (VALUE_TYPE_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

} // namespace
