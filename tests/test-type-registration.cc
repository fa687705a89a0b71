// The first calls of the two type getters in a process: concurrent calls
// register each type once, a registration that GObject refuses gives every
// caller G_TYPE_INVALID without blocking anybody, and the check macros
// refuse every value while their type is unregistered.
//
// Every scenario needs a process in which the library has not registered
// its types yet. The concurrency test runs in the test process itself and
// is the only code there that calls the getters; the other scenarios run in
// freshly executed children ("threadsafe" death tests), which report their
// checks through their exit status; the race between the two types' first
// registrations, which a single process shows only now and then, runs in
// many processes forked from such a child.
#include "url-option-parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <sys/wait.h>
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
// returned, when it must already be set, as the check macros read it.
SeenTypes
get_both_types (int index)
{
  SeenTypes seen = {};
  if (index % 2 == 0) {
    seen.fraction = g_fraction_get_type ();
    seen.fraction_variable = g_atomic_pointer_get (&_g_fraction_type);
    seen.pair = g_unsigned_pair_get_type ();
    seen.pair_variable = g_atomic_pointer_get (&_g_unsigned_pair_type);
  } else {
    seen.pair = g_unsigned_pair_get_type ();
    seen.pair_variable = g_atomic_pointer_get (&_g_unsigned_pair_type);
    seen.fraction = g_fraction_get_type ();
    seen.fraction_variable = g_atomic_pointer_get (&_g_fraction_type);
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

// One thread of a server starting cold: a fresh context parses a request
// that needs one of the two types first (even threads: a frame rate, odd
// threads: a crop size) and checks what it stored.
int
parse_first_request (int index)
{
  static const gchar *video[] = { "jpeg", "h264", nullptr };
  UrlOptionParserContext *context = url_option_parser_context_new ();
  url_option_parser_set_supported_video_media_types (context, "h264", video, nullptr);

  const bool fraction_first = index % 2 == 0;
  GHashTable *values = nullptr;
  GError *error = nullptr;
  bool ok = url_option_parser_parse (
      context, fraction_first ? "fps=30000/1001" : "videocodec=jpeg&cropsize=640x480", &values,
      &error);
  if (error) {
    fprintf (stderr, "refused: %s\n", error->message);
    g_error_free (error);
  }
  if (ok && fraction_first) {
    auto *fps = static_cast<GValue *> (g_hash_table_lookup (values, "fps"));
    gint num = 0, denom = 0;
    ok = fps && G_VALUE_HOLDS_FRACTION (fps) && !G_VALUE_HOLDS_UNSIGNED_PAIR (fps)
         && g_value_get_fraction (fps, &num, &denom) && num == 30000 && denom == 1001;
  } else if (ok) {
    auto *cropsize = static_cast<GValue *> (g_hash_table_lookup (values, "cropsize"));
    guint width = 0, height = 0;
    ok = cropsize && G_VALUE_HOLDS_UNSIGNED_PAIR (cropsize) && !G_VALUE_HOLDS_FRACTION (cropsize)
         && g_value_get_unsigned_pair (cropsize, &width, &height) && width == 640 && height == 480;
  }
  if (values)
    g_hash_table_unref (values);
  g_object_unref (context);
  return ok;
}

gint messages_logged = 0;

void
count_message (const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
  g_atomic_int_inc (&messages_logged);
  fprintf (stderr, "logged: %s\n", message);
}

[[noreturn]] void
start_cold_server ()
{
  g_log_set_default_handler (count_message, nullptr);
  // Not vector<bool>, whose elements share bytes between threads.
  std::vector<int> parsed = call_from_threads<int> (parse_first_request);

  ChildChecks checks;
  for (int ok : parsed)
    CHILD_CHECK (checks, ok);
  GType fraction = g_fraction_get_type ();
  GType pair = g_unsigned_pair_get_type ();
  CHILD_CHECK (checks, fraction != G_TYPE_INVALID && pair != G_TYPE_INVALID);
  CHILD_CHECK (checks, fraction != pair);
  CHILD_CHECK (checks, g_strcmp0 (g_type_name (fraction), "GFraction") == 0);
  CHILD_CHECK (checks, g_strcmp0 (g_type_name (pair), "GUnsignedPair") == 0);
  CHILD_CHECK (checks, _g_fraction_type == fraction && _g_unsigned_pair_type == pair);
  CHILD_CHECK (checks, g_atomic_int_get (&messages_logged) == 0);
  checks.exit_with_result ();
}

// In one process the two registrations collide only now and then (about 3
// processes in 100 collided before they were serialised), so the cold start
// runs in many processes forked from one in which neither type is
// registered yet. A fork costs many times more under a sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int COLD_STARTS = 200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int COLD_STARTS = 200;
#else
constexpr int COLD_STARTS = 1000;
#endif
#else
constexpr int COLD_STARTS = 1000;
#endif

[[noreturn]] void
start_cold_servers ()
{
  ChildChecks checks;
  CHILD_CHECK (checks, _g_fraction_type == G_TYPE_INVALID && _g_unsigned_pair_type == G_TYPE_INVALID);
  alarm (WATCHDOG_SECONDS * 3);

  int broken = 0;
  for (int i = 0; i < COLD_STARTS; i++) {
    fflush (nullptr);
    pid_t pid = fork ();
    if (pid == 0)
      start_cold_server ();
    int status = 0;
    if (pid < 0 || waitpid (pid, &status, 0) != pid || !WIFEXITED (status) || WEXITSTATUS (status) != 0)
      broken++;
  }
  fprintf (stderr, "cold starts broken: %d of %d\n", broken, COLD_STARTS);
  CHILD_CHECK (checks, broken == 0);
  checks.exit_with_result ();
}

class TypeRegistrationDeathTest : public ::testing::Test {
protected:
  void SetUp () override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
};

TEST_F (TypeRegistrationDeathTest, ColdStartsInManyProcessesGetTwoDistinctTypes)
{
  EXPECT_EXIT (start_cold_servers (), ::testing::ExitedWithCode (0), "cold starts broken: 0 of");
}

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
