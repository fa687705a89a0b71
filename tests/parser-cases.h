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
  expect_conversion (c.parser, c.raw_value, c.stored, c.code, c.message);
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

TEST_P (ParserArgumentsTest, ChecksContextThenNameThenRawValue)
{
  expect_argument_checks (GetParam ().parser, GetParam ().name);
}

} // namespace
