/* A call of a deprecated function, which compiles without a warning unless
 * the program asks for the warnings of the version that deprecated it
 * (tests/check-deprecation-opt-in.sh). */
#include <url-option-parser.h>

gboolean deprecated_call (void);

gboolean
deprecated_call (void)
{
  return url_option_parser_set_capabilites (NULL, NULL);
}
