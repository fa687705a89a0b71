// What every parser of the library does alike, checked once over all of
// them: the argument checks before any conversion, a conversion that an
// ERANGE left in errno by earlier work does not disturb, and a second call
// that replaces the stored value while a failing call keeps it.
#include "test-support.h"

#include <cerrno>
#include <ostream>

namespace {

struct LibraryParser {
  const char *name;
  UrlOptionParserFunc parser;
  const char *first;          // a raw value the parser accepts
  const char *first_stored;   // describe_value() of what it stores
  const char *second;         // another accepted raw value
  const char *second_stored;
  const char *refused;        // a raw value the parser refuses, or NULL
};

void
PrintTo (const LibraryParser &p, std::ostream *os)
{
  *os << p.name;
}

const LibraryParser LIBRARY_PARSERS[] = {
  { "parse_string", parse_string, "a", "gchararray:\"a\"", "b c", "gchararray:\"b c\"", nullptr },
  { "parse_bool", parse_bool, "1", "gboolean:TRUE", "0", "gboolean:FALSE", "yes" },
  { "parse_int", parse_int, "42", "gint:42", "-7", "gint:-7", "x" },
  { "parse_uint", parse_uint, "42", "guint:42", "4294967295", "guint:4294967295", "-1" },
  { "parse_compression", parse_compression, "90", "guint:90", "0", "guint:0", "101" },
  { "parse_rotation", parse_rotation, "90", "guint:90", "270", "guint:270", "45" },
  { "parse_videozmaxgoplength", parse_videozmaxgoplength, "90", "guint:90", "1200", "guint:1200", "0" },
  { "parse_fixed_dynamic", parse_fixed_dynamic, "fixed", "gchararray:\"fixed\"", "DYNAMIC",
    "gchararray:\"DYNAMIC\"", "auto" },
  { "parse_h264profile", parse_h264profile, "main", "gchararray:\"main\"", "High",
    "gchararray:\"High\"", "extended" },
  { "parse_videoframeskipmode", parse_videoframeskipmode, "drop", "gchararray:\"drop\"", "empty",
    "gchararray:\"empty\"", "skip" },
  { "parse_videozstrength", parse_videozstrength, "off", "gchararray:\"off\"", "30",
    "gchararray:\"30\"", "35" },
  { "parse_overlays", parse_overlays, "all", "gchararray:\"all\"", "text", "gchararray:\"text\"",
    "All" },
  { "parse_fraction", parse_fraction, "30000/1001", "GFraction:30000/1001", "-60/2",
    "GFraction:-30/1", "1/0" },
  { "parse_framerate", parse_framerate, "30000/1001", "GFraction:30000/1001", "60/2",
    "GFraction:30/1", "-30" },
  { "parse_croppos", parse_croppos, "10,20", "GUnsignedPair:10,20", "0,4294967295",
    "GUnsignedPair:0,4294967295", "10,-1" },
  { "parse_cropsize", parse_cropsize, "640x480", "GUnsignedPair:640,480", "320x240",
    "GUnsignedPair:320,240", "320x-1" },
  { "parse_resolution", parse_resolution, "640x480", "gchararray:\"640x480\"", "D1",
    "gchararray:\"D1\"", "640" },
};

class LibraryParserTest : public GLibLogTest,
                          public ::testing::WithParamInterface<LibraryParser> {};

TEST_P (LibraryParserTest, ChecksContextThenNameThenRawValue)
{
  expect_argument_checks (GetParam ().parser, GetParam ().name);
}

// An ERANGE left by earlier work must not count as this conversion's
// overflow.
TEST_P (LibraryParserTest, IgnoresStaleErrno)
{
  const LibraryParser &p = GetParam ();
  ContextPtr context = new_context ();
  set_raw_value (context.get (), "opt", p.first);

  ErrorHolder error;
  errno = ERANGE;
  ASSERT_TRUE (p.parser (context.get (), "opt", error.out ())) << error.get ()->message;
  EXPECT_EQ (parsed_value (context.get (), "opt"), p.first_stored);
}

TEST_P (LibraryParserTest, SecondCallReplacesAndFailingCallKeeps)
{
  const LibraryParser &p = GetParam ();
  ContextPtr context = new_context ();
  set_raw_value (context.get (), "opt", p.first);
  ASSERT_TRUE (p.parser (context.get (), "opt", nullptr));
  set_raw_value (context.get (), "opt", p.second);
  ASSERT_TRUE (p.parser (context.get (), "opt", nullptr));
  EXPECT_EQ (parsed_value (context.get (), "opt"), p.second_stored);

  if (!p.refused)
    return;
  set_raw_value (context.get (), "opt", p.refused);
  ErrorHolder error;
  EXPECT_FALSE (p.parser (context.get (), "opt", error.out ()));
  EXPECT_NE (error.get (), nullptr);
  EXPECT_EQ (parsed_value (context.get (), "opt"), p.second_stored);
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_parsed_values (context.get ())), 1u);
}

INSTANTIATE_TEST_SUITE_P (Library, LibraryParserTest, ::testing::ValuesIn (LIBRARY_PARSERS),
                          [] (const auto &info) { return std::string (info.param.name); });

} // namespace
