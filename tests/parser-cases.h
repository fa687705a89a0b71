// The table-driven test that every value parser runs: a table of raw
// values with what each one stores or the error it fails with. A test file
// includes this header once and instantiates it with its own table. (What
// all parsers share is checked once, in test-parser-contract.cc.)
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

} // namespace
