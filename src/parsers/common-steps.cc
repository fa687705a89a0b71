#include "common-steps.h"

#include <cerrno>
#include <cstdlib>

namespace uop {

const gchar *
lookup_raw_value (UrlOptionParserContext *context,
                  const gchar *option_name,
                  const char *parser_name,
                  GError **error)
{
  if (!context) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                 "no context provided to %s for option %s", parser_name,
                 option_name ? option_name : "(null)");
    return nullptr;
  }
  if (!option_name) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                 "no option name provided to %s", parser_name);
    return nullptr;
  }
  auto *raw_value = static_cast<const gchar *> (
      g_hash_table_lookup (url_option_parser_get_raw_values (context), option_name));
  if (!raw_value)
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                 "no value found for option %s", option_name);
  return raw_value;
}

SignedNumber
convert_signed (const gchar *text, const gchar *piece_end)
{
  gchar *end = nullptr;
  errno = 0;
  glong value = strtol (text, &end, 10);
  return { value, piece_end ? end == piece_end : *end == '\0', errno == ERANGE };
}

UnsignedNumber
convert_unsigned (const gchar *text, const gchar *piece_end)
{
  gchar *end = nullptr;
  errno = 0;
  gulong value = strtoul (text, &end, 10);
  return { value, piece_end ? end == piece_end : *end == '\0', errno == ERANGE };
}

} // namespace uop
