// The version of the library itself, as its headers give it at the time
// the library is built.
#include "url-option-parser.h"

guint
url_option_parser_get_major_version (void)
{
  return URL_OPTION_PARSER_MAJOR_VERSION;
}

guint
url_option_parser_get_minor_version (void)
{
  return URL_OPTION_PARSER_MINOR_VERSION;
}

guint
url_option_parser_get_micro_version (void)
{
  return URL_OPTION_PARSER_MICRO_VERSION;
}
