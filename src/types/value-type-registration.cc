#include "value-type-registration.h"

namespace uop {

namespace {

// g_once_init_leave() refuses 0 and would leave the waiting callers
// blocked, so a failed registration is published as this value, which no
// fundamental GType can take.
constexpr gsize registration_failed = G_MAXSIZE;

} // namespace

GType
register_value_type_once (gsize *guard,
                          GType *type_variable,
                          const char *type_name,
                          const GTypeValueTable *value_table)
{
  if (g_once_init_enter (guard)) {
    GTypeInfo info = {};
    info.value_table = value_table;
    const GTypeFundamentalInfo fundamental_info = { GTypeFundamentalFlags (0) };

    GType type = g_type_register_fundamental (g_type_fundamental_next (), type_name, &info,
                                              &fundamental_info, GTypeFlags (0));
    if (type != G_TYPE_INVALID)
      *type_variable = type;
    g_once_init_leave (guard, type != G_TYPE_INVALID ? type : registration_failed);
  }

  gsize published = g_atomic_pointer_get (guard);
  return published == registration_failed ? G_TYPE_INVALID : published;
}

} // namespace uop
