// The first stage of a parse: splitting, stream profile expansion, value
// decoding and what the raw values table holds afterwards. The context has
// a video set whose media type has no options, so the second stage leaves
// the raw values alone.
#include "test-support.h"

#include <vector>

namespace {

using Entries = std::map<std::string, std::string>;

// Builds the starting state of the tests that need a parse to get as far as its tokens: without a
// video or audio set, a parse fails before it stores anything.
ContextPtr
configured_context ()
{
  ContextPtr context = new_context ();
  const gchar *types[] = { "plain", nullptr };
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
  // only work in functions that return void.
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "plain", types,
                                                                  nullptr));
  return context;
}

// One row of the decoding table. The name becomes part of the test's name, so it must be unique in
// the table and consist of letters, digits and underscores. The raw entries are the whole expected
// table, not a subset.
struct DecodingCase {
  const char *name;
  const char *options;
  Entries raw;
};

// Rows are shown by name: GoogleTest's fallback dumps the bytes of the row,
// padding inside its std::map included, which are never initialised.
void
PrintTo (const DecodingCase &c, std::ostream *os)
{
  *os << c.name;
}

// Deriving from GLibLogTest means that a row also fails when the parse logs any GLib message,
// since these tests announce none.
class DecodingTest : public GLibLogTest, public ::testing::WithParamInterface<DecodingCase> {};

TEST_P (DecodingTest, StoresRawValues)
{
  const DecodingCase &c = GetParam ();
  ContextPtr context = configured_context ();
  GHashTable *result = nullptr;
  ErrorHolder error;

  // The message after << is evaluated only when the assertion fails, so the error is not
  // dereferenced after a successful parse, when it is NULL.
  ASSERT_TRUE (url_option_parser_parse (context.get (), c.options, &result, error.out ()))
      << error.get ()->message;
  // A successful parse hands the caller a reference to the result table; the holder releases it
  // however the test ends.
  HashTablePtr owned (result);
  EXPECT_EQ (raw_entries (url_option_parser_get_raw_values (context.get ())), c.raw);
}

// Splitting comes before decoding, so an escaped & or = stays inside its value. Decoding is a
// single pass from left to right: in %2541, %25 gives % and 41 is left as text, so the value is
// %41 and not A. In %%41 the first % has no two hex digits after it and stays, then %41 gives A.
// In caf%E9 the lone byte E9 is not valid UTF-8, so it is taken as Latin-1 and stored as C3 A9,
// the same bytes that caf%C3%A9 gives directly.
const DecodingCase DECODING_CASES[] = {
  { "plain", "fps=25", { { "fps", "25" } } },
  { "leading_question_mark", "?fps=25", { { "fps", "25" } } },
  { "second_question_mark_is_in_the_name", "??fps=25", { { "?fps", "25" } } },
  { "empty_tokens_skipped", "fps=25&&resolution=640x480&", { { "fps", "25" }, { "resolution", "640x480" } } },
  { "leading_ampersand", "&fps=25", { { "fps", "25" } } },
  { "plus_and_escape", "v=a+b%20c", { { "v", "a b c" } } },
  { "percent_at_end", "v=100%", { { "v", "100%" } } },
  { "percent_before_non_hex", "v=%zz1", { { "v", "%zz1" } } },
  { "percent_with_one_digit", "v=%4", { { "v", "%4" } } },
  { "percent_before_escape", "v=%%41", { { "v", "%A" } } },
  { "percent_then_plus", "v=%+1", { { "v", "% 1" } } },
  { "escaped_plus", "v=%2B", { { "v", "+" } } },
  { "hex_digits_any_case", "v=%2b%2B", { { "v", "++" } } },
  { "escaped_percent_not_decoded_again", "v=%2541", { { "v", "%41" } } },
  { "escaped_ampersand", "v=a%26b=c", { { "v", "a&b=c" } } },
  { "nul_ends_value", "v=ab%00cd", { { "v", "ab" } } },
  { "nul_alone_gives_empty_value", "v=%00", { { "v", "" } } },
  { "latin1_converted", "v=caf%E9", { { "v", "caf\xc3\xa9" } } },
  { "utf8_kept", "v=caf%C3%A9", { { "v", "caf\xc3\xa9" } } },
  { "name_not_decoded", "my%20name=1&a+b=2", { { "my%20name", "1" }, { "a+b", "2" } } },
  { "value_keeps_further_equals", "a=b=c", { { "a", "b=c" } } },
  { "later_option_wins", "fps=25&fps=30", { { "fps", "30" } } },
  { "empty_value_skipped", "fps=&v=1", { { "v", "1" } } },
  { "streamprofile_is_ordinary_without_table", "streamprofile=hd", { { "streamprofile", "hd" } } },
};

// The lambda names each test after its row instead of its index, so a failure reads as
// Cases/DecodingTest.StoresRawValues/percent_at_end.
INSTANTIATE_TEST_SUITE_P (Cases, DecodingTest, ::testing::ValuesIn (DECODING_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// One row for a parse that must fail. Code and message are both compared, as several rows share a
// code and differ only in the message.
struct FailureCase {
  const char *name;
  const char *options;
  int code;
  const char *message;
  Entries raw; // what stays in the raw values table
};

void
PrintTo (const FailureCase &c, std::ostream *os)
{
  *os << c.name;
}

class DecodingFailureTest : public GLibLogTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P (DecodingFailureTest, FailsAndKeepsEarlierTokens)
{
  const FailureCase &c = GetParam ();
  ContextPtr context = configured_context ();
  GHashTable *result = nullptr;
  ErrorHolder error;

  EXPECT_FALSE (url_option_parser_parse (context.get (), c.options, &result, error.out ()));
  // The failed call must leave the location NULL. That is why nothing is released here and why the
  // same variable can be passed again below, where a non-NULL location would break a precondition.
  EXPECT_EQ (result, nullptr);
  EXPECT_TRUE (IsError (error.get (), c.code, c.message));
  // A failure does not roll back: with fps=25&bogus&compression=30 the table keeps fps, and
  // compression is never reached.
  EXPECT_EQ (raw_entries (url_option_parser_get_raw_values (context.get ())), c.raw);

  // The result alone reports the failure when there is no error location.
  ContextPtr fresh = configured_context ();
  // A second context repeats the parse from an empty raw values table, because entries kept by the
  // first one would count for this parse too.
  EXPECT_FALSE (url_option_parser_parse (fresh.get (), c.options, &result, nullptr));
  EXPECT_EQ (result, nullptr);
}

constexpr int INVALID_OPTION = URL_OPTION_PARSER_ERROR_INVALID_OPTION;
constexpr int NO_OPTIONS = URL_OPTION_PARSER_ERROR_NO_OPTIONS;

// INVALID_OPTION comes from a malformed token and ends the parse there. NO_OPTIONS is reported
// when the tokens run out and the raw values table is still empty, so fps= belongs to it: the
// token is well formed but skipped for its empty value. A lone = shows that the empty name is
// checked before the empty value.
const FailureCase FAILURE_CASES[] = {
  { "empty_name", "=5", INVALID_OPTION, "empty option name", {} },
  { "lone_equals", "=", INVALID_OPTION, "empty option name", {} },
  { "no_equals", "fps", INVALID_OPTION, "option fps lacks =", {} },
  { "stops_at_bad_token", "fps=25&bogus&compression=30", INVALID_OPTION, "option bogus lacks =",
    { { "fps", "25" } } },
  { "empty_string", "", NO_OPTIONS, "no options to parse", {} },
  { "question_mark_only", "?", NO_OPTIONS, "no options to parse", {} },
  { "only_empty_tokens", "&&&", NO_OPTIONS, "no options to parse", {} },
  { "only_empty_value", "fps=", NO_OPTIONS, "no options to parse", {} },
};

INSTANTIATE_TEST_SUITE_P (Cases, DecodingFailureTest, ::testing::ValuesIn (FAILURE_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// Stream profiles: the profile table maps hd to an option string.
struct ProfileCase {
  const char *name;
  const char *options;
  Entries raw;          // after success, or what stays after failure
  const char *message;  // NULL for success
};

void
PrintTo (const ProfileCase &c, std::ostream *os)
{
  *os << c.name;
}

class StreamProfileTest : public GLibLogTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P (StreamProfileTest, ExpandsTokens)
{
  const ProfileCase &c = GetParam ();
  ContextPtr context = configured_context ();
  // The table has no free functions because its keys and values are all string literals.
  HashTablePtr profiles (g_hash_table_new (g_str_hash, g_str_equal));
  // The leading & makes an empty first piece, which the expansion has to skip.
  g_hash_table_insert (profiles.get (), (gpointer) "hd", (gpointer) "&resolution=1920x1080&fps=30");
  g_hash_table_insert (profiles.get (), (gpointer) "nested", (gpointer) "streamprofile=hd&a=1");
  g_hash_table_insert (profiles.get (), (gpointer) "empty_pieces", (gpointer) "a=1&&b=2&");
  g_hash_table_insert (profiles.get (), (gpointer) "broken", (gpointer) "a=1&oops&b=2");
  g_hash_table_insert (profiles.get (), (gpointer) "q", (gpointer) "?a=1");
  g_hash_table_insert (profiles.get (), (gpointer) "x=y", (gpointer) "eq=1");
  ASSERT_TRUE (url_option_parser_set_stream_profiles (context.get (), profiles.get ()));

  GHashTable *result = nullptr;
  ErrorHolder error;
  // The outcome is kept instead of asserted at once, since the rows include both successes and
  // failures.
  gboolean ok = url_option_parser_parse (context.get (), c.options, &result, error.out ());
  HashTablePtr owned (result);
  if (c.message) {
    EXPECT_FALSE (ok);
    // The NULL check turns a missing error into a failed comparison instead of a crash.
    EXPECT_EQ (error.get () ? std::string (error.get ()->message) : "", c.message);
  } else {
    EXPECT_TRUE (ok) << error.get ()->message;
  }
  // Compared on both paths: the row with the broken profile must still hold a=1, stored before the
  // bad piece.
  EXPECT_EQ (raw_entries (url_option_parser_get_raw_values (context.get ())), c.raw);
}

// A profile is expanded where its token stands and the later entry wins: streamprofile=hd&fps=10
// stores fps 30 and then 10, while the reverse order ends with 30. Only the first = splits the
// token, so streamprofile=x=y looks up x=y. An unknown profile is not an error in itself; alone it
// leaves the table empty, which then fails as no options. In the broken profile a=1 is stored,
// oops fails, and neither b=2 nor c=3 is reached.
const ProfileCase PROFILE_CASES[] = {
  { "profile_then_override", "streamprofile=hd&fps=10",
    { { "resolution", "1920x1080" }, { "fps", "10" } }, nullptr },
  { "override_then_profile", "fps=10&streamprofile=hd",
    { { "resolution", "1920x1080" }, { "fps", "30" } }, nullptr },
  { "nested_token_not_expanded", "streamprofile=nested",
    { { "streamprofile", "hd" }, { "a", "1" } }, nullptr },
  { "empty_pieces_skipped", "streamprofile=empty_pieces", { { "a", "1" }, { "b", "2" } }, nullptr },
  { "question_mark_kept_in_profile", "streamprofile=q", { { "?a", "1" } }, nullptr },
  { "name_with_equals", "streamprofile=x=y", { { "eq", "1" } }, nullptr },
  { "case_sensitive_prefix", "StreamProfile=hd", { { "StreamProfile", "hd" } }, nullptr },
  { "unknown_dropped", "streamprofile=nosuch&v=1", { { "v", "1" } }, nullptr },
  { "empty_name_dropped", "streamprofile=", {}, "no options to parse" },
  { "unknown_alone", "streamprofile=nosuch", {}, "no options to parse" },
  { "piece_without_equals", "streamprofile=broken&c=3", { { "a", "1" } }, "option oops lacks =" },
};

INSTANTIATE_TEST_SUITE_P (Cases, StreamProfileTest, ::testing::ValuesIn (PROFILE_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

TEST_F (GLibLogTest, ProfileTableChangesAreSeenByLaterParses)
{
  ContextPtr context = configured_context ();
  HashTablePtr profiles (g_hash_table_new (g_str_hash, g_str_equal));
  ASSERT_TRUE (url_option_parser_set_stream_profiles (context.get (), profiles.get ()));
  // Inserted after the table was handed over, so the parse finds this profile only if the context
  // reads the caller's table itself and not a copy made earlier.
  g_hash_table_insert (profiles.get (), (gpointer) "late", (gpointer) "a=1");

  GHashTable *result = nullptr;
  ASSERT_TRUE (url_option_parser_parse (context.get (), "streamprofile=late", &result, nullptr));
  g_hash_table_unref (result);
  EXPECT_EQ (raw_entries (url_option_parser_get_raw_values (context.get ())), (Entries{ { "a", "1" } }));
}

// The form for bindings copies the profiles: the variant goes away with
// the call, and a name given twice keeps its last entry.
TEST_F (GLibLogTest, ProfilesFromVariantAreCopies)
{
  ContextPtr context = configured_context ();
  HashTablePtr table (g_hash_table_new (g_str_hash, g_str_equal));
  // This profile is installed first to show that the variant replaces the whole set:
  // streamprofile=old is dropped below and o=1 never appears.
  g_hash_table_insert (table.get (), (gpointer) "old", (gpointer) "o=1");
  ASSERT_TRUE (url_option_parser_set_stream_profiles (context.get (), table.get ()));

  gchar *name = g_strdup ("hd");
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("a{ss}"));
  // An a{ss} variant may hold the same key twice. The second entry replaces the first as a whole.
  g_variant_builder_add (&builder, "{ss}", name, "fps=25");
  g_variant_builder_add (&builder, "{ss}", name, "resolution=1920x1080&fps=30");
  // The builder has copied the name into its entries, so it can be freed before the variant is
  // finished.
  g_free (name);
  // Floating: the call takes the reference over.
  ASSERT_TRUE (url_option_parser_set_stream_profiles_from_variant (context.get (),
                                                                   g_variant_builder_end (&builder)));

  GHashTable *result = nullptr;
  ASSERT_TRUE (url_option_parser_parse (context.get (), "streamprofile=hd&streamprofile=old", &result, nullptr));
  g_hash_table_unref (result);
  EXPECT_EQ (raw_entries (url_option_parser_get_raw_values (context.get ())),
             (Entries{ { "resolution", "1920x1080" }, { "fps", "30" } }));
}

TEST_F (GLibLogTest, EarlierRawValuesCountForLaterParses)
{
  ContextPtr context = configured_context ();
  GHashTable *result = nullptr;
  ASSERT_TRUE (url_option_parser_parse (context.get (), "a=1", &result, nullptr));
  // Clearing sets the pointer back to NULL as well as dropping the reference; the next parse
  // requires a location that holds NULL.
  g_clear_pointer (&result, g_hash_table_unref);

  // An empty option string no longer fails: the table still holds a=1.
  ASSERT_TRUE (url_option_parser_parse (context.get (), "", &result, nullptr));
  g_clear_pointer (&result, g_hash_table_unref);
  ASSERT_TRUE (url_option_parser_parse (context.get (), "b=2", &result, nullptr));
  g_clear_pointer (&result, g_hash_table_unref);
  EXPECT_EQ (raw_entries (url_option_parser_get_raw_values (context.get ())),
             (Entries{ { "a", "1" }, { "b", "2" } }));
}

// The strings that a parse reads may be ones it replaces in the raw values
// table: an option string that is a raw value of the context (as a caller's
// parser may hand its option's value to a nested parse), and, with the raw
// values table installed as the profile table, a profile. Every profile is
// looked up before any option of the string is stored.
TEST_F (GLibLogTest, ParseReadsStringsThatItReplaces)
{
  ContextPtr context = configured_context ();
  GHashTable *raw = url_option_parser_get_raw_values (context.get ());
  GHashTable *result = nullptr;
  // The escaped & and = keep this a single token, whose decoded value is sub=done&a=1&b=2.
  ASSERT_TRUE (url_option_parser_parse (context.get (), "sub=sub%3Ddone%26a%3D1%26b%3D2", &result, nullptr));
  g_clear_pointer (&result, g_hash_table_unref);
  // The option string is the table's own value of sub. Its first token replaces that value with
  // done while a=1 and b=2 are still to be read.
  EXPECT_TRUE (url_option_parser_parse (context.get (), static_cast<const gchar *> (g_hash_table_lookup (raw, "sub")),
                                        &result, nullptr));
  g_clear_pointer (&result, g_hash_table_unref);
  EXPECT_EQ (raw_entries (raw), (Entries{ { "sub", "done" }, { "a", "1" }, { "b", "2" } }));

  ContextPtr own_profiles = configured_context ();
  raw = url_option_parser_get_raw_values (own_profiles.get ());
  // From here on the table that tokens are stored in is also the one that profiles are looked up
  // in.
  ASSERT_TRUE (url_option_parser_set_stream_profiles (own_profiles.get (), raw));
  // The profile p does not exist yet when profiles are looked up, although the same string stores
  // it first, so streamprofile=p is dropped and only p remains.
  EXPECT_TRUE (url_option_parser_parse (own_profiles.get (), "p=a%3D1%26p%3D2%26b%3D3&streamprofile=p", &result,
                                        nullptr));
  g_clear_pointer (&result, g_hash_table_unref);
  EXPECT_EQ (raw_entries (raw), (Entries{ { "p", "a=1&p=2&b=3" } }));
  // Now p is found and expands to a=1, p=2 and b=3. The second piece overwrites the very text
  // being expanded, yet b=3 and then c=4 must still arrive.
  EXPECT_TRUE (url_option_parser_parse (own_profiles.get (), "streamprofile=p&c=4", &result, nullptr));
  g_clear_pointer (&result, g_hash_table_unref);
  EXPECT_EQ (raw_entries (raw), (Entries{ { "p", "2" }, { "a", "1" }, { "b", "3" }, { "c", "4" } }));
}

TEST_F (GLibLogTest, NothingIsStoredWithoutMediaTypes)
{
  ContextPtr context = new_context ();
  GHashTable *result = nullptr;
  ErrorHolder error;
  EXPECT_FALSE (url_option_parser_parse (context.get (), "fps=25", &result, error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_MEDIA_TYPE, "no media type(s) set"));
  // The media type check comes before any token is stored, so fps=25 leaves no trace.
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_raw_values (context.get ())), 0u);
  EXPECT_EQ (result, nullptr);
}

// One of the two sets is enough to pass the check that fails in the test above; no video set is
// needed.
TEST_F (GLibLogTest, AudioSetAloneIsEnough)
{
  ContextPtr context = new_context ();
  const gchar *types[] = { "g711", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_audio_media_types (context.get (), "g711", types, nullptr));
  GHashTable *result = nullptr;
  ASSERT_TRUE (url_option_parser_parse (context.get (), "a=1", &result, nullptr));
  g_hash_table_unref (result);
}

// Each call gets right only the arguments whose checks have been covered already, so the single
// critical it logs shows which check comes next. The first call passes NULL for all three and must
// complain about the context alone.
TEST_F (GLibLogTest, ParsePreconditionsInOrder)
{
  ContextPtr context = configured_context ();
  GHashTable *result = nullptr;
  // A borrowed table that serves as a non-NULL result location; the test holds no reference to it
  // and must not release it.
  GHashTable *occupied = url_option_parser_get_parsed_values (context.get ());
  ErrorHolder error;

  // Announced before the call, because the fixture compares each message at the moment it is
  // logged.
  ExpectCritical (Assertion ("url_option_parser_parse", "context != NULL"));
  EXPECT_FALSE (url_option_parser_parse (nullptr, nullptr, nullptr, error.out ()));
  ExpectCritical (Assertion ("url_option_parser_parse", "options != NULL"));
  EXPECT_FALSE (url_option_parser_parse (context.get (), nullptr, nullptr, error.out ()));
  ExpectCritical (Assertion ("url_option_parser_parse", "result != NULL"));
  EXPECT_FALSE (url_option_parser_parse (context.get (), "a=1", nullptr, error.out ()));
  ExpectCritical (Assertion ("url_option_parser_parse", "*result == NULL"));
  EXPECT_FALSE (url_option_parser_parse (context.get (), "a=1", &occupied, error.out ()));

  // A broken precondition is reported through the log only, so the error location stays unset.
  EXPECT_EQ (error.get (), nullptr);
  // The rejected call must not overwrite or clear a result location that is already in use.
  EXPECT_EQ (occupied, url_option_parser_get_parsed_values (context.get ()));
  EXPECT_EQ (result, nullptr);
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_raw_values (context.get ())), 0u);
}

} // namespace
