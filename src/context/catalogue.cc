// The built-in catalogue of media types and their options.
#include "context-private.h"

std::span<const MediaTypeEntry>
builtin_catalogue ()
{
  return {};
}
