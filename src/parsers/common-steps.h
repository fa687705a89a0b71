// The steps that every option value parser of the library shares: the
// argument checks, the lookup of the raw value, the decimal conversions and
// the store of the converted value.
#pragma once

#include "url-option-parser.h"

namespace uop {

// Checks the context and the option name and looks the raw value up.
// Returns the raw value, or NULL with `error` set: code 0 naming
// `parser_name` for a missing argument, code 1 for a missing raw value.
const gchar *lookup_raw_value (UrlOptionParserContext *context,
                               const gchar *option_name,
                               const char *parser_name,
                               GError **error);

// Stores a new GValue of `type`, filled by `set`, under a copy of
// `option_name`, replacing any value stored under that name before.
template <typename Set>
gboolean
store_value (UrlOptionParserContext *context, const gchar *option_name, GType type, Set set)
{
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, type);
  set (value);
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name),
                       value);
  return TRUE;
}

// Results of strtol and strtoul in base 10, with errno cleared first so
// that `erange` reports this conversion alone. `complete` is true when the
// conversion stopped at `piece_end`, or at the terminating NUL when
// `piece_end` is NULL.
struct SignedNumber {
  glong value;
  bool complete;
  bool erange;
};

struct UnsignedNumber {
  gulong value;
  bool complete;
  bool erange;
};

SignedNumber convert_signed (const gchar *text, const gchar *piece_end = nullptr);
UnsignedNumber convert_unsigned (const gchar *text, const gchar *piece_end = nullptr);

} // namespace uop
