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

// True while a parse fills a parsed values table that was empty when the
// parse began (a context's first parse): a store then rarely replaces.
bool parse_fills_empty_table (UrlOptionParserContext *context);

// Unsets a value that a store replaces with one of another type.
void reset_stored_value (UrlOptionParserContext *context, GValue *value);

// Stores a GValue of `type`, filled by `set`, under `option_name`. A value
// already stored under that name is replaced: a GValue of the same type is
// set again in place, one of another type is reset first, and the table
// keeps its key. Otherwise a new GValue goes in under a copy of the name.
template <typename Set>
gboolean
store_value (UrlOptionParserContext *context, const gchar *option_name, GType type, Set set)
{
  GHashTable *parsed_values = url_option_parser_get_parsed_values (context);
  GValue *value = nullptr;
  if (!parse_fills_empty_table (context))
    value = static_cast<GValue *> (g_hash_table_lookup (parsed_values, option_name));
  if (value && G_VALUE_TYPE (value) == type) {
    set (value);
    return TRUE;
  }
  if (value) {
    reset_stored_value (context, value);
  } else {
    // g_hash_table_insert() replaces a value stored already, keeping its key.
    // Zero-filled by assignment: malloc has a faster path than calloc.
    value = g_new (GValue, 1);
    *value = G_VALUE_INIT;
    g_hash_table_insert (parsed_values, g_strdup (option_name), value);
  }
  g_value_init (value, type);
  set (value);
  return TRUE;
}

// FALSE, with `error` set, when one of the library's value types could not
// be registered (another type took its name, or GObject had no fundamental
// type id left): no value of it can be stored, and a parser must not report
// success with a value of no type.
bool require_value_type (GType type, const char *type_name, const gchar *option_name,
                         GError **error);

// Stores a copy of `text` as a G_TYPE_STRING value, as store_value() does.
gboolean store_string (UrlOptionParserContext *context, const gchar *option_name, const gchar *text);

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
