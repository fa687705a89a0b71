// The parsed values as an a{sv} GVariant, as language bindings read them.
#include "test-support.h"

namespace {

TEST_F (GLibLogTest, ParsedValuesOfEveryKindAsVariant)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "gain", parse_int));
  ErrorHolder error;
  GVariant *values = url_option_parser_parse_values (
      context.get (), "videocodec=jpeg&fps=30000/1001&cropsize=640x480&compression=30&mirror=1&gain=-3",
      error.out ());
  ASSERT_NE (values, nullptr) << error.get ()->message;
  EXPECT_FALSE (g_variant_is_floating (values));
  EXPECT_EQ (printed (values),
             "{'compression': <uint32 30>, 'cropsize': <(uint32 640, uint32 480)>, "
             "'fps': <(30000, 1001)>, 'gain': <-3>, 'mirror': <true>, 'videocodec': <'jpeg'>}");
  g_variant_unref (values);
}

// A value of a type of the caller's own has no variant form: it is left out.
TEST_F (GLibLogTest, ValuesOfCallersTypesAreLeftOut)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (Parses (context.get (), "fps=25"));
  GValue *object = g_new0 (GValue, 1);
  g_value_init (object, G_TYPE_OBJECT);
  g_hash_table_insert (url_option_parser_get_parsed_values (context.get ()), g_strdup ("thing"), object);
  GVariant *values = url_option_parser_get_parsed_variant (context.get ());
  EXPECT_EQ (printed (values), "{'fps': <(25, 1)>}");
  g_variant_unref (values);
}

// A GVariant holds UTF-8 only: a name or a string of other bytes, which
// only a parser of the caller's own can store, is left out, with no warning.
const char NOT_UTF8[] = "caf\xe9";

TEST_F (GLibLogTest, NamesAndStringsThatAreNotUtf8AreLeftOut)
{
  ContextPtr context = camera_context ();
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "latin", store_static_string<NOT_UTF8>));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, NOT_UTF8, parse_uint));
  gchar *options = g_strdup_printf ("fps=25&latin=1&%s=7", NOT_UTF8);
  GVariant *values = url_option_parser_parse_values (context.get (), options, nullptr);
  g_free (options);
  ASSERT_NE (values, nullptr);
  EXPECT_EQ (printed (values), "{'fps': <(25, 1)>}");
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_parsed_values (context.get ())), 3u);
  g_variant_unref (values);
}

TEST_F (GLibLogTest, RefusedRequestGivesNoVariant)
{
  ContextPtr context = camera_context ();
  ErrorHolder error;
  EXPECT_EQ (url_option_parser_parse_values (context.get (), "fps=abc", error.out ()), nullptr);
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                        "non-integer value for numerator in option fps: abc"));

  ExpectCritical (Assertion ("url_option_parser_parse_values", "options != NULL"));
  EXPECT_EQ (url_option_parser_parse_values (context.get (), nullptr, nullptr), nullptr);
  ExpectCritical (Assertion ("url_option_parser_get_parsed_variant", "context != NULL"));
  EXPECT_EQ (url_option_parser_get_parsed_variant (nullptr), nullptr);
}

} // namespace
