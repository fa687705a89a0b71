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

// lookup_raw_value(), and then code 2 "empty option value for option %s"
// for an empty raw value: the first checks of parsers that have no value
// for empty text.
const gchar *lookup_nonempty_raw_value (UrlOptionParserContext *context,
                                        const gchar *option_name,
                                        const char *parser_name,
                                        GError **error);

// Prepares a stored value that a store replaces with one of another type.
// A value of one of the library's types is unset, so that the store can set
// it again in place (true). Any other value is left for the table to destroy
// once the new value is in (false): its destruction may run code of the
// caller's, which must find the table as g_hash_table_insert() leaves it.
bool reset_stored_value (UrlOptionParserContext *context, GValue *value);

// The GValue stored under `option_name`, or NULL when there is none or the
// parse is filling an empty table (where a store rarely finds one).
GValue *stored_value (UrlOptionParserContext *context, const gchar *option_name);

// Stores a GValue of `type`, filled by `set`, under `option_name`, where
// `stored` is what stored_value() found. A stored value is replaced: a
// GValue of the same type is set again in place, one of another of the
// library's types is reset first, and the table keeps its key. Otherwise a
// new GValue goes in under a copy of the name.
template <typename Set>
gboolean
replace_value (UrlOptionParserContext *context, const gchar *option_name, GValue *stored,
               GType type, Set set)
{
  if (stored && G_VALUE_TYPE (stored) == type) {
    set (stored);
    return TRUE;
  }
  if (stored && reset_stored_value (context, stored)) {
    g_value_init (stored, type);
    set (stored);
    return TRUE;
  }
  // g_hash_table_insert() replaces a value stored already, keeping its key,
  // and destroys that value only after the new one, complete, is in.
  // Zero-filled by assignment: malloc has a faster path than calloc.
  GValue *value = g_new (GValue, 1);
  *value = G_VALUE_INIT;
  g_value_init (value, type);
  set (value);
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name), value);
  return TRUE;
}

// Stores a GValue of `type`, filled by `set`, under `option_name`.
template <typename Set>
gboolean
store_value (UrlOptionParserContext *context, const gchar *option_name, GType type, Set set)
{
  return replace_value (context, option_name, stored_value (context, option_name), type, set);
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
//
// One difference: strtoul negates a number after a minus sign in the
// unsigned long range, where a magnitude near 2^64 comes out small (" -"
// and 18446744073709551615 give 1). convert_unsigned() gives G_MAXULONG for
// every negated number but 0 instead, so that a range test refuses it as it
// refuses the other negative numbers.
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
