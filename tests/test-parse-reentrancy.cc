// Parsers of the caller's that change the context while a parse runs: they
// change or remove raw values, destroy values the caller stored, reconvert
// options and register options. What each later option's turn sees is the
// table as it is then.
#include "test-support.h"

#include <algorithm>
#include <vector>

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
