// Parsers that carry state: their registration with user data and a
// destroy function, the calls with which they read their raw value and
// store their result, and how the option list shows them.
#include "test-support.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The state of a parser of the caller's: the highest zoom this camera's
// lens has, and what became of the state.
struct ZoomState {
  // Inclusive upper bound of the range parse_zoom accepts. The lower bound is 1, so a state needs
  // a limit of at least 1 before its parser runs.
  guint limit = 0;
  // Counts refused values as well as stored ones.
  int calls = 0;
  // A counter and not a flag, so that a destroy function run twice shows as 2.
  int destroyed = 0;
};

// Frees nothing: the states it is given are locals of the tests, which read the counter after the
// registration has gone.
void
count_destroy (gpointer data)
{
  static_cast<ZoomState *> (data)->destroyed++;
}

// Refuses a zoom above the limit held in its data, stores the others as a
// guint.
gboolean
parse_zoom (UrlOptionParserContext *context, const gchar *option_name, gpointer user_data,
            GError **error)
{
  auto *state = static_cast<ZoomState *> (user_data);
  // Counted before the value is checked, so a refusal leaves a trace too.
  state->calls++;
  const gchar *text = url_option_parser_get_raw_value (context, option_name);
  guint64 zoom;
  // Both bounds are inclusive: with a limit of 4, "4" passes and "7" is refused. GLib's own error
  // is dropped, because the message set below names the option and the text.
  if (!g_ascii_string_to_unsigned (text, 10, 1, state->limit, &zoom, nullptr)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "zoom out of range for option %s: %s", option_name, text);
    return FALSE;
  }
  ScopedValue value (G_TYPE_UINT);
  // The cast loses nothing, since the accepted zoom is at most the limit, itself a guint.
  g_value_set_uint (value.get (), guint (zoom));
  return url_option_parser_store_value (context, option_name, value.get ());
}

// Breaks the GError convention on purpose: it returns FALSE and leaves the error unset, so the
// caller of the parser has to supply one.
gboolean
refuse_without_error (UrlOptionParserContext *, const gchar *, gpointer, GError **)
{
  return FALSE;
}

// A request without videocodec gets the h264 options on this context, which the tests below rely
// on when they register for "h264".
ContextPtr
camera_context ()
{
  ContextPtr context = new_context ();
  const gchar *video[] = { "jpeg", "h264", "h265", nullptr };
  // EXPECT and not ASSERT, since a fatal GoogleTest assertion needs a function that returns void.
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "h264", video,
                                                                  nullptr));
  return context;
}

// Gives back the result table's reference at once and returns just the verdict; the tests read the
// values through the context instead. `error` may be NULL.
gboolean
parse_request (UrlOptionParserContext *context, const char *request, GError **error)
{
  GHashTable *result = nullptr;
  gboolean parsed = url_option_parser_parse (context, request, &result, error);
  if (result)
    g_hash_table_unref (result);
  return parsed;
}

// The listed entry of `option_name` in `media_type` ("" for generic), or
// NULL.
GVariant *
listed_entry (GVariant *list, const char *media_type, const char *option_name)
{
  // g_variant_get_child_value hands out a new reference for each entry. The match is returned with
  // its reference, which the caller must drop; the entries passed over are released here.
  for (gsize i = 0; i < g_variant_n_children (list); i++) {
    GVariant *entry = g_variant_get_child_value (list, i);
    const gchar *option, *type;
    // "&s" borrows the strings from the entry, so they are compared before it is released. An
    // entry that lacks either key ends the chain early, and the unset pointers are not read.
    if (g_variant_lookup (entry, "option", "&s", &option) &&
        g_variant_lookup (entry, "media_type", "&s", &type) &&
        g_str_equal (option, option_name) && g_str_equal (type, media_type))
      return entry;
    g_variant_unref (entry);
  }
  return nullptr;
}

std::string
listed_field (UrlOptionParserContext *context, const char *media_type, const char *option_name,
              const char *field)
{
  GVariant *list = url_option_parser_list_options (context);
  GVariant *entry = listed_entry (list, media_type, option_name);
  // The entry holds a reference of its own, so the list can go first.
  g_variant_unref (list);
  if (!entry)
    return "(not listed)";
  const gchar *text = nullptr;
  // Copied into a std::string because the looked-up text points into the entry released on the
  // next line. "(none)" means that the entry lacks the field as a string, "(not listed)" that
  // there is no such entry.
  std::string found = g_variant_lookup (entry, field, "&s", &text) ? text : "(none)";
  g_variant_unref (entry);
  return found;
}

TEST_F (GLibLogTest, ParserReadsItsStateAndRefusesWithItsError)
{
  // One parser function with two states: zoom=7 passes on the lens of ten and fails on the lens of
  // four, so the verdict can come from nothing but the user data.
  ZoomState lens_of_four{ .limit = 4 }, lens_of_ten{ .limit = 10 };
  ContextPtr four = camera_context (), ten = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option_with_data (four.get (), nullptr, "zoom", nullptr,
                                                       parse_zoom, &lens_of_four, nullptr));
  ASSERT_TRUE (url_option_parser_add_option_with_data (ten.get (), "h264", "zoom", nullptr,
                                                       parse_zoom, &lens_of_ten, nullptr));
  ErrorHolder error;

  ASSERT_TRUE (parse_request (four.get (), "zoom=4&fps=25", error.out ()));
  EXPECT_EQ (parsed_value (four.get (), "zoom"), "guint:4");
  EXPECT_EQ (parsed_value (four.get (), "fps"), "GFraction:25/1");
  ASSERT_TRUE (parse_request (ten.get (), "zoom=7", error.out ()));
  EXPECT_EQ (parsed_value (ten.get (), "zoom"), "guint:7");

  // A fresh context for the refusal, as a server parses each request.
  four = camera_context ();
  // The same state as before, so its call count runs on over both contexts.
  ASSERT_TRUE (url_option_parser_add_option_with_data (four.get (), nullptr, "zoom", nullptr,
                                                       parse_zoom, &lens_of_four, nullptr));
  EXPECT_FALSE (parse_request (four.get (), "zoom=7", error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                        "zoom out of range for option zoom: 7"));
  // Registered for h264 only, the parser does not serve a jpeg request.
  ASSERT_TRUE (parse_request (ten.get (), "videocodec=jpeg&zoom=99", error.out ()));
  // The one call is for zoom=7. Had the parser run for zoom=99, the value would have exceeded the
  // limit of 10 and failed the parse.
  EXPECT_EQ (lens_of_ten.calls, 1);
  // One call for zoom=4, which was stored, and one for zoom=7, which was refused.
  EXPECT_EQ (lens_of_four.calls, 2);
}

TEST_F (GLibLogTest, RefusalWithoutAnErrorIsReportedAsInvalidValue)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), nullptr, "zoom", nullptr,
                                                       refuse_without_error, nullptr, nullptr));
  ErrorHolder error;
  EXPECT_FALSE (parse_request (context.get (), "zoom=3", error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                        "value refused for option zoom"));
  // With no place to put an error, the refusal must still come back as FALSE.
  EXPECT_FALSE (parse_request (context.get (), "zoom=3", nullptr));
}

// How a registration ends, and how often its destroy function has run
// after each step: exactly once in the end, whatever ends it.
struct RegistrationEnd {
  const char *name;
  // Runs between two parses of the same context. It may do nothing, which leaves the registration
  // to end with the context.
  std::function<void (UrlOptionParserContext *)> end;
};

TEST_F (GLibLogTest, DestroyRunsExactlyOnce)
{
  // Lives outside the loop because the first lambda holds a reference to it.
  ZoomState later;
  const RegistrationEnd ends[] = {
    { "replaced by a parser with data",
      [&later] (UrlOptionParserContext *context) {
        url_option_parser_add_option_with_data (context, "h264", "zoom", nullptr, parse_zoom,
                                                &later, count_destroy);
      } },
    { "replaced by a parser without data",
      [] (UrlOptionParserContext *context) {
        url_option_parser_add_option (context, "h264", "zoom", parse_uint);
      } },
    { "replaced with a summary",
      [] (UrlOptionParserContext *context) {
        url_option_parser_add_option_full (context, "h264", "zoom", parse_uint, "Zoom");
      } },
    { "context finalised", [] (UrlOptionParserContext *) {} },
  };
  for (const RegistrationEnd &end : ends) {
    SCOPED_TRACE (end.name);
    ZoomState state{ .limit = 10 };
    // Assigned anew and not redeclared: the lambda keeps referring to this object, and both
    // counters start each round at 0.
    later = { .limit = 10 };
    ContextPtr context = camera_context ();
    ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), "h264", "zoom", nullptr,
                                                         parse_zoom, &state, count_destroy));
    ASSERT_TRUE (parse_request (context.get (), "zoom=2", nullptr));
    // Use alone must not end a registration.
    EXPECT_EQ (state.destroyed, 0);
    end.end (context.get ());
    // Shows that the option still parses after the replacement, or with the first parser where
    // nothing replaced it.
    ASSERT_TRUE (parse_request (context.get (), "zoom=3", nullptr));
    // Must come before the counts are checked, as this is what ends the registrations still in
    // place.
    context.reset ();
    EXPECT_EQ (state.destroyed, 1);
    // The later registration with data served the second parse, and its
    // destroy function ran at the end too.
    EXPECT_EQ (later.destroyed, later.calls);
  }
}

// The data passes to the call even when it returns FALSE, so a caller must not free it after a
// refusal. One state goes through four refusals, and its count rises by one each time.
TEST_F (GLibLogTest, RefusedRegistrationRunsDestroy)
{
  ZoomState state;
  ContextPtr context = camera_context ();
  ExpectCritical ("url_option_parser_add_option_with_data: no option table for media type mpeg4");
  EXPECT_FALSE (url_option_parser_add_option_with_data (context.get (), "mpeg4", "zoom", nullptr,
                                                        parse_zoom, &state, count_destroy));
  EXPECT_EQ (state.destroyed, 1);

  ExpectCritical (Assertion ("url_option_parser_add_option_with_data", "func != NULL"));
  EXPECT_FALSE (url_option_parser_add_option_with_data (context.get (), nullptr, "zoom", nullptr,
                                                        nullptr, &state, count_destroy));
  EXPECT_EQ (state.destroyed, 2);

  ExpectCritical (Assertion ("url_option_parser_add_option_with_data",
                             "summary == NULL || g_utf8_validate (summary, -1, NULL)"));
  // The byte 0xFF occurs in no UTF-8 text, so this summary fails validation.
  EXPECT_FALSE (url_option_parser_add_option_with_data (context.get (), nullptr, "zoom", "\xff",
                                                        parse_zoom, &state, count_destroy));
  EXPECT_EQ (state.destroyed, 3);

  ExpectCritical (Assertion ("url_option_parser_add_option_with_data", "context != NULL"));
  // Even without a context to register with, the destroy function has to run.
  EXPECT_FALSE (url_option_parser_add_option_with_data (nullptr, nullptr, "zoom", nullptr,
                                                        parse_zoom, &state, count_destroy));
  EXPECT_EQ (state.destroyed, 4);
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_raw_values (context.get ())), 0u);
  // The refused calls left no generic zoom entry behind.
  EXPECT_EQ (listed_field (context.get (), "", "zoom", "parser"), "(not listed)");
}

// A parser that replaces its own registration: its data must live until
// it returns (AddressSanitizer and memcheck see a read of freed data).
struct SelfReplacing {
  // Borrowed from the test; it must outlive the state, because the destroy function writes to it.
  std::string *log;
};

void
free_self_replacing (gpointer data)
{
  auto *state = static_cast<SelfReplacing *> (data);
  *state->log += "destroyed;";
  delete state;
}

gboolean
parse_and_replace_self (UrlOptionParserContext *context, const gchar *option_name,
                        gpointer user_data, GError **)
{
  auto *state = static_cast<SelfReplacing *> (user_data);
  // Ends the registration whose parser is running now. The next line still reads `state`, so the
  // destroy function has to wait until this call returns.
  url_option_parser_add_option (context, nullptr, "zoom", parse_uint);
  *state->log += "replaced;";
  ScopedValue value (G_TYPE_STRING);
  // A string, where parse_uint stores a guint, so the type of the parsed value tells which parser
  // served the request.
  g_value_set_string (value.get (), "first");
  return url_option_parser_store_value (context, option_name, value.get ());
}

TEST_F (GLibLogTest, RegistrationReplacedByItsOwnParserKeepsItsDataUntilItReturns)
{
  std::string log;
  ContextPtr context = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), nullptr, "zoom", nullptr,
                                                       parse_and_replace_self,
                                                       new SelfReplacing{ &log }, free_self_replacing));
  ASSERT_TRUE (parse_request (context.get (), "zoom=5", nullptr));
  // Had the destroy function run at the replacement, "destroyed;" would come first.
  EXPECT_EQ (log, "replaced;destroyed;");
  EXPECT_EQ (parsed_value (context.get (), "zoom"), "gchararray:\"first\"");
  // The second request goes to parse_uint, hence a guint now.
  ASSERT_TRUE (parse_request (context.get (), "zoom=6", nullptr));
  EXPECT_EQ (parsed_value (context.get (), "zoom"), "guint:6");
  // Unchanged by the second parse: the old data is not destroyed again.
  EXPECT_EQ (log, "replaced;destroyed;");
}

TEST_F (GLibLogTest, ListedAsCallerWithTheSummaryGiven)
{
  ZoomState state{ .limit = 4 };
  ContextPtr context = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), nullptr, "zoom",
                                                       "Optical zoom", parse_zoom, &state, nullptr));
  // Without a summary, a built-in option keeps the catalogue's.
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), "h264", "fps", nullptr,
                                                       parse_zoom, &state, nullptr));
  EXPECT_EQ (listed_field (context.get (), "", "zoom", "parser"), "caller");
  EXPECT_EQ (listed_field (context.get (), "", "zoom", "summary"), "Optical zoom");
  // The parser changes to the caller's even though the summary stays the built-in one.
  EXPECT_EQ (listed_field (context.get (), "h264", "fps", "parser"), "caller");
  EXPECT_EQ (listed_field (context.get (), "h264", "fps", "summary"), "Frames per second");
  // The prefixed name of a library parser is the same function.
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "tilt",
                                             url_option_parser_parse_int));
  EXPECT_EQ (listed_field (context.get (), "", "tilt", "parser"), "parse_int");
}

TEST_F (GLibLogTest, RawValueIsTheRawTablesEntry)
{
  ContextPtr context = camera_context ();
  EXPECT_EQ (url_option_parser_get_raw_value (context.get (), "palette"), nullptr);
  // Both values need decoding: "+" becomes a space and %31 the character "1".
  ASSERT_TRUE (parse_request (context.get (), "palette=iron+bow&zoom=%31", nullptr));
  GHashTable *raw = url_option_parser_get_raw_values (context.get ());
  EXPECT_STREQ (url_option_parser_get_raw_value (context.get (), "palette"), "iron bow");
  // Compares addresses, not text: the call returns the table's own string and no copy, so the
  // string is good for no longer than its entry.
  EXPECT_EQ (url_option_parser_get_raw_value (context.get (), "zoom"), g_hash_table_lookup (raw, "zoom"));
  EXPECT_STREQ (url_option_parser_get_raw_value (context.get (), "zoom"), "1");
  EXPECT_EQ (url_option_parser_get_raw_value (context.get (), "tilt"), nullptr);

  ExpectCritical (Assertion ("url_option_parser_get_raw_value", "context != NULL"));
  EXPECT_EQ (url_option_parser_get_raw_value (nullptr, "zoom"), nullptr);
  ExpectCritical (Assertion ("url_option_parser_get_raw_value", "option_name != NULL"));
  EXPECT_EQ (url_option_parser_get_raw_value (context.get (), nullptr), nullptr);
}

TEST_F (GLibLogTest, StoreValueKeepsCopiesOfValueAndName)
{
  ContextPtr context = camera_context ();
  GHashTable *parsed = url_option_parser_get_parsed_values (context.get ());
  // A writable array, so that the name can be altered after the store.
  gchar name[] = "zoom";
  {
    ScopedValue value (G_TYPE_STRING);
    g_value_set_string (value.get (), "wide");
    ASSERT_TRUE (url_option_parser_store_value (context.get (), name, value.get ()));
    // Neither this change nor the release of the value at the end of the block may reach the
    // stored one.
    g_value_set_string (value.get (), "changed after the store");
  }
  // Turns the buffer into "boom". A table that had kept the pointer as its key would no longer
  // find "zoom".
  name[0] = 'b';
  EXPECT_EQ (parsed_value (context.get (), "zoom"), "gchararray:\"wide\"");
  EXPECT_EQ (g_hash_table_size (parsed), 1u);

  // A new value replaces the old one, also when it is the stored one.
  ScopedValue number (G_TYPE_UINT);
  g_value_set_uint (number.get (), 3);
  ASSERT_TRUE (url_option_parser_store_value (context.get (), "zoom", number.get ()));
  EXPECT_EQ (parsed_value (context.get (), "zoom"), "guint:3");
  auto *stored = static_cast<const GValue *> (g_hash_table_lookup (parsed, "zoom"));
  // `stored` points into the entry being replaced, so the new copy must be made before the old
  // value is freed. The pointer is not used after this call.
  ASSERT_TRUE (url_option_parser_store_value (context.get (), "zoom", stored));
  EXPECT_EQ (parsed_value (context.get (), "zoom"), "guint:3");
  EXPECT_EQ (g_hash_table_size (parsed), 1u);

  // Has no type, so G_IS_VALUE fails for it.
  ScopedValue unset;
  ExpectCritical (Assertion ("url_option_parser_store_value", "G_IS_VALUE (value)"));
  EXPECT_FALSE (url_option_parser_store_value (context.get (), "zoom", unset.get ()));
  ExpectCritical (Assertion ("url_option_parser_store_value", "value != NULL"));
  EXPECT_FALSE (url_option_parser_store_value (context.get (), "zoom", nullptr));
  ExpectCritical (Assertion ("url_option_parser_store_value", "option_name != NULL"));
  EXPECT_FALSE (url_option_parser_store_value (context.get (), nullptr, number.get ()));
  ExpectCritical (Assertion ("url_option_parser_store_value", "context != NULL"));
  EXPECT_FALSE (url_option_parser_store_value (nullptr, "zoom", number.get ()));
  // The refused stores left the earlier value in place.
  EXPECT_EQ (parsed_value (context.get (), "zoom"), "guint:3");
}

// A parser that removes its own raw entry before it stores: the name it
// was handed is the raw table's key, freed with it, so it copies the name
// first, as the guide tells.
gboolean
parse_and_remove_raw_entry (UrlOptionParserContext *context, const gchar *option_name,
                            gpointer, GError **)
{
  std::string name = option_name;
  // The raw text is copied as well, since it belongs to the entry removed on the next line.
  std::string raw = url_option_parser_get_raw_value (context, option_name);
  // From here on `option_name` may dangle; the store below uses the copy.
  g_hash_table_remove (url_option_parser_get_raw_values (context), option_name);
  ScopedValue value (G_TYPE_STRING);
  g_value_set_string (value.get (), raw.c_str ());
  return url_option_parser_store_value (context, name.c_str (), value.get ());
}

TEST_F (GLibLogTest, ParserMayRemoveItsRawEntry)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), nullptr, "zoom", nullptr,
                                                       parse_and_remove_raw_entry, nullptr, nullptr));
  ASSERT_TRUE (parse_request (context.get (), "zoom=3&fps=5", nullptr));
  EXPECT_EQ (parsed_value (context.get (), "zoom"), "gchararray:\"3\"");
  // The dispatch carries on to fps although the entry it was serving has gone.
  EXPECT_EQ (parsed_value (context.get (), "fps"), "GFraction:5/1");
  EXPECT_EQ (url_option_parser_get_raw_value (context.get (), "zoom"), nullptr);
}

// A parser with data is the caller's code as a plain parser is: one that
// removes the options after its own from the raw values table leaves them
// out of the request, also on a fresh context, whose dispatch may
// otherwise hand each parser the key that the first stage stored (which
// the removal freed).
gboolean
parse_and_remove_later_options (UrlOptionParserContext *context, const gchar *option_name,
                                gpointer, GError **)
{
  // The parser's own entry stays, so `option_name` and its raw value remain usable below.
  for (const char *later : { "fps", "resolution" })
    g_hash_table_remove (url_option_parser_get_raw_values (context), later);
  ScopedValue value (G_TYPE_STRING);
  g_value_set_string (value.get (), url_option_parser_get_raw_value (context, option_name));
  return url_option_parser_store_value (context, option_name, value.get ());
}

TEST_F (GLibLogTest, FreshContextLooksUpOptionsAfterAParserWithData)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), nullptr, "zoom", nullptr,
                                                       parse_and_remove_later_options, nullptr,
                                                       nullptr));
  // Both later options hold values that would parse, so their absence from the parsed table comes
  // from the removal and not from a refusal.
  ASSERT_TRUE (parse_request (context.get (), "zoom=3&fps=5&resolution=640x480", nullptr));
  EXPECT_EQ (parsed_value (context.get (), "zoom"), "gchararray:\"3\"");
  GHashTable *parsed = url_option_parser_get_parsed_values (context.get ());
  EXPECT_FALSE (g_hash_table_contains (parsed, "fps"));
  EXPECT_FALSE (g_hash_table_contains (parsed, "resolution"));
}

} // namespace
