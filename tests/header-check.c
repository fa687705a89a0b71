/* Compiled as strict C99 with -pedantic -Werror: the public header must be plain C. */
#include <url-option-parser.h>

UrlOptionParserFunc header_check_parser = parse_string;
