// Parsers of the caller's that change the context while a parse runs: they
// change or remove raw values, destroy values the caller stored, reconvert
// options and register options. What each later option's turn sees is the
// table as it is then.
#include "test-support.h"

#include <cstring>
#include <utility>

namespace {

constexpr char FPS_ERROR[] = "non-integer value for numerator in option fps: abc";
constexpr char RESOLUTION_ERROR[] = "empty option width value for option resolution";

// The options are dispatched in the order of the request: what the turn of
// the caller's option TRIGGER changes shows in the options after it. From
// that turn on fps reads "abc" and resolution reads "x".
constexpr struct {
  const char *options;
  const char *error;
} AFTER_TRIGGER[] = {
  { "TRIGGER&fps=25&resolution=640x480", FPS_ERROR },
  { "TRIGGER&resolution=640x480&fps=25", RESOLUTION_ERROR },
  { "fps=25&TRIGGER&resolution=640x480", RESOLUTION_ERROR },
  { "fps=25&resolution=640x480&TRIGGER", "" },
};

// `options` with `trigger` in the place of TRIGGER.
std::string
with_trigger (const char *options, const std::string &trigger)
{
  std::string request = options;
  request.replace (request.find ("TRIGGER"), strlen ("TRIGGER"), trigger);
  return request;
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

// The library's parsers read each raw value as the dispatch finds it when
// their turn comes, also after a parser of the caller's changed it.
TEST_F (GLibLogTest, ParsersSeeRawValuesChangedByCallerParsers)
{
  for (const auto &c : AFTER_TRIGGER) {
    std::string options = with_trigger (c.options, "spoil=1");
    SCOPED_TRACE (options);
    ContextPtr context = camera_context ();
    ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "spoil", spoil_when_asked));
    EXPECT_EQ (parse_message (context.get (), options), c.error);
  }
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
  for (const auto &c : AFTER_TRIGGER) {
    std::string options = with_trigger (c.options, "label=x");
    SCOPED_TRACE (options);
    ContextPtr context = camera_context ();
    ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "label", parse_string));
    store_doomed_object (context.get (), "label", spoil_on_finalize);

    EXPECT_EQ (parse_message (context.get (), options), c.error);
    EXPECT_EQ (parsed_value (context.get (), "label"), "gchararray:\"x\"");
  }
}

void
remove_resolution_on_finalize (gpointer context, GObject *)
{
  g_hash_table_remove (url_option_parser_get_raw_values (static_cast<UrlOptionParserContext *> (context)),
                       "resolution");
}

// A value of the caller's that a built-in parser replaces, in the first
// parse of a fresh context, may run the caller's code too: here it removes
// an option of the request before its turn, which then does not come.
TEST_F (GLibLogTest, BuiltinParserReplacingACallerValueMayRemoveLaterOptions)
{
  ContextPtr context = camera_context ();
  store_doomed_object (context.get (), "fps", remove_resolution_on_finalize);

  EXPECT_EQ (parse_message (context.get (), "fps=25&resolution=640x480&videozstrength=off"), "");
  EXPECT_EQ (all_parsed (context.get ()),
             (Stored{ { "fps", "GFraction:25/1" }, { "videozstrength", "gchararray:\"off\"" } }));
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_raw_values (context.get ())), 2u);
}

// The context whose request a profile table's hash function parses, once,
// before the table is first read.
UrlOptionParserContext *context_to_parse_from_hash;

guint
profile_hash_that_parses (gconstpointer name)
{
  if (UrlOptionParserContext *context = std::exchange (context_to_parse_from_hash, nullptr)) {
    EXPECT_TRUE (Parses (context, "zzz=1&yyy=2&xxx=3"));
    // With the table left empty as well, only the list of names in their
    // order remembers the nested parse.
    if (g_str_equal (name, "p-empty"))
      g_hash_table_remove_all (url_option_parser_get_raw_values (context));
  }
  return g_str_hash (name);
}

// The profile table's hash function is the caller's code and runs in the
// first stage of a parse, before anything is stored: a parse that it makes
// on the same context, of options that no table converts, leaves their
// names in the raw values table, or only in the list of names in their
// order. The options of the request are still converted, each once.
TEST_F (GLibLogTest, ProfileTableHashFunctionThatParsesTheSameContext)
{
  for (const char *profile : { "p", "p-empty" }) {
    SCOPED_TRACE (profile);
    ContextPtr context = camera_context ();
    GHashTable *profiles = g_hash_table_new_full (profile_hash_that_parses, g_str_equal, g_free, g_free);
    g_hash_table_insert (profiles, g_strdup (profile), g_strdup ("fps=25"));
    // Set after the insert, which calls the hash function too.
    context_to_parse_from_hash = context.get ();
    ASSERT_TRUE (url_option_parser_set_stream_profiles (context.get (), profiles));
    g_hash_table_unref (profiles);

    std::string options = std::string ("streamprofile=") + profile + "&videozstrength=off";
    EXPECT_EQ (parse_message (context.get (), options.c_str ()), "");
    EXPECT_EQ (context_to_parse_from_hash, nullptr);
    EXPECT_EQ (all_parsed (context.get ()),
               (Stored{ { "fps", "GFraction:25/1" }, { "videozstrength", "gchararray:\"off\"" } }));
  }
}

// The context that a profile table's hash function gives another profile
// table, once: the context held the only reference to the first.
UrlOptionParserContext *context_to_give_profiles;

guint
profile_hash_that_replaces_the_table (gconstpointer name)
{
  if (UrlOptionParserContext *context = std::exchange (context_to_give_profiles, nullptr)) {
    GHashTable *profiles = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert (profiles, g_strdup ("p"), g_strdup ("fps=30"));
    EXPECT_TRUE (url_option_parser_set_stream_profiles (context, profiles));
    g_hash_table_unref (profiles);
  }
  return g_str_hash (name);
}

// A parse reads the profiles from the table it began with, also when the
// table's hash function installs another one; the next parse reads that.
TEST_F (GLibLogTest, ProfileTableHashFunctionThatReplacesTheTable)
{
  ContextPtr context = camera_context ();
  GHashTable *profiles = g_hash_table_new_full (profile_hash_that_replaces_the_table, g_str_equal, g_free, g_free);
  g_hash_table_insert (profiles, g_strdup ("p"), g_strdup ("fps=25"));
  context_to_give_profiles = context.get ();
  ASSERT_TRUE (url_option_parser_set_stream_profiles (context.get (), profiles));
  g_hash_table_unref (profiles);

  EXPECT_EQ (parse_message (context.get (), "streamprofile=p&streamprofile=q"), "");
  EXPECT_EQ (context_to_give_profiles, nullptr);
  EXPECT_EQ (all_parsed (context.get ()), (Stored{ { "fps", "GFraction:25/1" } }));
  EXPECT_EQ (parse_message (context.get (), "streamprofile=p"), "");
  EXPECT_EQ (all_parsed (context.get ()), (Stored{ { "fps", "GFraction:30/1" } }));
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

// Registers into the h264 list alone, which then becomes a table of the
// context's own, and replaces a parser of the catalogue's there.
gboolean
register_late_h264_options (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  url_option_parser_add_option (context, "h264", "late", parse_uint);
  url_option_parser_add_option (context, "h264", "fps", parse_uint);
  return parse_string (context, option_name, error);
}

// A parser of the caller's may register options while the parse runs; the
// options dispatched after it are looked up in the tables as they are then,
// also when the registration made the table (a copy of the h264 list, the
// generic options).
TEST_F (GLibLogTest, RegistrationDuringAParseCountsForLaterOptions)
{
  static const struct {
    const char *options;
    Stored stored;
  } cases[] = {
    { "trigger=x&late=1&gain=2",
      { { "trigger", "gchararray:\"x\"" }, { "late", "guint:1" }, { "gain", "guint:2" } } },
    { "late=1&trigger=x&gain=2", { { "trigger", "gchararray:\"x\"" }, { "gain", "guint:2" } } },
    { "late=1&gain=2&trigger=x", { { "trigger", "gchararray:\"x\"" } } },
    { "h264trigger=x&late=1&fps=25&gain=2",
      { { "h264trigger", "gchararray:\"x\"" }, { "late", "guint:1" }, { "fps", "guint:25" } } },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.options);
    ContextPtr context = camera_context ();
    ASSERT_TRUE (url_option_parser_add_option (context.get (), "g711", "trigger", register_late_options));
    ASSERT_TRUE (url_option_parser_add_option (context.get (), "g711", "h264trigger",
                                               register_late_h264_options));
    ASSERT_TRUE (Parses (context.get (), c.options));
    EXPECT_EQ (all_parsed (context.get ()), c.stored);
  }
}

} // namespace
