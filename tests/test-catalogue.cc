// Complete requests through url_option_parser_parse with the options every
// new context knows: the stored GLib type and value of each option, the
// options of one media type ignored in a request for another, and
// registrations that stay within one context.
#include "test-support.h"

#include "context/context-private.h"

#include <algorithm>
#include <fstream>
#include <vector>
#include <set>

namespace {

using uop::builtin_catalogue;
using uop::MediaTypeEntry;
using uop::UrlOptionEntry;

// Parses whole requests against the built-in option lists and compares what a context stores. The
// first two tests look into the context's option_tables: a new context answers from the shared
// lists, and a registration gives it a table of its own for that media type. Two tables of cases
// then cover accepted and refused requests. The last tests check that registrations do not reach
// other contexts and that the benchmark requests parse. Parsed values stay in a context from one
// request to the next, so the case-driven tests take a new context per row.
TEST_F (GLibLogTest, NewContextHoldsTheCatalogue)
{
  ContextPtr context = new_context ();
  const uop::OptionTables &tables = context->priv->option_tables;
  std::map<std::string, guint> sizes;
  for (const MediaTypeEntry &entry : builtin_catalogue ()) {
    ASSERT_TRUE (tables.has_media_type (entry.media_type)) << entry.media_type;
    // Known but without a table of its own: the context finds these options in the shared
    // catalogue until something is registered for the media type.
    EXPECT_FALSE (tables.has_own_table (entry.media_type)) << entry.media_type;
    // A list has no length; it ends at the entry whose option_name is null.
    for (const UrlOptionEntry *option = entry.option_entries; option->option_name; option++) {
      EXPECT_EQ (tables.find (entry.media_type, option->option_name), option->func) << option->option_name;
      sizes[entry.media_type]++;
    }
  }
  // Comparing the whole map pins the size of each list and the set of media types, so an option
  // added to or dropped from the catalogue shows up here and the counts must be changed with it.
  EXPECT_EQ (sizes, (std::map<std::string, guint>{ { "jpeg", 16 }, { "g711", 1 }, { "h264", 9 }, { "h265", 9 } }));
  EXPECT_FALSE (tables.has_media_type ("mpeg4"));
  // A context without generic options reports null, not an empty table.
  EXPECT_EQ (tables.generic_options (), nullptr);
  EXPECT_EQ (tables.find ("h264", "videozstrength"), parse_videozstrength);
  // The same name resolves for h264 just above, so the lookup has to depend on the media type as
  // well as the name.
  EXPECT_EQ (tables.find ("jpeg", "videozstrength"), nullptr);
  // Names that sort before, between and after those of a list.
  for (const char *name : { "", "a", "cameras", "fp", "zzz" })
    EXPECT_EQ (tables.find ("jpeg", name), nullptr) << name;
  // One letter longer than audiocodec: a lookup that compared only a prefix would find it.
  EXPECT_EQ (tables.find ("g711", "audiocodecs"), nullptr);
}

// A registration copies the catalogue's list for that media type into the
// context: the copy has every option of the list, and the registration
// replaces or adds only its own option.
TEST_F (GLibLogTest, RegistrationCopiesTheWholeList)
{
  ContextPtr context = camera_context ();
  // This parse comes first so that the copy is made in a context that has already served a jpeg
  // request from the shared list.
  ASSERT_TRUE (Parses (context.get (), "videocodec=jpeg&fps=25"));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "jpeg", "gain", parse_int));
  const uop::OptionTables &tables = context->priv->option_tables;
  ASSERT_TRUE (tables.has_own_table ("jpeg"));
  // gain is a new name, so the parsers of the catalogue's jpeg options must all come through the
  // copy unchanged.
  for (const MediaTypeEntry &entry : builtin_catalogue ()) {
    if (!g_str_equal (entry.media_type, "jpeg"))
      continue;
    for (const UrlOptionEntry *option = entry.option_entries; option->option_name; option++) {
      EXPECT_EQ (tables.find ("jpeg", option->option_name), option->func) << option->option_name;
    }
  }
  EXPECT_EQ (tables.find ("jpeg", "gain"), parse_int);
  EXPECT_FALSE (tables.has_own_table ("h264")) << "only jpeg is copied";

  ASSERT_TRUE (Parses (context.get (), "videocodec=jpeg&gain=-3&compression=40"));
  // fps is not in the second request: its 25/1 is left from the first parse, because a new parse
  // adds to the context's parsed values and does not clear them.
  EXPECT_EQ (all_parsed (context.get ()), (Stored{ { "videocodec", "gchararray:\"jpeg\"" },
                                                  { "fps", "GFraction:25/1" },
                                                  { "gain", "gint:-3" },
                                                  { "compression", "guint:40" } }));
}

struct RequestCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char *name;
  const char *options;
  // The complete set of parsed options, not a selection: an option that the request names but the
  // context ignores must be left out, or the comparison fails.
  Stored stored;
};

// Rows are shown by name: GoogleTest's fallback dumps the bytes of the row,
// padding inside its std::map included, which are never initialised.
void
PrintTo (const RequestCase &c, std::ostream *os)
{
  *os << c.name;
}

class CatalogueRequestTest : public GLibLogTest, public ::testing::WithParamInterface<RequestCase> {};

// The context is new for each row, so values kept from another request cannot enter the
// comparison.
TEST_P (CatalogueRequestTest, StoresTypedValues)
{
  const RequestCase &c = GetParam ();
  ContextPtr context = camera_context ();
  ASSERT_TRUE (Parses (context.get (), c.options));
  EXPECT_EQ (all_parsed (context.get ()), c.stored);
}

// Values are stored in converted form: 50/2 is reduced to 25/1, -30/-1 becomes 30/1 and
// "iron%20bow" is decoded, while words such as HIGH keep their case. An option of another media
// type is skipped without looking at its value, so videozstrength=bogus does no harm in a jpeg
// request. Rows without a videocodec use the default h264, which is how g711_audiocodec can store
// fps too.
const RequestCase REQUEST_CASES[] = {
  { "typical", "videocodec=h264&resolution=1920x1080&fps=30",
    { { "videocodec", "gchararray:\"h264\"" },
      { "resolution", "gchararray:\"1920x1080\"" },
      { "fps", "GFraction:30/1" } } },
  { "jpeg_all_options",
    "videocodec=jpeg&camera=2&color=1&compression=30&croppos=10,20&cropsize=640x480&duration=60"
    "&fps=30000/1001&mirror=0&nbrofframes=100&overlays=text&overview=1&palette=iron%20bow"
    "&resolution=D1&rotation=180&squarepixel=1",
    { { "videocodec", "gchararray:\"jpeg\"" },
      { "camera", "guint:2" },
      { "color", "gboolean:TRUE" },
      { "compression", "guint:30" },
      { "croppos", "GUnsignedPair:10,20" },
      { "cropsize", "GUnsignedPair:640,480" },
      { "duration", "guint:60" },
      { "fps", "GFraction:30000/1001" },
      { "mirror", "gboolean:FALSE" },
      { "nbrofframes", "guint:100" },
      { "overlays", "gchararray:\"text\"" },
      { "overview", "gboolean:TRUE" },
      { "palette", "gchararray:\"iron bow\"" },
      { "resolution", "gchararray:\"D1\"" },
      { "rotation", "guint:180" },
      { "squarepixel", "gboolean:TRUE" } } },
  { "h264_all_options",
    "videocodec=h264&fps=50/2&h264profile=HIGH&resolution=1280x720&videoframeskipmode=Empty"
    "&videozfpsmode=fixed&videozgopmode=DYNAMIC&videozmaxgoplength=60&videozstrength=off",
    { { "videocodec", "gchararray:\"h264\"" },
      { "fps", "GFraction:25/1" },
      { "h264profile", "gchararray:\"HIGH\"" },
      { "resolution", "gchararray:\"1280x720\"" },
      { "videoframeskipmode", "gchararray:\"Empty\"" },
      { "videozfpsmode", "gchararray:\"fixed\"" },
      { "videozgopmode", "gchararray:\"DYNAMIC\"" },
      { "videozmaxgoplength", "guint:60" },
      { "videozstrength", "gchararray:\"off\"" } } },
  { "h265_all_options",
    "videocodec=h265&fps=-30/-1&h264profile=baseline&resolution=2592x1944&videoframeskipmode=drop"
    "&videozfpsmode=Dynamic&videozgopmode=fixed&videozmaxgoplength=1200&videozstrength=25",
    { { "videocodec", "gchararray:\"h265\"" },
      { "fps", "GFraction:30/1" },
      { "h264profile", "gchararray:\"baseline\"" },
      { "resolution", "gchararray:\"2592x1944\"" },
      { "videoframeskipmode", "gchararray:\"drop\"" },
      { "videozfpsmode", "gchararray:\"Dynamic\"" },
      { "videozgopmode", "gchararray:\"fixed\"" },
      { "videozmaxgoplength", "guint:1200" },
      { "videozstrength", "gchararray:\"25\"" } } },
  { "g711_audiocodec", "audiocodec=g711&fps=25",
    { { "audiocodec", "gchararray:\"g711\"" }, { "fps", "GFraction:25/1" } } },
  { "jpeg_options_ignored_for_h264", "videocodec=h264&compression=30&rotation=90&fps=25",
    { { "videocodec", "gchararray:\"h264\"" }, { "fps", "GFraction:25/1" } } },
  { "default_h264_ignores_jpeg_options", "camera=1&color=1&h264profile=main",
    { { "h264profile", "gchararray:\"main\"" } } },
  { "h264_options_ignored_for_jpeg", "videocodec=jpeg&h264profile=high&videozstrength=bogus",
    { { "videocodec", "gchararray:\"jpeg\"" } } },
  { "h265_knows_h264profile", "videocodec=h265&h264profile=high",
    { { "videocodec", "gchararray:\"h265\"" }, { "h264profile", "gchararray:\"high\"" } } },
  { "option_names_case_sensitive", "videocodec=jpeg&FPS=25&Compression=2",
    { { "videocodec", "gchararray:\"jpeg\"" } } },
  { "audio_options_not_in_video_tables", "videocodec=jpeg&audiocodec=g711",
    { { "videocodec", "gchararray:\"jpeg\"" }, { "audiocodec", "gchararray:\"g711\"" } } },
};

INSTANTIATE_TEST_SUITE_P (Requests, CatalogueRequestTest, ::testing::ValuesIn (REQUEST_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// One refusal per built-in option that only its own parser gives, so that
// an option wired to the wrong parser fails here.
struct RefusalCase {
  const char *name;
  const char *options;
  // Compared together with the message, since different parsers share a code.
  int code;
  const char *message;
};

class CatalogueRefusalTest : public GLibLogTest, public ::testing::WithParamInterface<RefusalCase> {};

// The parse must fail with exactly this code and message, which also shows that the parser was
// given the name of the option it was called for.
TEST_P (CatalogueRefusalTest, NamesTheOption)
{
  const RefusalCase &c = GetParam ();
  ContextPtr context = camera_context ();
  // Starts as null so that the check after the parse can tell that a failed parse handed out no
  // table, and there is nothing to release.
  GHashTable *result = nullptr;
  ErrorHolder error;
  EXPECT_FALSE (url_option_parser_parse (context.get (), c.options, &result, error.out ()));
  EXPECT_EQ (result, nullptr);
  EXPECT_TRUE (IsError (error.get (), c.code, c.message));
}

// Given when a value is not one of an option's fixed words, as for h264profile,
// videoframeskipmode, videozfpsmode, videozgopmode and videozstrength.
constexpr int OPTION = URL_OPTION_PARSER_ERROR_INVALID_OPTION;
// Given for numbers, booleans, pairs, frame rates and resolutions that do not convert, and also
// for overlays, although that option takes words.
constexpr int VALUE = URL_OPTION_PARSER_ERROR_INVALID_VALUE;

// Inputs are picked so that a similar parser would accept them or word its refusal differently.
// croppos needs a comma and cropsize an "x", so each gets the other's separator; videozfpsmode
// gets "drop", which videoframeskipmode accepts; rotation gets 45, a valid compression. duration
// gets 4294967296, one more than a guint holds. Rows without a videocodec are checked against the
// default h264.
const RefusalCase REFUSAL_CASES[] = {
  { "camera", "videocodec=jpeg&camera=-1", VALUE, "value out of range for option camera: -1" },
  { "color", "videocodec=jpeg&color=2", VALUE, "non-boolean value for option color: 2" },
  { "compression", "videocodec=jpeg&compression=101", VALUE, "value out of range for option compression: 101" },
  { "croppos", "videocodec=jpeg&croppos=1x2", VALUE, "wrong number of values for option croppos" },
  { "cropsize", "videocodec=jpeg&cropsize=1,2", VALUE, "wrong number of values for option cropsize" },
  { "duration", "videocodec=jpeg&duration=4294967296", VALUE, "value out of range for option duration: 4294967296" },
  { "jpeg_fps", "videocodec=jpeg&fps=-25", VALUE, "negative value for option fps" },
  { "mirror", "videocodec=jpeg&mirror=true", VALUE, "non-boolean value for option mirror: true" },
  { "nbrofframes", "videocodec=jpeg&nbrofframes=x", VALUE, "non-integer value for option nbrofframes: x" },
  { "overlays", "videocodec=jpeg&overlays=All", VALUE, "invalid value All for option overlays" },
  { "overview", "videocodec=jpeg&overview=01", VALUE, "non-boolean value for option overview: 01" },
  { "jpeg_resolution", "videocodec=jpeg&resolution=1080", VALUE, "invalid format for option resolution" },
  { "rotation", "videocodec=jpeg&rotation=45", VALUE, "invalid value for option rotation: 45" },
  { "squarepixel", "videocodec=jpeg&squarepixel=yes", VALUE, "non-boolean value for option squarepixel: yes" },
  { "h264_fps", "fps=3/-4", VALUE, "negative value for option fps" },
  { "h264profile", "h264profile=extended", OPTION, "extended is not a valid value for option h264profile" },
  { "h264_resolution", "resolution=x480", VALUE, "empty option width value for option resolution" },
  { "videoframeskipmode", "videoframeskipmode=skip", OPTION, "skip is not a valid value for option videoframeskipmode" },
  { "videozfpsmode", "videozfpsmode=drop", OPTION, "drop is not a valid value for option videozfpsmode" },
  { "videozgopmode", "videozgopmode=fix", OPTION, "fix is not a valid value for option videozgopmode" },
  { "videozmaxgoplength", "videozmaxgoplength=0", VALUE, "value out of range for option videozmaxgoplength: 0" },
  { "videozstrength", "videozstrength=15", OPTION, "15 is not a valid value for option videozstrength" },
  { "h265_videozstrength", "videocodec=h265&videozstrength=010", OPTION, "010 is not a valid value for option videozstrength" },
  { "h265_videozmaxgoplength", "videocodec=h265&videozmaxgoplength=1201", VALUE,
    "value out of range for option videozmaxgoplength: 1201" },
  { "unsupported_codec", "videocodec=mjpeg", URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
    "did not find media type mjpeg in supported formats" },
  { "unsupported_audio_codec", "audiocodec=aac", URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
    "did not find media type aac in supported formats" },
};

INSTANTIATE_TEST_SUITE_P (Options, CatalogueRefusalTest, ::testing::ValuesIn (REFUSAL_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

TEST_F (GLibLogTest, RegistrationStaysInItsContext)
{
  ContextPtr first = camera_context ();
  // The catalogue has compression for jpeg only, so an h264 request can store it only through this
  // registration.
  ASSERT_TRUE (url_option_parser_add_option (first.get (), "h264", "compression", parse_uint));
  // Created after the registration: had that changed the shared catalogue and not just the first
  // context, this context would know the option too.
  ContextPtr second = camera_context ();

  ASSERT_TRUE (Parses (first.get (), "videocodec=h264&compression=30&fps=25"));
  EXPECT_EQ (all_parsed (first.get ()),
             (Stored{ { "videocodec", "gchararray:\"h264\"" }, { "compression", "guint:30" }, { "fps", "GFraction:25/1" } }));
  // The same request still succeeds, but compression is now an unknown option and is skipped.
  ASSERT_TRUE (Parses (second.get (), "videocodec=h264&compression=30&fps=25"));
  EXPECT_EQ (all_parsed (second.get ()),
             (Stored{ { "videocodec", "gchararray:\"h264\"" }, { "fps", "GFraction:25/1" } }));

  // The replaced jpeg fps parser serves jpeg requests of the first context
  // only; its h264 requests above kept the frame rate parser.
  ContextPtr first_jpeg = camera_context ();
  // Replaces a built-in parser instead of adding an option. The stored type shows which one ran:
  // text for parse_string, a fraction for the built-in one.
  ASSERT_TRUE (url_option_parser_add_option (first_jpeg.get (), "jpeg", "fps", parse_string));
  ASSERT_TRUE (Parses (first_jpeg.get (), "videocodec=jpeg&fps=25"));
  EXPECT_EQ (parsed_value (first_jpeg.get (), "fps"), "gchararray:\"25\"");
  // A jpeg request this time, because jpeg is the media type whose parser was replaced in the
  // other context.
  ASSERT_TRUE (Parses (second.get (), "videocodec=jpeg&fps=25"));
  EXPECT_EQ (parsed_value (second.get (), "fps"), "GFraction:25/1");
}

TEST_F (GLibLogTest, BenchmarkRequestsParse)
{
  // The path is a macro set by the build. A file that cannot be opened ends the test at the next
  // line, with the path in the message.
  std::ifstream in (BENCH_REQUESTS_FILE);
  ASSERT_TRUE (in.good ()) << BENCH_REQUESTS_FILE;
  int parsed = 0;
  for (std::string line; std::getline (in, line);) {
    // Blank lines and lines starting with "#" are not requests.
    if (line.empty () || line[0] == '#')
      continue;
    // A new context per line keeps the values of one request out of the next, and EXPECT below
    // lets the remaining lines run after a failure.
    ContextPtr context = camera_context ();
    EXPECT_TRUE (Parses (context.get (), line.c_str ()));
    parsed++;
  }
  // A file of nothing but comments would otherwise pass without a single request being parsed.
  EXPECT_GT (parsed, 0);
}

TEST_F (GLibLogTest, TypicalBenchmarkRequestValues)
{
  ContextPtr context = camera_context ();
  // The request names both a video and an audio codec, so options of h264 and g711 are known at
  // once. text belongs to neither.
  ASSERT_TRUE (Parses (context.get (),
                       "?videocodec=h264&audiocodec=g711&resolution=640x360&fps=12&text=Loading+dock+%E2%84%962"));
  // text is absent here: an option without a parser is not an error, it just gets no parsed value.
  EXPECT_EQ (all_parsed (context.get ()), (Stored{ { "videocodec", "gchararray:\"h264\"" },
                                                  { "audiocodec", "gchararray:\"g711\"" },
                                                  { "resolution", "gchararray:\"640x360\"" },
                                                  { "fps", "GFraction:12/1" } }));
  // The raw values do keep text, already decoded: "+" is a space and %E2%84%96 is three bytes,
  // followed by a plain 2. The expected literal is split before that 2 because a hex escape takes
  // in every hex digit that follows, so "\x962" would be read as one character.
  EXPECT_STREQ (static_cast<const char *> (
                    g_hash_table_lookup (url_option_parser_get_raw_values (context.get ()), "text")),
                "Loading dock \xe2\x84\x96" "2");
}

} // namespace
