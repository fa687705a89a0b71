// Complete requests through url_option_parser_parse with the options every
// new context knows: the stored GLib type and value of each option, the
// options of one media type ignored in a request for another, and
// registrations that stay within one context.
#include "test-support.h"

#include "context-private.h"

#include <algorithm>
#include <fstream>
#include <vector>
#include <set>

namespace {

using uop::builtin_catalogue;
using uop::MediaTypeEntry;
using uop::UrlOptionEntry;

using Stored = std::map<std::string, std::string>;

// Video: default h264, supported jpeg, h264, h265. Audio: g711.
ContextPtr
camera_context ()
{
  ContextPtr context = new_context ();
  const gchar *video[] = { "jpeg", "h264", "h265", nullptr };
  const gchar *audio[] = { "g711", nullptr };
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "h264", video, nullptr));
  EXPECT_TRUE (url_option_parser_set_supported_audio_media_types (context.get (), "g711", audio, nullptr));
  return context;
}

Stored
all_parsed (UrlOptionParserContext *context)
{
  Stored stored;
  GHashTableIter iter;
  gpointer key, value;
  g_hash_table_iter_init (&iter, url_option_parser_get_parsed_values (context));
  while (g_hash_table_iter_next (&iter, &key, &value))
    stored[static_cast<const char *> (key)] = describe_value (static_cast<const GValue *> (value));
  return stored;
}

::testing::AssertionResult
Parses (UrlOptionParserContext *context, const char *options)
{
  GHashTable *result = nullptr;
  GError *error = nullptr;
  if (!url_option_parser_parse (context, options, &result, &error)) {
    auto failure = ::testing::AssertionFailure () << options << ": " << error->message;
    g_error_free (error);
    return failure;
  }
  bool same = result == url_option_parser_get_parsed_values (context);
  g_hash_table_unref (result);
  if (!same)
    return ::testing::AssertionFailure () << "the result is not the context's parsed values table";
  return ::testing::AssertionSuccess ();
}

TEST_F (GLibLogTest, NewContextHoldsTheCatalogue)
{
  ContextPtr context = new_context ();
  const uop::OptionTables &tables = context->priv->option_tables;
  std::map<std::string, guint> sizes;
  for (const MediaTypeEntry &entry : builtin_catalogue ()) {
    ASSERT_TRUE (tables.has_media_type (entry.media_type)) << entry.media_type;
    EXPECT_FALSE (tables.has_own_table (entry.media_type)) << entry.media_type;
    for (const UrlOptionEntry *option = entry.option_entries; option->option_name; option++) {
      EXPECT_EQ (tables.find (entry.media_type, option->option_name), option->func) << option->option_name;
      sizes[entry.media_type]++;
    }
  }
  EXPECT_EQ (sizes, (std::map<std::string, guint>{ { "jpeg", 16 }, { "g711", 1 }, { "h264", 9 }, { "h265", 9 } }));
  EXPECT_FALSE (tables.has_media_type ("mpeg4"));
  EXPECT_EQ (tables.generic_options (), nullptr);
  EXPECT_EQ (tables.find ("h264", "videozstrength"), parse_videozstrength);
  EXPECT_EQ (tables.find ("jpeg", "videozstrength"), nullptr);
}

// A registration copies the catalogue's list for that media type into the
// context: the copy has every option of the list, and the registration
// replaces or adds only its own option.
TEST_F (GLibLogTest, RegistrationCopiesTheWholeList)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (Parses (context.get (), "videocodec=jpeg&fps=25"));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "jpeg", "gain", parse_int));
  const uop::OptionTables &tables = context->priv->option_tables;
  ASSERT_TRUE (tables.has_own_table ("jpeg"));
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
  EXPECT_EQ (all_parsed (context.get ()), (Stored{ { "videocodec", "gchararray:\"jpeg\"" },
                                                  { "fps", "GFraction:25/1" },
                                                  { "gain", "gint:-3" },
                                                  { "compression", "guint:40" } }));
}

struct RequestCase {
  const char *name;
  const char *options;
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

TEST_P (CatalogueRequestTest, StoresTypedValues)
{
  const RequestCase &c = GetParam ();
  ContextPtr context = camera_context ();
  ASSERT_TRUE (Parses (context.get (), c.options));
  EXPECT_EQ (all_parsed (context.get ()), c.stored);
}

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
  int code;
  const char *message;
};

class CatalogueRefusalTest : public GLibLogTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P (CatalogueRefusalTest, NamesTheOption)
{
  const RefusalCase &c = GetParam ();
  ContextPtr context = camera_context ();
  GHashTable *result = nullptr;
  ErrorHolder error;
  EXPECT_FALSE (url_option_parser_parse (context.get (), c.options, &result, error.out ()));
  EXPECT_EQ (result, nullptr);
  EXPECT_TRUE (IsError (error.get (), c.code, c.message));
}

constexpr int OPTION = URL_OPTION_PARSER_ERROR_INVALID_OPTION;
constexpr int VALUE = URL_OPTION_PARSER_ERROR_INVALID_VALUE;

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
  ASSERT_TRUE (url_option_parser_add_option (first.get (), "h264", "compression", parse_uint));
  ContextPtr second = camera_context ();

  ASSERT_TRUE (Parses (first.get (), "videocodec=h264&compression=30&fps=25"));
  EXPECT_EQ (all_parsed (first.get ()),
             (Stored{ { "videocodec", "gchararray:\"h264\"" }, { "compression", "guint:30" }, { "fps", "GFraction:25/1" } }));
  ASSERT_TRUE (Parses (second.get (), "videocodec=h264&compression=30&fps=25"));
  EXPECT_EQ (all_parsed (second.get ()),
             (Stored{ { "videocodec", "gchararray:\"h264\"" }, { "fps", "GFraction:25/1" } }));

  // The replaced jpeg fps parser serves jpeg requests of the first context
  // only; its h264 requests above kept the frame rate parser.
  ContextPtr first_jpeg = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option (first_jpeg.get (), "jpeg", "fps", parse_string));
  ASSERT_TRUE (Parses (first_jpeg.get (), "videocodec=jpeg&fps=25"));
  EXPECT_EQ (parsed_value (first_jpeg.get (), "fps"), "gchararray:\"25\"");
  ASSERT_TRUE (Parses (second.get (), "videocodec=jpeg&fps=25"));
  EXPECT_EQ (parsed_value (second.get (), "fps"), "GFraction:25/1");
}

TEST_F (GLibLogTest, BenchmarkRequestsParse)
{
  std::ifstream in (BENCH_REQUESTS_FILE);
  ASSERT_TRUE (in.good ()) << BENCH_REQUESTS_FILE;
  int parsed = 0;
  for (std::string line; std::getline (in, line);) {
    if (line.empty () || line[0] == '#')
      continue;
    ContextPtr context = camera_context ();
    EXPECT_TRUE (Parses (context.get (), line.c_str ()));
    parsed++;
  }
  EXPECT_GT (parsed, 0);
}

TEST_F (GLibLogTest, TypicalBenchmarkRequestValues)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (Parses (context.get (),
                       "?videocodec=h264&audiocodec=g711&resolution=640x360&fps=12&text=Loading+dock+%E2%84%962"));
  EXPECT_EQ (all_parsed (context.get ()), (Stored{ { "videocodec", "gchararray:\"h264\"" },
                                                  { "audiocodec", "gchararray:\"g711\"" },
                                                  { "resolution", "gchararray:\"640x360\"" },
                                                  { "fps", "GFraction:12/1" } }));
  EXPECT_STREQ (static_cast<const char *> (
                    g_hash_table_lookup (url_option_parser_get_raw_values (context.get ()), "text")),
                "Loading dock \xe2\x84\x96" "2");
}

} // namespace

namespace {

constexpr char FRONT[] = "front";
constexpr auto store_static_label = store_static_string<FRONT>;

gpointer
stored_key (GHashTable *table, const char *name)
{
  gpointer key = nullptr;
  g_hash_table_lookup_extended (table, name, &key, nullptr);
  return key;
}

// Parses on a context that holds values already replace them where they
// are: both tables keep their keys, and a value is converted again, set in
// place or reset to another type, as the parser in force says.
TEST_F (GLibLogTest, ReparseReplacesValuesInPlace)
{
  ContextPtr context = camera_context ();
  GHashTable *raw = url_option_parser_get_raw_values (context.get ());
  GHashTable *parsed = url_option_parser_get_parsed_values (context.get ());
  ASSERT_TRUE (Parses (context.get (), "videocodec=jpeg&fps=25&palette=iron+bow"));
  gpointer raw_key = stored_key (raw, "fps"), parsed_key = stored_key (parsed, "fps");

  ASSERT_TRUE (Parses (context.get (), "fps=30000/1001&palette=iron%20bow"));
  EXPECT_EQ (parsed_value (context.get (), "fps"), "GFraction:30000/1001");
  EXPECT_EQ (parsed_value (context.get (), "palette"), "gchararray:\"iron bow\"");
  EXPECT_EQ (stored_key (raw, "fps"), raw_key);
  EXPECT_EQ (stored_key (parsed, "fps"), parsed_key);

  // Another parser for fps: the stored value changes its type.
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "jpeg", "fps", parse_string));
  ASSERT_TRUE (Parses (context.get (), "fps=30"));
  EXPECT_EQ (parsed_value (context.get (), "fps"), "gchararray:\"30\"");
  EXPECT_EQ (stored_key (parsed, "fps"), parsed_key);

  // A caller's parser stored a string it does not own; the library's
  // parser must leave a copy of its own there, even of the same text.
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "jpeg", "label", store_static_label));
  ASSERT_TRUE (Parses (context.get (), "label=front"));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "jpeg", "label", parse_string));
  ASSERT_TRUE (Parses (context.get (), ""));
  auto *label = static_cast<GValue *> (g_hash_table_lookup (parsed, "label"));
  ASSERT_NE (label, nullptr);
  EXPECT_STREQ (g_value_get_string (label), "front");
  EXPECT_EQ (label->data[1].v_uint & G_VALUE_NOCOPY_CONTENTS, 0u) << "the value must own its text";
}

} // namespace

namespace {

// The order in which a parse dispatches the options of a raw values table.
std::vector<std::string>
dispatch_order (GHashTable *raw)
{
  std::vector<std::string> order;
  GHashTableIter iter;
  gpointer key;
  g_hash_table_iter_init (&iter, raw);
  while (g_hash_table_iter_next (&iter, &key, nullptr))
    order.insert (order.begin (), static_cast<const char *> (key));
  return order;
}

// What the parse must report when, from `trigger` on, fps reads "abc" and
// resolution reads "x": the error of the first of them dispatched after
// the trigger, or nothing.
std::string
expected_failure (const std::vector<std::string> &order, const std::string &trigger)
{
  bool after = false;
  for (const std::string &name : order) {
    if (after && name == "fps")
      return "non-integer value for numerator in option fps: abc";
    if (after && name == "resolution")
      return "empty option width value for option resolution";
    if (name == trigger)
      after = true;
  }
  return "";
}

std::string
parse_error (UrlOptionParserContext *context)
{
  GHashTable *result = nullptr;
  GError *error = nullptr;
  if (url_option_parser_parse (context, "", &result, &error)) {
    g_hash_table_unref (result);
    return "";
  }
  std::string message = error->message;
  g_error_free (error);
  return message;
}

void
spoil_raw_values (UrlOptionParserContext *context)
{
  set_raw_value (context, "fps", "abc");
  set_raw_value (context, "resolution", "x");
}

gboolean
spoil_when_asked (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  auto *raw = static_cast<const gchar *> (
      g_hash_table_lookup (url_option_parser_get_raw_values (context), option_name));
  if (g_strcmp0 (raw, "1") == 0)
    spoil_raw_values (context);
  return parse_string (context, option_name, error);
}

// A caller's option, named PREFIX and a number and converted by `parser`,
// that a parse of it with `value` leaves before fps or resolution in the
// dispatch order, so that what its turn changes shows. The order follows
// the raw values table's hash, which is keyed anew in every process.
std::string
option_dispatched_before_fps (UrlOptionParserContext *context, const std::string &prefix,
                              UrlOptionParserFunc parser, const std::string &value)
{
  for (int i = 0; i < 64; i++) {
    std::string name = prefix + std::to_string (i);
    EXPECT_TRUE (url_option_parser_add_option (context, nullptr, name.c_str (), parser));
    EXPECT_TRUE (Parses (context, (name + "=" + value).c_str ()));
    if (!expected_failure (dispatch_order (url_option_parser_get_raw_values (context)), name).empty ())
      return name;
  }
  ADD_FAILURE () << "no option of 64 came before fps or resolution";
  return prefix;
}

// The library's parsers read each raw value as the dispatch finds it when
// their turn comes, also after a parser of the caller's changed it.
TEST_F (GLibLogTest, ParsersSeeRawValuesChangedByCallerParsers)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (Parses (context.get (), "videocodec=h264&fps=25&resolution=640x480&a=1&b=2"));
  std::string trigger = option_dispatched_before_fps (context.get (), "spoil", spoil_when_asked, "0");
  std::vector<std::string> order = dispatch_order (url_option_parser_get_raw_values (context.get ()));

  set_raw_value (context.get (), trigger.c_str (), "1");
  ASSERT_EQ (dispatch_order (url_option_parser_get_raw_values (context.get ())), order);
  std::string expected = expected_failure (order, trigger);
  ASSERT_NE (expected, "");
  EXPECT_EQ (parse_error (context.get ()), expected);
}

void
spoil_on_finalize (gpointer context, GObject *)
{
  spoil_raw_values (static_cast<UrlOptionParserContext *> (context));
}

// The same when replacing a value that the caller stored destroys an object
// whose last reference it held.
TEST_F (GLibLogTest, ParsersSeeRawValuesChangedWhileAValueIsDestroyed)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (Parses (context.get (), "videocodec=h264&fps=25&resolution=640x480&a=1&b=2"));
  std::string trigger = option_dispatched_before_fps (context.get (), "label", parse_string, "x");
  std::vector<std::string> order = dispatch_order (url_option_parser_get_raw_values (context.get ()));
  std::string expected = expected_failure (order, trigger);
  ASSERT_NE (expected, "");

  GObject *object = G_OBJECT (g_object_new (G_TYPE_OBJECT, nullptr));
  g_object_weak_ref (object, spoil_on_finalize, context.get ());
  auto *value = static_cast<GValue *> (
      g_hash_table_lookup (url_option_parser_get_parsed_values (context.get ()), trigger.c_str ()));
  g_value_unset (value);
  g_value_init (value, G_TYPE_OBJECT);
  g_value_take_object (value, object);

  EXPECT_EQ (parse_error (context.get ()), expected);
}

// What the finalization of a watched object does: it records the value
// stored under "label" at that moment, replaces the raw value of "label"
// and has parse_string convert it again, handing it the raw values table's
// own key, as the dispatch does.
struct LabelWatch {
  UrlOptionParserContext *context = nullptr;
  std::string seen;
};

void
reconvert_label_on_finalize (gpointer data, GObject *)
{
  auto *watch = static_cast<LabelWatch *> (data);
  watch->seen = parsed_value (watch->context, "label");
  set_raw_value (watch->context, "label", "replaced");
  gpointer key = nullptr;
  g_hash_table_lookup_extended (url_option_parser_get_raw_values (watch->context), "label", &key, nullptr);
  EXPECT_TRUE (parse_string (watch->context, static_cast<const gchar *> (key), nullptr));
}

GValue *
watched_object_value (LabelWatch *watch)
{
  GObject *object = G_OBJECT (g_object_new (G_TYPE_OBJECT, nullptr));
  g_object_weak_ref (object, reconvert_label_on_finalize, watch);
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, G_TYPE_OBJECT);
  g_value_take_object (value, object);
  return value;
}

LabelWatch *planted_watch;

// A caller's parser that stores a watched object under its option and then
// has parse_string convert the option.
gboolean
plant_watched_object (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name),
                       watched_object_value (planted_watch));
  return parse_string (context, option_name, error);
}

// A store destroys the value it replaces only once the new value is set and
// in the table, as g_hash_table_insert() does: destroying a value of a type
// of the caller's may run code that reads the table, replaces the raw value
// being converted and converts it again.
TEST_F (GLibLogTest, StoreDestroysTheReplacedValueLast)
{
  enum class Planted { BY_PARSER_INTO_EMPTY_TABLE, BY_PARSER_INTO_HELD_TABLE, BEFORE_THE_PARSE };
  for (Planted planted : { Planted::BY_PARSER_INTO_EMPTY_TABLE, Planted::BY_PARSER_INTO_HELD_TABLE,
                           Planted::BEFORE_THE_PARSE }) {
    SCOPED_TRACE (int (planted));
    LabelWatch watch;
    ContextPtr context = camera_context ();
    watch.context = context.get ();
    GHashTable *parsed = url_option_parser_get_parsed_values (context.get ());
    if (planted == Planted::BEFORE_THE_PARSE) {
      ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "label", parse_string));
      g_hash_table_insert (parsed, g_strdup ("label"), watched_object_value (&watch));
    } else {
      planted_watch = &watch;
      ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "label", plant_watched_object));
      if (planted == Planted::BY_PARSER_INTO_HELD_TABLE) {
        GValue *other = g_new0 (GValue, 1);
        g_value_init (other, G_TYPE_INT);
        g_hash_table_insert (parsed, g_strdup ("other"), other);
      }
    }
    ASSERT_TRUE (Parses (context.get (), "label=loading+dock+number+two+east"));
    EXPECT_EQ (watch.seen, "gchararray:\"loading dock number two east\"");
    EXPECT_EQ (parsed_value (context.get (), "label"), "gchararray:\"replaced\"");
  }
}

} // namespace

namespace {

gboolean
register_late_options (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  url_option_parser_add_option (context, "h264", "late", parse_uint);
  url_option_parser_add_option (context, nullptr, "gain", parse_uint);
  return parse_string (context, option_name, error);
}

// A parser of the caller's may register options while the parse runs; the
// options dispatched after it are looked up in the tables as they are then,
// also when the registration made the table (a copy of the h264 list, the
// generic options).
TEST_F (GLibLogTest, RegistrationDuringAParseCountsForLaterOptions)
{
  ContextPtr context = camera_context ();
  GHashTable *raw = url_option_parser_get_raw_values (context.get ());
  set_raw_value (context.get (), "late", "1");
  set_raw_value (context.get (), "gain", "2");
  // The order follows the table's hash, keyed anew in every process: the
  // trigger is the first of a few names that comes before both options.
  std::string trigger;
  for (int i = 0; i < 64 && trigger.empty (); i++) {
    std::string name = "trigger" + std::to_string (i);
    set_raw_value (context.get (), name.c_str (), "x");
    std::vector<std::string> order = dispatch_order (raw);
    auto position = [&] (const std::string &option) { return std::find (order.begin (), order.end (), option) - order.begin (); };
    if (position (name) < position ("late") && position (name) < position ("gain"))
      trigger = name;
    else
      g_hash_table_remove (raw, name.c_str ());
  }
  ASSERT_FALSE (trigger.empty ()) << "no name of 64 came before late and gain";
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "g711", trigger.c_str (), register_late_options));

  ASSERT_TRUE (Parses (context.get (), ""));
  EXPECT_EQ (all_parsed (context.get ()), (Stored{ { trigger, "gchararray:\"x\"" },
                                                  { "late", "guint:1" },
                                                  { "gain", "guint:2" } }));
}

} // namespace
