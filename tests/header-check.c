/* Compiled as strict C99 with -pedantic -Werror: the public header must be
 * plain C, and so must what its macros expand to. */
#include <url-option-parser.h>

UrlOptionParserFunc header_check_parser = parse_string;

gboolean header_check_holds_library_type (const GValue *value);

gboolean
header_check_holds_library_type (const GValue *value)
{
  return G_VALUE_HOLDS_FRACTION (value) || G_VALUE_HOLDS_UNSIGNED_PAIR (value);
}
