// The second stage of a parse: media type resolution and dispatch of every
// raw option to the first table that names it. Parsers are the test's own,
// registered per media type, so that each table's choice is visible.
#include "test-support.h"

#include <set>
#include <vector>

namespace {

// Each parser stores "<table>:<raw value>" so the result shows which table
// converted an option.
template <const char *TABLE>
gboolean
tagging_parser (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  auto *raw = static_cast<const gchar *> (
      g_hash_table_lookup (url_option_parser_get_raw_values (context), option_name));
  if (g_strcmp0 (raw, "bad") == 0) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "bad value for option %s", option_name);
    return FALSE;
  }
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, G_TYPE_STRING);
  g_value_take_string (value, g_strdup_printf ("%s:%s", TABLE, raw));
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name), value);
  return TRUE;
}

constexpr char H264[] = "h264", JPEG[] = "jpeg", G711[] = "g711", GENERIC[] = "generic";


Stored
stored_strings (GHashTable *parsed)
{
  Stored stored;
  GHashTableIter iter;
  gpointer key, value;
  g_hash_table_iter_init (&iter, parsed);
  while (g_hash_table_iter_next (&iter, &key, &value))
    stored[static_cast<const char *> (key)] = g_value_get_string (static_cast<GValue *> (value));
  return stored;
}

class DispatchTest : public GLibLogTest {
protected:
  // Video set: default h264, supported jpeg and h264; audio set unconfigured.
  void SetUp () override
  {
    GLibLogTest::SetUp ();
    configure ();
  }

  void configure ()
  {
    context_ = new_context ();
    const gchar *video[] = { "jpeg", "h264", nullptr };
    ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context_.get (), "h264", video, nullptr));
    const gchar *audio[] = { "g711", nullptr };
    // Lists g711 on the audio side's behalf without configuring the audio set.
    url_option_parser_set_supported_audio_media_types (context_.get (), "none", audio, nullptr);
    for (const char *option : { "videocodec", "fps", "resolution" }) {
      ASSERT_TRUE (url_option_parser_add_option (context_.get (), "h264", option, tagging_parser<H264>));
      ASSERT_TRUE (url_option_parser_add_option (context_.get (), "jpeg", option, tagging_parser<JPEG>));
    }
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), "jpeg", "compression", tagging_parser<JPEG>));
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), "g711", "audiocodec", tagging_parser<G711>));
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), "g711", "fps", tagging_parser<G711>));
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), "g711", "gain", tagging_parser<G711>));
  }

  void configure_audio ()
  {
    const gchar *audio[] = { "g711", nullptr };
    ASSERT_TRUE (url_option_parser_set_supported_audio_media_types (context_.get (), "g711", audio, nullptr));
  }

  gboolean parse (const char *options)
  {
    GHashTable *result = nullptr;
    gboolean ok = url_option_parser_parse (context_.get (), options, &result, error_.out ());
    if (ok) {
      EXPECT_EQ (result, url_option_parser_get_parsed_values (context_.get ()));
      g_hash_table_unref (result);
    } else {
      EXPECT_EQ (result, nullptr);
    }
    return ok;
  }

  Stored stored () { return stored_strings (url_option_parser_get_parsed_values (context_.get ())); }
  guint raw_count () { return g_hash_table_size (url_option_parser_get_raw_values (context_.get ())); }

  ContextPtr context_;
  ErrorHolder error_;
};

TEST_F (DispatchTest, DefaultMediaTypeServesRequestWithoutSelector)
{
  ASSERT_TRUE (parse ("fps=25"));
  EXPECT_EQ (stored (), (Stored{ { "fps", "h264:25" } }));
}

TEST_F (DispatchTest, SelectorChoosesTableAndIsStoredItself)
{
  ASSERT_TRUE (parse ("videocodec=jpeg&compression=30"));
  EXPECT_EQ (stored (), (Stored{ { "videocodec", "jpeg:jpeg" }, { "compression", "jpeg:30" } }));
}

// The selector's raw value as the table holds it when the dispatch begins:
// the last of the request's, converted from ISO-8859-1 where it is not
// UTF-8, or one that the caller stored before a parse whose request names
// none.
TEST_F (DispatchTest, SelectorIsTheRawValueTheTableHolds)
{
  const struct {
    const char *stored_before; // by the caller, under "videocodec", or NULL
    const char *options;
    const char *error; // NULL when the parse succeeds with `expected`
    Stored expected;
  } cases[] = {
    { nullptr, "videocodec=h264&videocodec=jpeg&compression=30", nullptr,
      { { "videocodec", "jpeg:jpeg" }, { "compression", "jpeg:30" } } },
    { nullptr, "videocodec=jpeg&videocodec=h265", "did not find media type h265 in supported formats", {} },
    { nullptr, "videocodec=jp%E9g", "did not find media type jp\u00e9g in supported formats", {} },
    { "jpeg", "compression=30", nullptr, { { "videocodec", "jpeg:jpeg" }, { "compression", "jpeg:30" } } },
    { "h265", "compression=30", "did not find media type h265 in supported formats", {} },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.options);
    configure ();
    if (c.stored_before)
      g_hash_table_insert (url_option_parser_get_raw_values (context_.get ()), g_strdup ("videocodec"),
                           g_strdup (c.stored_before));
    if (c.error) {
      EXPECT_FALSE (parse (c.options));
      EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_MEDIA_TYPE, c.error));
    } else {
      ASSERT_TRUE (parse (c.options)) << error_.get ()->message;
      EXPECT_EQ (stored (), c.expected);
    }
  }
}

TEST_F (DispatchTest, OptionOfAnotherMediaTypeIsIgnored)
{
  ASSERT_TRUE (parse ("videocodec=h264&compression=30"));
  EXPECT_EQ (stored (), (Stored{ { "videocodec", "h264:h264" } }));
  EXPECT_EQ (raw_count (), 2u);
}

TEST_F (DispatchTest, UnsupportedMediaTypeFailsBeforeAnyParser)
{
  for (const char *options : { "videocodec=h265&fps=25", "videocodec=JPEG&fps=25" }) {
    SCOPED_TRACE (options);
    configure ();
    EXPECT_FALSE (parse (options));
    std::string requested = strchr (options, '=') + 1;
    requested.resize (requested.find ('&'));
    EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                          "did not find media type " + requested + " in supported formats"));
    EXPECT_EQ (stored (), Stored{});
    EXPECT_EQ (raw_count (), 2u);
  }
}

TEST_F (DispatchTest, SelectorOfUnconfiguredSetIsNotLookedAt)
{
  ASSERT_TRUE (parse ("audiocodec=g711"));
  EXPECT_EQ (stored (), Stored{});
  ASSERT_TRUE (parse ("audiocodec=nosuch"));
}

TEST_F (DispatchTest, AudioSetAlone)
{
  context_ = new_context ();
  const gchar *audio[] = { "g711", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_audio_media_types (context_.get (), "g711", audio, nullptr));
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), "g711", "audiocodec", tagging_parser<G711>));
  ASSERT_TRUE (parse ("audiocodec=g711&fps=25&videocodec=mpeg4"));
  EXPECT_EQ (stored (), (Stored{ { "audiocodec", "g711:g711" } }));
}

TEST_F (DispatchTest, VideoTableThenAudioTableThenGeneric)
{
  configure_audio ();
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr, "fps", tagging_parser<GENERIC>));
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr, "gain", tagging_parser<GENERIC>));
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr, "myoption", tagging_parser<GENERIC>));
  ASSERT_TRUE (parse ("fps=25&gain=3&myoption=x&audiocodec=g711&unknown=1"));
  EXPECT_EQ (stored (), (Stored{ { "fps", "h264:25" },
                                 { "gain", "g711:3" },
                                 { "myoption", "generic:x" },
                                 { "audiocodec", "g711:g711" } }));
  ASSERT_TRUE (parse ("videocodec=jpeg&myoption=y"));
  EXPECT_EQ (stored ()["myoption"], "generic:y");
}

TEST_F (DispatchTest, BadAudioSelectorFailsToo)
{
  configure_audio ();
  EXPECT_FALSE (parse ("audiocodec=opus&fps=25"));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                        "did not find media type opus in supported formats"));
  EXPECT_EQ (stored (), Stored{});
}

TEST_F (DispatchTest, FailingParserStopsWithItsError)
{
  EXPECT_FALSE (parse ("fps=bad"));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_INVALID_VALUE, "bad value for option fps"));
  EXPECT_EQ (stored (), Stored{});

  // The failure is not resolved by another table: the generic fps parser
  // would have accepted "bad".
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr, "fps", parse_string));
  EXPECT_FALSE (parse (""));
}

TEST_F (DispatchTest, FailingParserLeavesEarlierValues)
{
  // The values stored before the failing parser stay, and the rest are
  // not converted.
  ASSERT_TRUE (parse ("a=1&fps=25&resolution=640x480"));
  EXPECT_FALSE (parse ("fps=26&resolution=bad&videocodec=h264"));
  EXPECT_EQ (stored (), (Stored{ { "fps", "h264:26" }, { "resolution", "h264:640x480" } }));
}

TEST_F (DispatchTest, LaterParsesReconvertEarlierRawValues)
{
  ASSERT_TRUE (parse ("videocodec=jpeg&fps=25"));
  ASSERT_TRUE (parse ("compression=40"));
  EXPECT_EQ (stored (), (Stored{ { "videocodec", "jpeg:jpeg" }, { "fps", "jpeg:25" }, { "compression", "jpeg:40" } }))
      << "the earlier selector still chooses jpeg";
}

// A caller's parser that removes every other raw option: those dispatched
// before it keep their values, those after it are no longer part of the
// request and are skipped. The dispatch must not read the names it freed.
gboolean
remove_other_options (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  GHashTable *raw = url_option_parser_get_raw_values (context);
  std::vector<std::string> others;
  GHashTableIter iter;
  gpointer key;
  g_hash_table_iter_init (&iter, raw);
  while (g_hash_table_iter_next (&iter, &key, nullptr))
    if (!g_str_equal (key, option_name))
      others.push_back (static_cast<const char *> (key));
  for (const std::string &other : others)
    g_hash_table_remove (raw, other.c_str ());
  return tagging_parser<GENERIC> (context, option_name, error);
}

// The media type's options come from the built-in catalogue here, whose
// lookups the sanitizer build sees, unlike those inside GLib's tables.
// Options the caller put into the raw values table before the first parse
// go in the order of their names.
TEST_F (DispatchTest, OptionsRemovedBeforeTheirTurnAreSkipped)
{
  static const struct {
    bool through_accessor;
    const char *options;
    std::set<std::string> converted;
  } cases[] = {
    { false, "fps=25&resolution=640x480&remover=1&videocodec=h264&h264profile=main",
      { "fps", "resolution", "remover" } },
    { false, "remover=1&fps=25&resolution=640x480", { "remover" } },
    { true, "fps=25&resolution=640x480&videocodec=h264&h264profile=main&remover=1",
      { "fps", "h264profile", "remover" } },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.options);
    ContextPtr context = new_context ();
    const gchar *video[] = { "h264", nullptr };
    ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "h264", video, nullptr));
    ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "remover", remove_other_options));
    GHashTable *raw = url_option_parser_get_raw_values (context.get ());
    const char *options = c.options;
    if (c.through_accessor) {
      gchar **pieces = g_strsplit (c.options, "&", -1);
      for (gchar **piece = pieces; *piece; piece++) {
        gchar **name_value = g_strsplit (*piece, "=", 2);
        set_raw_value (context.get (), name_value[0], name_value[1]);
        g_strfreev (name_value);
      }
      g_strfreev (pieces);
      options = "";
    }

    GHashTable *result = nullptr;
    ASSERT_TRUE (url_option_parser_parse (context.get (), options, &result, error_.out ()))
        << error_.get ()->message;
    std::set<std::string> converted;
    GHashTableIter iter;
    gpointer key;
    g_hash_table_iter_init (&iter, result);
    while (g_hash_table_iter_next (&iter, &key, nullptr))
      converted.insert (static_cast<const char *> (key));
    g_hash_table_unref (result);
    EXPECT_EQ (converted, c.converted);
    EXPECT_EQ (g_hash_table_size (raw), 1u);
  }
}

TEST_F (DispatchTest, NullErrorLocation)
{
  GHashTable *result = nullptr;
  EXPECT_FALSE (url_option_parser_parse (context_.get (), "videocodec=h265", &result, nullptr));
  EXPECT_FALSE (url_option_parser_parse (context_.get (), "fps=bad&videocodec=h264", &result, nullptr));
  EXPECT_EQ (result, nullptr);
}

} // namespace

// The order of dispatch, with the library's parsers: the options go in the
// order in which their names entered the raw values table, so that of
// several bad options the first one of the request is reported.
namespace {

constexpr char FPS_ERROR[] = "non-integer value for numerator in option fps: abc";
constexpr char RESOLUTION_ERROR[] = "empty option width value for option resolution";
constexpr char GOP_ERROR[] = "value out of range for option videozmaxgoplength: 0";
constexpr char PROFILE_ERROR[] = "bad is not a valid value for option h264profile";
constexpr char STRENGTH_ERROR[] = "5 is not a valid value for option videozstrength";
constexpr char ROTATION_ERROR[] = "invalid value for option rotation: 45";
constexpr char CROPSIZE_ERROR[] = "empty option height value for option cropsize";

// With the stream profile "hd": "resolution=x&fps=abc".
constexpr struct {
  const char *options;
  const char *error;
} FIRST_BAD_OPTION[] = {
  { "fps=abc&resolution=x&videozmaxgoplength=0", FPS_ERROR },
  { "resolution=x&fps=abc&videozmaxgoplength=0", RESOLUTION_ERROR },
  { "videozmaxgoplength=0&resolution=x&fps=abc", GOP_ERROR },
  { "videocodec=h264&videozstrength=5&h264profile=bad&videozmaxgoplength=0", STRENGTH_ERROR },
  // Options that the media type ignores do not count.
  { "compression=500&rotation=45&h264profile=bad&fps=abc", PROFILE_ERROR },
  { "videocodec=jpeg&rotation=45&cropsize=1x&fps=abc&h264profile=bad", ROTATION_ERROR },
  { "videocodec=jpeg&cropsize=1x&rotation=45", CROPSIZE_ERROR },
  // A name stored again keeps its place, with its last value.
  { "h264profile=main&videozstrength=5&h264profile=bad", PROFILE_ERROR },
  { "resolution=x&fps=abc&resolution=640x480", FPS_ERROR },
  // A profile's options stand where its token stood.
  { "videozmaxgoplength=10&streamprofile=hd&videozstrength=5", RESOLUTION_ERROR },
  { "videozstrength=5&streamprofile=hd", STRENGTH_ERROR },
  { "fps=abc&streamprofile=hd", FPS_ERROR },
};

// Every case on a fresh context; the mismatches, one a line.
std::string
first_bad_option_mismatches ()
{
  std::string mismatches;
  HashTablePtr profiles (g_hash_table_new (g_str_hash, g_str_equal));
  g_hash_table_insert (profiles.get (), const_cast<char *> ("hd"), const_cast<char *> ("resolution=x&fps=abc"));
  for (const auto &c : FIRST_BAD_OPTION) {
    ContextPtr context = camera_context ();
    url_option_parser_set_stream_profiles (context.get (), profiles.get ());
    std::string message = parse_message (context.get (), c.options);
    if (message != c.error)
      mismatches += std::string (c.options) + ": \"" + message + "\", expected \"" + c.error + "\"\n";
  }
  return mismatches;
}

TEST (DispatchOrderTest, FirstBadOptionOfTheRequestIsReported)
{
  EXPECT_EQ (first_bad_option_mismatches (), "");
}

[[noreturn]] void
check_first_bad_option_and_exit ()
{
  std::string mismatches = first_bad_option_mismatches ();
  fputs (mismatches.c_str (), stderr);
  exit (mismatches.empty () ? 0 : 1);
}

// The raw values table hashes its names under a key that every process
// draws anew, so one process cannot show that the order does not follow
// the table's: the cases run again in freshly executed processes.
TEST (DispatchOrderDeathTest, FirstBadOptionOfTheRequestIsReportedInEveryProcess)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  for (int process = 0; process < 8; process++)
    EXPECT_EXIT (check_first_bad_option_and_exit (), ::testing::ExitedWithCode (0), "");
}

// Options left by earlier parses come first, in their own order; a name
// stored again keeps its place.
TEST (DispatchOrderTest, ReusedContextDispatchesEarlierOptionsFirst)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (Parses (context.get (), "resolution=640x480&videozmaxgoplength=10"));
  EXPECT_EQ (parse_message (context.get (), "fps=abc&videozmaxgoplength=0"), GOP_ERROR);
  EXPECT_EQ (parse_message (context.get (), "h264profile=bad&resolution=x"), RESOLUTION_ERROR);
  EXPECT_EQ (parse_message (context.get (), "resolution=1x1&videozmaxgoplength=1"), FPS_ERROR);
}

// Names that the caller takes out of the raw values table lose their
// place; names it puts in through the accessor follow, at the next parse,
// the names the table held, in the order of the names, and come before
// the names that parse adds.
TEST (DispatchOrderTest, CallerChangesBetweenParses)
{
  ContextPtr context = camera_context ();
  GHashTable *raw = url_option_parser_get_raw_values (context.get ());
  ASSERT_TRUE (Parses (context.get (), "fps=25&resolution=640x480&videozmaxgoplength=10"));
  g_hash_table_remove (raw, "fps");
  set_raw_value (context.get (), "videozstrength", "5");
  set_raw_value (context.get (), "h264profile", "bad");
  EXPECT_EQ (parse_message (context.get (), "fps=abc&resolution=x"), RESOLUTION_ERROR);
  EXPECT_EQ (parse_message (context.get (), "resolution=1x1"), PROFILE_ERROR);
  EXPECT_EQ (parse_message (context.get (), "h264profile=main"), STRENGTH_ERROR);
  EXPECT_EQ (parse_message (context.get (), "videozstrength=off"), FPS_ERROR);

  // The same name taken out and put in again through the accessor.
  g_hash_table_remove (raw, "resolution");
  set_raw_value (context.get (), "resolution", "x");
  EXPECT_EQ (parse_message (context.get (), "fps=1"), RESOLUTION_ERROR);
}

// A caller's parser that takes a later option out of the raw values table:
// that option is skipped.
gboolean
remove_resolution (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  g_hash_table_remove (url_option_parser_get_raw_values (context), "resolution");
  return parse_string (context, option_name, error);
}

// A caller's parser that puts options of its own into the raw values
// table, which are not part of the parse running, but of the next.
gboolean
insert_bad_options (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  set_raw_value (context, "videozstrength", "5");
  set_raw_value (context, "fps", "abc");
  return parse_string (context, option_name, error);
}

// A caller's parser that parses its raw value as a request of its own on
// the same context, once: it takes itself out of the raw values table
// first.
gboolean
parse_included (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  GHashTable *raw = url_option_parser_get_raw_values (context);
  std::string included = static_cast<const gchar *> (g_hash_table_lookup (raw, option_name));
  g_hash_table_remove (raw, option_name);
  GHashTable *result = nullptr;
  if (!url_option_parser_parse (context, included.c_str (), &result, error))
    return FALSE;
  g_hash_table_unref (result);
  return TRUE;
}

TEST (DispatchOrderTest, CallerParsersThatChangeTheRawValues)
{
  static const struct {
    const char *options;
    const char *error;
    const char *next_error; // of a second parse of nothing
  } cases[] = {
    { "fps=25&remover=1&resolution=x&videozmaxgoplength=0", GOP_ERROR, GOP_ERROR },
    { "resolution=x&remover=1&videozmaxgoplength=0", RESOLUTION_ERROR, RESOLUTION_ERROR },
    // What the inserter puts in follows, at the next parse, in the order
    // of the names.
    { "inserter=1&videozmaxgoplength=10", "", FPS_ERROR },
    { "inserter=1&h264profile=bad", PROFILE_ERROR, PROFILE_ERROR },
    // The included request's options come after all the others.
    { "videozmaxgoplength=10&include=resolution%3Dx%26fps%3Dabc&h264profile=bad", PROFILE_ERROR,
      PROFILE_ERROR },
    { "videozmaxgoplength=10&include=fps%3Dabc%26resolution%3Dx&h264profile=main", FPS_ERROR,
      FPS_ERROR },
    { "include=videozmaxgoplength%3D0&fps=abc", FPS_ERROR, FPS_ERROR },
    { "include=include%3Dfps%253Dabc&resolution=x", RESOLUTION_ERROR, RESOLUTION_ERROR },
    { "include=include%3Dfps%253Dabc&resolution=1x1", FPS_ERROR, FPS_ERROR },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.options);
    ContextPtr context = camera_context ();
    ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "remover", remove_resolution));
    ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "inserter", insert_bad_options));
    ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "include", parse_included));
    EXPECT_EQ (parse_message (context.get (), c.options), c.error);
    EXPECT_EQ (parse_message (context.get (), ""), c.next_error);
  }
}

} // namespace
