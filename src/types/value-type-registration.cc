#include "types/value-type-registration.h"

namespace uop {

namespace {

// g_once_init_leave() refuses 0 and would leave the waiting callers
// blocked, so a failed registration is published as this value, which no
// fundamental GType can take.
constexpr gsize registration_failed = G_MAXSIZE;

// Both types take their ids from GObject's one counter of free fundamental
// ids: two first calls that each read the counter before the other has
// registered would both be handed the same id.
GMutex registration_lock;

// Registers a fundamental type and checks that the id it got holds it:
// code elsewhere in the process takes fundamental ids without our lock.
GType
register_fundamental (const char *type_name, const GTypeValueTable *value_table)
{
  GTypeInfo info = {};
  info.value_table = value_table;
  const GTypeFundamentalInfo fundamental_info = { GTypeFundamentalFlags (0) };

  g_mutex_lock (&registration_lock);
  GType type = g_type_register_fundamental (g_type_fundamental_next (), type_name, &info,
                                            &fundamental_info, GTypeFlags (0));
  g_mutex_unlock (&registration_lock);
  if (type == G_TYPE_INVALID)
    return G_TYPE_INVALID; // GObject has logged why

  const GTypeValueTable *registered_table = g_type_value_table_peek (type);
  if (g_strcmp0 (g_type_name (type), type_name) != 0 || G_TYPE_FUNDAMENTAL (type) != type
      || !registered_table || registered_table->collect_value != value_table->collect_value) {
    g_log (nullptr, G_LOG_LEVEL_CRITICAL,
           "registering fundamental type '%s' gave type id %" G_GSIZE_FORMAT
           ", which holds another type",
           type_name, type);
    return G_TYPE_INVALID;
  }
  return type;
}

} // namespace

GType
register_value_type_once (gsize *guard,
                          GType *type_variable,
                          const char *type_name,
                          const GTypeValueTable *value_table)
{
  if (g_once_init_enter (guard)) {
    GType type = register_fundamental (type_name, value_table);
    // Published with a barrier: the check macros read the variable from
    // any thread without calling the getter.
    if (type != G_TYPE_INVALID)
      g_atomic_pointer_set (type_variable, type);
    g_once_init_leave (guard, type != G_TYPE_INVALID ? type : registration_failed);
  }

  gsize published = g_atomic_pointer_get (guard);
  return published == registration_failed ? G_TYPE_INVALID : published;
}

} // namespace uop
