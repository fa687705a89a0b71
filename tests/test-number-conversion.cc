// The decimal conversions behind every numeric parser read plain digit runs
// without the C library; they must agree with strtol and strtoul in base 10
// on every text, including where the shortcut hands over to them.
#include "parsers/common-steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string>
sample_texts ()
{
  std::vector<std::string> texts = { "", "0", "7", "007", "-0", "+7", " 7", "-", "+", " ",
                                     "12abc", "0x1f", "1.5", "12 ", "4294967295", "4294967296",
                                     "2147483647", "2147483648", "-2147483648", "9223372036854775807",
                                     "9223372036854775808", "18446744073709551615",
                                     "18446744073709551616", "99999999999999999999", "1/2", "640x480",
                                     "10,20", "\xd9\xa3", " -18446744073709551615",
                                     "-18446744073709551616", " -0" };
  // Digit runs around the length at which the shortcut gives up.
  for (int length = 1; length <= 22; length++) {
    texts.push_back (std::string (length, '9'));
    texts.push_back (std::string (length, '9') + "x");
    std::string fraction (1, '1');
    fraction.append (std::size_t (length - 1), '0').append ("/3");
    texts.push_back (fraction);
  }
  return texts;
}

TEST (NumberConversion, AgreesWithTheCLibrary)
{
  for (const std::string &text : sample_texts ()) {
    SCOPED_TRACE ("text \"" + text + "\"");
    const char *c = text.c_str ();

    char *end = nullptr;
    errno = 0;
    long expected = strtol (c, &end, 10);
    bool expected_range = errno == ERANGE;
    errno = ERANGE;
    uop::SignedNumber got = uop::convert_signed (c);
    EXPECT_EQ (errno == ERANGE, expected_range);
    EXPECT_EQ (got.value, expected);
    EXPECT_EQ (got.complete, *end == '\0');
    EXPECT_EQ (got.erange, expected_range);
    EXPECT_EQ (uop::convert_signed (c, end).complete, true);

    errno = 0;
    unsigned long expected_u = strtoul (c, &end, 10);
    expected_range = errno == ERANGE;
    // A negated number is not wrapped around but made the largest value.
    if (expected_u != 0 && std::string_view (c, std::size_t (end - c)).find ('-') != std::string_view::npos)
      expected_u = G_MAXULONG;
    errno = ERANGE;
    uop::UnsignedNumber got_u = uop::convert_unsigned (c);
    EXPECT_EQ (got_u.value, expected_u);
    EXPECT_EQ (got_u.complete, *end == '\0');
    EXPECT_EQ (got_u.erange, expected_range);
    EXPECT_EQ (uop::convert_unsigned (c, end).complete, true);
    if (*end) {
      EXPECT_FALSE (uop::convert_unsigned (c, end + 1).complete);
    }
  }
}

} // namespace
