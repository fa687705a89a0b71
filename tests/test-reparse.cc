// Parses on a context that holds values already: both tables keep their
// keys, values are converted again, and a library parser leaves a value of
// its own where a caller's parser stored one.
#include "test-support.h"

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

} // namespace
