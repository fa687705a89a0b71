// One-time registration of the library's fundamental GValue types.
#pragma once

#include <glib-object.h>

namespace uop {

// Registers a fundamental type named `type_name` with `value_table` on the
// first call for `guard`, writes the GType to `type_variable` before the
// guard is published, and returns it to this and every later caller. When
// GObject refuses the registration (no fundamental id left, the name taken),
// `type_variable` stays 0 and every caller gets G_TYPE_INVALID at once.
GType register_value_type_once (gsize *guard,
                                GType *type_variable,
                                const char *type_name,
                                const GTypeValueTable *value_table);

} // namespace uop
