// The version macros and getters give the version that the build was
// configured with.
#include "url-option-parser.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Parses the configured version string into three numbers and holds the header's macros and the
// library's getters against them, then tries the version check macro on versions around the
// current one, both at run time and in the preprocessor.
struct Version {
  int major, minor, micro;
};

Version
project_version ()
{
  // Parts that sscanf does not convert stay -1, so a malformed string cannot pass for version 0.
  Version v{ -1, -1, -1 };
  EXPECT_EQ (std::sscanf (PROJECT_VERSION, "%d.%d.%d", &v.major, &v.minor, &v.micro), 3) << PROJECT_VERSION;
  return v;
}

TEST (Version, MacrosAndGettersGiveTheProjectVersion)
{
  Version v = project_version ();
  EXPECT_EQ (URL_OPTION_PARSER_MAJOR_VERSION, v.major);
  EXPECT_EQ (URL_OPTION_PARSER_MINOR_VERSION, v.minor);
  EXPECT_EQ (URL_OPTION_PARSER_MICRO_VERSION, v.micro);
  EXPECT_EQ (url_option_parser_get_major_version (), guint (v.major));
  EXPECT_EQ (url_option_parser_get_minor_version (), guint (v.minor));
  EXPECT_EQ (url_option_parser_get_micro_version (), guint (v.micro));
}

// Each part decides only when the parts before it are equal.
TEST (Version, CheckVersionComparesPartByPart)
{
  const int M = URL_OPTION_PARSER_MAJOR_VERSION, m = URL_OPTION_PARSER_MINOR_VERSION,
            u = URL_OPTION_PARSER_MICRO_VERSION;
  // The 999 rows show that a lower earlier part outweighs larger later ones. With a minor version
  // of 0, m - 1 is -1 and still compares as lower.
  const struct {
    int major, minor, micro;
    bool expected;
  } cases[] = {
    { M, m, u, true },           { M, m, u + 1, false },      { M, m, 0, true },
    { M, m + 1, 0, false },      { M, m - 1, 999, true },     { M + 1, 0, 0, false },
    { M - 1, 999, 999, true },
  };
  for (const auto &c : cases)
    EXPECT_EQ (bool (URL_OPTION_PARSER_CHECK_VERSION (c.major, c.minor, c.micro)), c.expected)
        << c.major << "." << c.minor << "." << c.micro;

#if !URL_OPTION_PARSER_CHECK_VERSION(URL_OPTION_PARSER_MAJOR_VERSION, URL_OPTION_PARSER_MINOR_VERSION, 0)
  // Compiled in only if the preprocessor finds the check false.
  ADD_FAILURE () << "URL_OPTION_PARSER_CHECK_VERSION does not work in #if";
#endif
}

} // namespace
