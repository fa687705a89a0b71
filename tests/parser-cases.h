// The two table-driven tests that every value parser runs: a table of raw
// values with what each one stores or the error it fails with, and the
// argument checks that precede any conversion. A test file includes this
// header once and instantiates both with its own tables.
#pragma once

#include "test-support.h"

#include <ostream>
#include <string>

namespace {

struct ParserCase {
  const char *name;
  UrlOptionParserFunc parser;
  const char *raw_value;
  const char *stored;  // describe_value() of the stored value, or NULL on failure
  int code;
  const char *message; // with the option name "opt"
};

// A failing row is reported by its name, not as a dump of its bytes.
inline void
PrintTo (const ParserCase &c, std::ostream *os)
{
  *os << c.name;
}

class ParserCasesTest : public GLibLogTest, public ::testing::WithParamInterface<ParserCase> {};

TEST_P (ParserCasesTest, ConvertsOrRefuses)
{
  const ParserCase &c = GetParam ();
  ContextPtr context = new_context ();
  set_raw_value (context.get (), "opt", c.raw_value);

  ErrorHolder error;
  gboolean ok = c.parser (context.get (), "opt", error.out ());
  if (c.stored) {
    ASSERT_TRUE (ok) << error.get ()->message;
    EXPECT_EQ (error.get (), nullptr);
    EXPECT_EQ (parsed_value (context.get (), "opt"), c.stored);
  } else {
    EXPECT_FALSE (ok);
    EXPECT_TRUE (IsError (error.get (), c.code, c.message));
    EXPECT_EQ (g_hash_table_size (url_option_parser_get_parsed_values (context.get ())), 0u);
  }
  EXPECT_STREQ (static_cast<const char *> (g_hash_table_lookup (
                    url_option_parser_get_raw_values (context.get ()), "opt")),
                c.raw_value)
      << "the raw value must stay as it was";
}

struct NamedParser {
  const char *name;
  UrlOptionParserFunc parser;
};

inline void
PrintTo (const NamedParser &p, std::ostream *os)
{
  *os << p.name;
}

class ParserArgumentsTest : public GLibLogTest, public ::testing::WithParamInterface<NamedParser> {};

// The argument checks and the lookup come before any conversion, in this
// order, and are reported as errors, never as criticals.
TEST_P (ParserArgumentsTest, ChecksContextThenNameThenRawValue)
{
  const NamedParser &p = GetParam ();
  ContextPtr context = new_context ();
  ErrorHolder error;

  EXPECT_FALSE (p.parser (nullptr, "opt", error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                        std::string ("no context provided to ") + p.name + " for option opt"));

  EXPECT_FALSE (p.parser (nullptr, nullptr, error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                        std::string ("no context provided to ") + p.name + " for option (null)"));

  EXPECT_FALSE (p.parser (context.get (), nullptr, error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                        std::string ("no option name provided to ") + p.name));

  EXPECT_FALSE (p.parser (context.get (), "opt", error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                        "no value found for option opt"));

  // A NULL error location: the result alone reports the failure.
  EXPECT_FALSE (p.parser (nullptr, "opt", nullptr));
  EXPECT_FALSE (p.parser (context.get (), "opt", nullptr));
}

} // namespace
