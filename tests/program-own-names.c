/* Functions of a program's own that happen to carry the names of the
 * library's parsers and value-type calls, with signatures of their own.
 * This file does not include the library's header, as such a program's
 * files would not. Each call is counted, so that a test can tell whether
 * the library ever reached one of them. */
#include <stddef.h>

int program_own_calls = 0;

#define OWN_FUNCTION(name) \
  int name (const char *text) { program_own_calls++; return text != NULL; }

OWN_FUNCTION (parse_string)
OWN_FUNCTION (parse_bool)
OWN_FUNCTION (parse_int)
OWN_FUNCTION (parse_uint)
OWN_FUNCTION (parse_compression)
OWN_FUNCTION (parse_rotation)
OWN_FUNCTION (parse_videozmaxgoplength)
OWN_FUNCTION (parse_fixed_dynamic)
OWN_FUNCTION (parse_h264profile)
OWN_FUNCTION (parse_videoframeskipmode)
OWN_FUNCTION (parse_videozstrength)
OWN_FUNCTION (parse_overlays)
OWN_FUNCTION (parse_fraction)
OWN_FUNCTION (parse_framerate)
OWN_FUNCTION (parse_croppos)
OWN_FUNCTION (parse_cropsize)
OWN_FUNCTION (parse_resolution)
OWN_FUNCTION (g_value_set_fraction)
OWN_FUNCTION (g_value_get_fraction)
OWN_FUNCTION (g_value_set_unsigned_pair)
OWN_FUNCTION (g_value_get_unsigned_pair)
