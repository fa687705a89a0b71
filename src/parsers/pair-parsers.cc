// parse_croppos, parse_cropsize and parse_resolution: values made of two
// numbers, "X,Y" and "WIDTHxHEIGHT".
#include "parsers/common-steps.h"

#include <cstring>

namespace {

// What tells the two pair parsers apart: their rows (the separator and the
// bounds of each number) and the words that name the two numbers in their
// messages.
struct PairSyntax {
  const uop::ParserRule &rule;
  const char *first;
  const char *second;
};

constexpr PairSyntax position_syntax = { uop::CROPPOS_RULE, "x", "y" };
constexpr PairSyntax size_syntax = { uop::CROPSIZE_RULE, "width", "height" };

// Converts one piece of a pair; the separator is no digit, so the
// conversion stops at or before it. `word` names the piece in the messages.
bool
convert_pair_number (uop::Piece piece, const char *word, const uop::ParserRule &rule,
                     const gchar *option_name, guint *number, GError **error)
{
  uop::UnsignedNumber converted = uop::convert_unsigned (piece.start, piece.end);
  if (!converted.complete) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "non-integer %s value for option %s: %.*s", word, option_name, piece.length (),
                 piece.start);
    return false;
  }
  // Only the first byte is looked at: after leading white space, a minus
  // sign is judged by the number that the C library makes of it.
  if (piece.start[0] == '-' || converted.erange || converted.value < gulong (rule.minimum) ||
      converted.value > gulong (rule.maximum)) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "%s value out of range for option %s: %.*s", word, option_name, piece.length (),
                 piece.start);
    return false;
  }
  *number = static_cast<guint> (converted.value);
  return true;
}

// The shape of the value is tested before any number.
gboolean
parse_pair (UrlOptionParserContext *context,
            const gchar *option_name,
            const PairSyntax &syntax,
            GError **error)
{
  const gchar *raw_value =
      uop::lookup_nonempty_raw_value (context, option_name, syntax.rule.parser_name, error);
  if (!raw_value)
    return FALSE;
  uop::Piece first_piece, second_piece;
  switch (uop::split_pair (raw_value, syntax.rule.separator, syntax.first, syntax.second,
                           option_name, &first_piece, &second_piece, error)) {
  case uop::PairSplit::FAILED:
    return FALSE;
  case uop::PairSplit::NO_SEPARATOR:
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "wrong number of values for option %s", option_name);
    return FALSE;
  case uop::PairSplit::PIECES:
    break;
  }

  guint first = 0, second = 0;
  if (!convert_pair_number (first_piece, syntax.first, syntax.rule, option_name, &first, error)
      || !convert_pair_number (second_piece, syntax.second, syntax.rule, option_name, &second,
                               error))
    return FALSE;

  GType type = g_unsigned_pair_get_type ();
  if (!uop::require_value_type (type, "GUnsignedPair", option_name, error))
    return FALSE;
  return uop::store_value (context, option_name, type,
                           [first, second] (GValue *v) {
                             g_value_set_unsigned_pair (v, first, second);
                           });
}

// A resolution piece is only tested when it is wholly a number: then it
// must not begin with "-" nor overflow an unsigned long.
bool
resolution_piece_in_range (uop::Piece piece)
{
  uop::UnsignedNumber converted = uop::convert_unsigned (piece.start, piece.end);
  return !converted.complete || (piece.start[0] != '-' && !converted.erange);
}

} // namespace

gboolean
parse_croppos (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_pair (context, option_name, position_syntax, error);
}
UOP_PREFIXED_NAME (parse_croppos);

gboolean
parse_cropsize (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  return parse_pair (context, option_name, size_syntax, error);
}
UOP_PREFIXED_NAME (parse_cropsize);

gboolean
parse_resolution (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  const gchar *raw_value =
      uop::lookup_nonempty_raw_value (context, option_name, uop::RESOLUTION_RULE.parser_name, error);
  if (!raw_value)
    return FALSE;
  // Without a lower-case "x" the value is a named format, taken as it is,
  // unless it is a bare number, whatever its size or sign. (A value with
  // an "x" is never one: strtoul in base 10 stops before any letter.)
  uop::Piece width, height;
  switch (uop::split_pair (raw_value, uop::RESOLUTION_RULE.separator, "width", "height",
                           option_name, &width, &height, error)) {
  case uop::PairSplit::FAILED:
    return FALSE;
  case uop::PairSplit::NO_SEPARATOR:
    if (uop::convert_unsigned (raw_value).complete) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "invalid format for option %s", option_name);
      return FALSE;
    }
    break;
  case uop::PairSplit::PIECES:
    if (!resolution_piece_in_range (width)) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "width value out of range for option %s: %.*s", option_name, width.length (),
                   width.start);
      return FALSE;
    }
    if (!resolution_piece_in_range (height)) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "height value out of range for option %s: %s", option_name, height.start);
      return FALSE;
    }
    break;
  }

  return uop::store_string (context, option_name, raw_value);
}
UOP_PREFIXED_NAME (parse_resolution);
