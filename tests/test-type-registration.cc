// The first calls of the two type getters in a process: concurrent calls
// register each type once, a registration that GObject refuses gives every
// caller G_TYPE_INVALID without blocking anybody, and the check macros
// refuse every value while their type is unregistered.
//
// Every scenario needs a process in which the library has not registered
// its types yet. The concurrency test runs in the test process itself and
// is the only code there that calls the getters; the other scenarios run in
// freshly executed children ("threadsafe" death tests), which report their
// checks through their exit status.
#include "url-option-parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int THREADS = 16;

// Runs `call (index)` on THREADS threads that are released at the same
// moment and returns its results in the order of the threads.
template <typename Result, typename Call>
std::vector<Result>
call_from_threads (Call call)
{
  std::vector<Result> results (THREADS);
  std::latch start (THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; i++)
    threads.emplace_back ([&, i] {
      start.arrive_and_wait ();
      results[i] = call (i);
    });
  for (std::thread &thread : threads)
    thread.join ();
  return results;
}

struct SeenTypes {
  GType fraction;
  GType fraction_variable;
  GType pair;
  GType pair_variable;
};

// Half of the threads ask for the fraction type first, the other half for
// the pair type; each reads the exported variable right after its getter
// returned, when it must already be set.
SeenTypes
get_both_types (int index)
{
  SeenTypes seen = {};
  if (index % 2 == 0) {
    seen.fraction = g_fraction_get_type ();
    seen.fraction_variable = _g_fraction_type;
    seen.pair = g_unsigned_pair_get_type ();
    seen.pair_variable = _g_unsigned_pair_type;
  } else {
    seen.pair = g_unsigned_pair_get_type ();
    seen.pair_variable = _g_unsigned_pair_type;
    seen.fraction = g_fraction_get_type ();
    seen.fraction_variable = _g_fraction_type;
  }
  return seen;
}

TEST (TypeRegistration, ConcurrentFirstCallsRegisterEachTypeOnce)
{
  ASSERT_EQ (_g_fraction_type, G_TYPE_INVALID) << "this test must make the first calls";
  ASSERT_EQ (_g_unsigned_pair_type, G_TYPE_INVALID) << "this test must make the first calls";

  std::vector<SeenTypes> seen = call_from_threads<SeenTypes> (get_both_types);

  GType fraction = seen[0].fraction;
  GType pair = seen[0].pair;
  EXPECT_STREQ (g_type_name (fraction), "GFraction");
  EXPECT_STREQ (g_type_name (pair), "GUnsignedPair");
  EXPECT_NE (fraction, pair);
  for (int i = 0; i < THREADS; i++) {
    SCOPED_TRACE ("thread " + std::to_string (i));
    EXPECT_EQ (seen[i].fraction, fraction);
    EXPECT_EQ (seen[i].fraction_variable, fraction);
    EXPECT_EQ (seen[i].pair, pair);
    EXPECT_EQ (seen[i].pair_variable, pair);
  }
  EXPECT_EQ (_g_fraction_type, fraction);
  EXPECT_EQ (_g_unsigned_pair_type, pair);
}

// Checks made in a child process: a failed check is printed to stderr and
// makes the child exit with status 1.
class ChildChecks {
public:
  void check (bool condition, const char *what)
  {
    if (!condition) {
      fprintf (stderr, "check failed: %s\n", what);
      ok_ = false;
    }
  }

  [[noreturn]] void exit_with_result () { exit (ok_ ? 0 : 1); }

private:
  bool ok_ = true;
};

#define CHILD_CHECK(checks, condition) (checks).check ((condition), #condition)

// A getter that leaves its callers waiting kills the child.
constexpr unsigned WATCHDOG_SECONDS = 10;

bool
all_invalid (const std::vector<GType> &types)
{
  for (GType type : types)
    if (type != G_TYPE_INVALID)
      return false;
  return true;
}

[[noreturn]] void
register_fraction_with_name_taken ()
{
  ChildChecks checks;
  alarm (WATCHDOG_SECONDS);

  GType squatter = g_type_register_static_simple (G_TYPE_OBJECT, "GFraction",
                                                  sizeof (GObjectClass), nullptr,
                                                  sizeof (GObject), nullptr, GTypeFlags (0));
  CHILD_CHECK (checks, squatter != G_TYPE_INVALID);

  std::vector<GType> types
      = call_from_threads<GType> ([] (int) { return g_fraction_get_type (); });
  CHILD_CHECK (checks, all_invalid (types));
  CHILD_CHECK (checks, g_fraction_get_type () == G_TYPE_INVALID);
  CHILD_CHECK (checks, _g_fraction_type == G_TYPE_INVALID);
  CHILD_CHECK (checks, g_type_from_name ("GFraction") == squatter);

  GValue zeroed = G_VALUE_INIT;
  CHILD_CHECK (checks, !G_VALUE_HOLDS_FRACTION (&zeroed));

  // The other type is registered on its own.
  GType pair = g_unsigned_pair_get_type ();
  CHILD_CHECK (checks, pair != G_TYPE_INVALID && _g_unsigned_pair_type == pair);
  checks.exit_with_result ();
}

[[noreturn]] void
register_types_with_no_fundamental_id_left ()
{
  ChildChecks checks;
  alarm (WATCHDOG_SECONDS);

  const GTypeInfo info = {};
  const GTypeFundamentalInfo fundamental_info = { GTypeFundamentalFlags (0) };
  int fillers = 0;
  for (GType id; (id = g_type_fundamental_next ()) != 0; fillers++) {
    std::string name = "Filler" + std::to_string (fillers);
    g_type_register_fundamental (id, g_intern_string (name.c_str ()), &info, &fundamental_info,
                                 GTypeFlags (0));
  }
  CHILD_CHECK (checks, fillers > 0);

  std::vector<SeenTypes> seen = call_from_threads<SeenTypes> (get_both_types);
  for (const SeenTypes &s : seen) {
    CHILD_CHECK (checks, s.fraction == G_TYPE_INVALID && s.fraction_variable == G_TYPE_INVALID);
    CHILD_CHECK (checks, s.pair == G_TYPE_INVALID && s.pair_variable == G_TYPE_INVALID);
  }
  CHILD_CHECK (checks, g_fraction_get_type () == G_TYPE_INVALID);
  CHILD_CHECK (checks, g_unsigned_pair_get_type () == G_TYPE_INVALID);

  // The parsers that store these types refuse, and store nothing.
  UrlOptionParserContext *context = url_option_parser_context_new ();
  GHashTable *raw = url_option_parser_get_raw_values (context);
  g_hash_table_insert (raw, g_strdup ("fps"), g_strdup ("25"));
  g_hash_table_insert (raw, g_strdup ("croppos"), g_strdup ("1,2"));
  GError *error = nullptr;
  CHILD_CHECK (checks, !parse_framerate (context, "fps", &error));
  CHILD_CHECK (checks, error && error->code == URL_OPTION_PARSER_ERROR_INVALID_VALUE &&
                           g_str_equal (error->message,
                                        "value type GFraction is not available for option fps"));
  g_clear_error (&error);
  CHILD_CHECK (checks, !parse_croppos (context, "croppos", &error));
  CHILD_CHECK (checks, error && g_str_equal (error->message,
                                             "value type GUnsignedPair is not available for option croppos"));
  g_clear_error (&error);
  CHILD_CHECK (checks, g_hash_table_size (url_option_parser_get_parsed_values (context)) == 0);
  g_object_unref (context);
  checks.exit_with_result ();
}

void
collect_message (const gchar *, GLogLevelFlags, const gchar *message, gpointer data)
{
  static_cast<std::vector<std::string> *> (data)->push_back (message);
}

[[noreturn]] void
use_zeroed_value_before_registration ()
{
  ChildChecks checks;
  CHILD_CHECK (checks, _g_fraction_type == G_TYPE_INVALID);
  CHILD_CHECK (checks, _g_unsigned_pair_type == G_TYPE_INVALID);

  std::vector<std::string> messages;
  g_log_set_default_handler (collect_message, &messages);

  // A zeroed value has the type G_TYPE_INVALID, which is also what the
  // exported variables hold until registration.
  GValue zeroed = G_VALUE_INIT;
  CHILD_CHECK (checks, !G_VALUE_HOLDS_FRACTION (&zeroed));
  CHILD_CHECK (checks, !G_VALUE_HOLDS_UNSIGNED_PAIR (&zeroed));

  gint num = 11, denom = 13;
  CHILD_CHECK (checks, !g_value_set_fraction (&zeroed, 1, 2));
  CHILD_CHECK (checks, !g_value_get_fraction (&zeroed, &num, &denom));
  CHILD_CHECK (checks, num == 11 && denom == 13);

  guint a = 11, b = 13;
  CHILD_CHECK (checks, !g_value_set_unsigned_pair (&zeroed, 1, 2));
  CHILD_CHECK (checks, !g_value_get_unsigned_pair (&zeroed, &a, &b));
  CHILD_CHECK (checks, a == 11 && b == 13);

  CHILD_CHECK (checks, zeroed.g_type == G_TYPE_INVALID);
  CHILD_CHECK (checks, zeroed.data[0].v_uint64 == 0 && zeroed.data[1].v_uint64 == 0);

  const std::vector<std::string> expected = {
    "g_value_set_fraction: assertion 'G_VALUE_HOLDS_FRACTION (value)' failed",
    "g_value_get_fraction: assertion 'G_VALUE_HOLDS_FRACTION (value)' failed",
    "g_value_set_unsigned_pair: assertion 'G_VALUE_HOLDS_UNSIGNED_PAIR (value)' failed",
    "g_value_get_unsigned_pair: assertion 'G_VALUE_HOLDS_UNSIGNED_PAIR (value)' failed",
  };
  CHILD_CHECK (checks, messages == expected);
  for (const std::string &message : messages)
    fprintf (stderr, "logged: %s\n", message.c_str ());
  checks.exit_with_result ();
}

class TypeRegistrationDeathTest : public ::testing::Test {
protected:
  void SetUp () override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
};

TEST_F (TypeRegistrationDeathTest, NameTakenGivesInvalidTypeToEveryCaller)
{
  EXPECT_EXIT (register_fraction_with_name_taken (), ::testing::ExitedWithCode (0),
               "cannot register existing type 'GFraction'");
}

TEST_F (TypeRegistrationDeathTest, NoFundamentalIdLeftGivesInvalidTypeToEveryCaller)
{
  EXPECT_EXIT (register_types_with_no_fundamental_id_left (), ::testing::ExitedWithCode (0),
               "g_type_register_fundamental: assertion 'type_id > 0' failed");
}

TEST_F (TypeRegistrationDeathTest, UnregisteredTypesHoldNoValue)
{
  EXPECT_EXIT (use_zeroed_value_before_registration (), ::testing::ExitedWithCode (0), "");
}

} // namespace
