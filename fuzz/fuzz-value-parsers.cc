// Every exported value parser called directly on an arbitrary raw value:
// the input, up to its first NUL byte, stored under "opt" in the raw values
// table, bytes that are not UTF-8 included, as a caller filling the table
// itself may leave them.
//
// Checked for every parser: a failure sets an error of the library's
// domain with a message, stores nothing and leaves the raw value alone; a
// success stores one value of the parser's type whose content agrees with
// the raw text (the same string, a number in the parser's range, a reduced
// fraction equal to the written one); a NULL error location gives the same
// result.
#include "fuzz-checks.h"

#include <cerrno>
#include <string>

namespace {

enum class Stores { STRING, BOOLEAN, INT, UINT, FRACTION, PAIR };

struct ParserUnderTest {
  const char *name;
  UrlOptionParserFunc func;
  Stores stores;
  gulong min; // for UINT: the accepted range
  gulong max;
};

const ParserUnderTest PARSERS[] = {
  { "parse_string", parse_string, Stores::STRING, 0, 0 },
  { "parse_bool", parse_bool, Stores::BOOLEAN, 0, 0 },
  { "parse_int", parse_int, Stores::INT, 0, 0 },
  { "parse_uint", parse_uint, Stores::UINT, 0, G_MAXUINT },
  { "parse_compression", parse_compression, Stores::UINT, 0, 100 },
  { "parse_rotation", parse_rotation, Stores::UINT, 0, 270 },
  { "parse_videozmaxgoplength", parse_videozmaxgoplength, Stores::UINT, 1, 1200 },
  { "parse_fixed_dynamic", parse_fixed_dynamic, Stores::STRING, 0, 0 },
  { "parse_h264profile", parse_h264profile, Stores::STRING, 0, 0 },
  { "parse_videoframeskipmode", parse_videoframeskipmode, Stores::STRING, 0, 0 },
  { "parse_videozstrength", parse_videozstrength, Stores::STRING, 0, 0 },
  { "parse_overlays", parse_overlays, Stores::STRING, 0, 0 },
  { "parse_fraction", parse_fraction, Stores::FRACTION, 0, 0 },
  { "parse_framerate", parse_framerate, Stores::FRACTION, 0, 0 },
  { "parse_croppos", parse_croppos, Stores::PAIR, 0, 0 },
  { "parse_cropsize", parse_cropsize, Stores::PAIR, 0, 0 },
  { "parse_resolution", parse_resolution, Stores::STRING, 0, 0 },
};

// The number that a C library conversion of the whole text gives, wider
// than any parser stores, so that a stored number can be compared with it.
long long
written_number (const char *text)
{
  errno = 0;
  return strtoll (text, nullptr, 10);
}

void
check_fraction (const ParserUnderTest &parser, const char *raw, const GValue *value)
{
  gint num = value->data[0].v_int, denom = value->data[1].v_int;
  fuzz::require_reduced_fraction (num, denom, parser.name);
  if (parser.func == parse_framerate)
    fuzz::require (num >= 0, "negative frame rate stored", raw);

  // The written fraction, num_written/denom_written, has the stored value.
  long long num_written = written_number (raw);
  const char *slash = strchr (raw, '/');
  long long denom_written = slash ? written_number (slash + 1) : 1;
  fuzz::require (denom_written != 0, "fraction stored for a zero denominator", raw);
  fuzz::require (static_cast<long long> (num) * denom_written ==
                     num_written * static_cast<long long> (denom),
                 "stored fraction differs from the written one",
                 std::string (raw) + " -> " + std::to_string (num) + "/" + std::to_string (denom));
}

void
check_pair (const ParserUnderTest &parser, const char *raw, const GValue *value)
{
  const char separator = parser.func == parse_croppos ? ',' : 'x';
  const char *second = strchr (raw, separator);
  fuzz::require (second != nullptr, "pair stored for a value without its separator", raw);
  for (int slot = 0; slot < 2; slot++)
    fuzz::require (value->data[slot].v_uint64 >> 32 == 0, "pair word with upper bits set", raw);
  guint a = 0, b = 0;
  g_value_get_unsigned_pair (value, &a, &b);
  fuzz::require (a == written_number (raw) && b == written_number (second + 1),
                 "stored pair differs from the written one", raw);
}

void
check_stored (const ParserUnderTest &parser, const char *raw, const GValue *value)
{
  switch (parser.stores) {
  case Stores::STRING:
    fuzz::require (G_VALUE_HOLDS_STRING (value), "not a string", parser.name);
    fuzz::require (g_strcmp0 (g_value_get_string (value), raw) == 0,
                   "stored string differs from the raw value", parser.name);
    break;
  case Stores::BOOLEAN:
    fuzz::require (G_VALUE_HOLDS_BOOLEAN (value), "not a boolean", parser.name);
    fuzz::require (strcmp (raw, g_value_get_boolean (value) ? "1" : "0") == 0,
                   "boolean stored for another text", raw);
    break;
  case Stores::INT:
    fuzz::require (G_VALUE_HOLDS_INT (value), "not an int", parser.name);
    fuzz::require (g_value_get_int (value) == written_number (raw),
                   "stored int differs from the written one", raw);
    break;
  case Stores::UINT: {
    fuzz::require (G_VALUE_HOLDS_UINT (value), "not a uint", parser.name);
    guint number = g_value_get_uint (value);
    fuzz::require (number >= parser.min && number <= parser.max, "stored number out of range",
                   std::string (parser.name) + " " + raw);
    if (parser.func == parse_rotation)
      fuzz::require (number % 90 == 0, "stored rotation not a multiple of 90", raw);
    // strtoll reads "-0" as 0 too; any other negative text must have failed.
    fuzz::require (number == written_number (raw), "stored uint differs from the written one",
                   std::string (parser.name) + " " + raw);
    break;
  }
  case Stores::FRACTION:
    fuzz::require (G_VALUE_HOLDS_FRACTION (value), "not a fraction", parser.name);
    check_fraction (parser, raw, value);
    break;
  case Stores::PAIR:
    fuzz::require (G_VALUE_HOLDS_UNSIGNED_PAIR (value), "not a pair", parser.name);
    check_pair (parser, raw, value);
    break;
  }
}

void
run_parser (UrlOptionParserContext *context, const ParserUnderTest &parser, const char *raw)
{
  GHashTable *raw_values = url_option_parser_get_raw_values (context);
  GHashTable *parsed_values = url_option_parser_get_parsed_values (context);
  g_hash_table_remove_all (parsed_values);

  GError *error = nullptr;
  gboolean ok = parser.func (context, "opt", &error);
  fuzz::require (g_strcmp0 (static_cast<const char *> (g_hash_table_lookup (raw_values, "opt")),
                            raw) == 0,
                 "the raw value changed", parser.name);
  fuzz::require (g_hash_table_size (raw_values) == 1, "the raw values table changed", parser.name);

  if (ok) {
    fuzz::require (error == nullptr, "success with an error set", parser.name);
    fuzz::require (g_hash_table_size (parsed_values) == 1, "success storing no single value",
                   parser.name);
    auto *value = static_cast<const GValue *> (g_hash_table_lookup (parsed_values, "opt"));
    fuzz::require (value != nullptr, "value stored under another name", parser.name);
    check_stored (parser, raw, value);
  } else {
    // Context and name are given: code 1 (a keyword not accepted) or 2.
    fuzz::require_library_error (error, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                                 URL_OPTION_PARSER_ERROR_INVALID_VALUE);
    fuzz::require (g_hash_table_size (parsed_values) == 0, "failure that stored a value",
                   parser.name);
    g_error_free (error);
  }

  g_hash_table_remove_all (parsed_values);
  fuzz::require (parser.func (context, "opt", nullptr) == ok,
                 "another result without an error location", parser.name);
  fuzz::require (g_hash_table_size (parsed_values) == (ok ? 1u : 0u),
                 "another store without an error location", parser.name);
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  g_log_set_default_handler (fuzz::abort_on_any_message, nullptr);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string raw (reinterpret_cast<const char *> (data), strnlen (reinterpret_cast<const char *> (data), size));

  UrlOptionParserContext *context = url_option_parser_context_new ();
  g_hash_table_insert (url_option_parser_get_raw_values (context), g_strdup ("opt"),
                       g_strdup (raw.c_str ()));
  for (const ParserUnderTest &parser : PARSERS)
    run_parser (context, parser, raw.c_str ());
  g_object_unref (context);
  return 0;
}
