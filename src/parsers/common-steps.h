// The steps that every option value parser of the library shares: the
// argument checks, the lookup of the raw value, the decimal conversions and
// the store of the converted value.
#pragma once

#include "url-option-parser.h"

#include "parsers/parser-rules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Gives the exported parser `name` its prefixed name, with an alias:
// url_option_parser_NAME is the same function, at the same address, so
// that the option list and the catalogue know it as they know `name`.
#define UOP_PREFIXED_NAME(name) \
  decltype (name) url_option_parser_##name __attribute__ ((alias (#name)))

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

// Stores a value of `type`, filled by `set`, under `option_name` in the
// parsed values table.
//
// When the table holds a value of exactly `type` under the name already,
// as on a reparse, `set` fills that value in place. That runs no code but
// the library's: `type` is one of the library's value types (a string,
// number, boolean, fraction or pair), whose setters free at most the old
// string with g_free(), after copying the new one. A value of any other
// type may belong to the caller, and destroying it may run the caller's
// code: a new GValue under a copy of the name takes its place, through
// g_hash_table_insert(), which keeps the key and destroys the old value
// only once the new one is in, so that such code finds the table complete.
template <typename Set>
gboolean
store_value (UrlOptionParserContext *context, const gchar *option_name, GType type, Set set)
{
  GHashTable *parsed = url_option_parser_get_parsed_values (context);
  if (g_hash_table_size (parsed) != 0) {
    auto *stored = static_cast<GValue *> (g_hash_table_lookup (parsed, option_name));
    if (stored && G_VALUE_TYPE (stored) == type) {
      set (stored);
      return TRUE;
    }
  }
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, type);
  set (value);
  g_hash_table_insert (parsed, g_strdup (option_name), value);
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

// Defined here, so that every parser's source inlines them whatever the
// link-time optimiser's budget: a caller that reads only `complete` and
// `erange` then drops the search for a minus sign.
inline SignedNumber
convert_signed (const gchar *text, const gchar *piece_end = nullptr)
{
  gchar *end = nullptr;
  errno = 0;
  glong value = strtol (text, &end, 10);
  return { value, piece_end ? end == piece_end : *end == '\0', errno == ERANGE };
}

inline UnsignedNumber
convert_unsigned (const gchar *text, const gchar *piece_end = nullptr)
{
  gchar *end = nullptr;
  errno = 0;
  gulong value = strtoul (text, &end, 10);
  // What was read is white space, a sign and digits: a "-" in it is the
  // sign.
  if (value != 0 && memchr (text, '-', std::size_t (end - text)))
    value = G_MAXULONG;
  return { value, piece_end ? end == piece_end : *end == '\0', errno == ERANGE };
}

// Converts the whole raw value as an unsigned number; any character left
// after it fails with "non-integer value for option %s: %s".
bool convert_whole_unsigned (const gchar *option_name, const gchar *raw_value,
                             UnsignedNumber *number, GError **error);

// The unsigned parsers: the raw value is a number from the rule's minimum
// to its maximum, stored as a guint, or fails with "value out of range for
// option %s: %s". Only the first byte is tested for a minus sign; after
// leading white space the negated number is above the maximum (or zero)
// and the range test refuses it.
gboolean parse_unsigned_in_range (UrlOptionParserContext *context, const gchar *option_name,
                                  const ParserRule &rule, GError **error);

// Stores `number` as a G_TYPE_UINT value.
gboolean store_uint (UrlOptionParserContext *context, const gchar *option_name, gulong number);

// A number piece of a fraction or a pair: from `piece` to `piece_end`.
struct Piece {
  const gchar *start;
  const gchar *end;

  int length () const { return static_cast<int> (end - start); }
};

// The split of "A<separator>B" at its first separator; the second piece is
// all the text after it. NO_SEPARATOR when the value holds none; FAILED,
// with `error` set, when a piece is empty: "empty option %s value for
// option %s", with `first_word` or `second_word`.
enum class PairSplit { PIECES, NO_SEPARATOR, FAILED };

PairSplit split_pair (const gchar *raw_value, char separator, const char *first_word,
                      const char *second_word, const gchar *option_name, Piece *first,
                      Piece *second, GError **error);

} // namespace uop
