// Parses on a context that holds values already: both tables keep their
// keys, values are converted again, and a library parser leaves a value of
// its own where a caller's parser stored one.
#include "test-support.h"

#include <cstring>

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

// Parses on a context that holds values already replace them: both tables
// keep their keys, and a value is converted again, to another type when
// another parser is in force.
TEST_F (GLibLogTest, ReparseReplacesValuesUnderTheirKeys)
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

// A caller's parser that stores the length of the raw value as a gint.
gboolean
store_length (UrlOptionParserContext *context, const gchar *option_name, GError **)
{
  auto *raw = static_cast<const gchar *> (
      g_hash_table_lookup (url_option_parser_get_raw_values (context), option_name));
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, G_TYPE_INT);
  g_value_set_int (value, gint (strlen (raw)));
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name), value);
  return TRUE;
}

int objects_finalized;

void
count_finalized (gpointer, GObject *)
{
  objects_finalized++;
}

// A caller's parser that stores an object that counts its finalization.
gboolean
store_object (UrlOptionParserContext *context, const gchar *option_name, GError **)
{
  store_doomed_object (context, option_name, count_finalized);
  return TRUE;
}

// A reparse that finds a value of the type it stores sets that value in
// place; any other value, also one of the library's types that a caller's
// parser changed, gives way to a new one, and an object the caller stored
// is released.
TEST_F (GLibLogTest, ReparseChangesTheTypeThroughACallersParser)
{
  static const struct {
    UrlOptionParserFunc parser;
    const char *options;
    const char *stored;
    bool same_record; // the GValue of the step before, set in place
  } steps[] = {
    { parse_framerate, "fps=25", "GFraction:25/1", false },
    { parse_framerate, "fps=30000/1001", "GFraction:30000/1001", true },
    { store_length, "fps=abcd", "gint:4", false },
    { parse_int, "fps=-3", "gint:-3", true },
    { parse_framerate, "fps=12", "GFraction:12/1", false },
    { parse_uint, "fps=12", "guint:12", false },
    { parse_uint, "fps=13", "guint:13", true },
    { store_object, "fps=x", nullptr, false },
    { parse_string, "fps=x", "gchararray:\"x\"", false },
    { parse_string, "fps=y", "gchararray:\"y\"", true },
    { parse_bool, "fps=1", "gboolean:TRUE", false },
    { parse_croppos, "fps=1,2", "GUnsignedPair:1,2", false },
    { parse_croppos, "fps=3,4", "GUnsignedPair:3,4", true },
  };
  ContextPtr context = camera_context ();
  GHashTable *parsed = url_option_parser_get_parsed_values (context.get ());
  objects_finalized = 0;
  const GValue *previous = nullptr;
  for (const auto &step : steps) {
    SCOPED_TRACE (step.options);
    ASSERT_TRUE (url_option_parser_add_option (context.get (), "h264", "fps", step.parser));
    ASSERT_TRUE (Parses (context.get (), step.options));
    auto *value = static_cast<const GValue *> (g_hash_table_lookup (parsed, "fps"));
    if (step.stored) {
      EXPECT_EQ (describe_value (value), step.stored);
    }
    if (step.same_record) {
      EXPECT_EQ (value, previous);
    }
    previous = value;
  }
  EXPECT_EQ (objects_finalized, 1);
}

} // namespace
