// Precondition checks of the exported functions.
//
// GLib's g_return_val_if_fail() names the function with G_STRFUNC, which in
// C++ is the whole signature; the library's warnings name the bare function
// and carry no log domain, so the checks pass __func__ themselves. Each
// macro writes the condition's text from the check itself, in the words of
// GLib's own checks ("context != NULL").
#pragma once

#include <glib-object.h>

#define UOP_RETURN_IF_CONDITION_FAILS(expr, condition, val)          \
  G_STMT_START {                                                     \
    if (G_UNLIKELY (!(expr))) {                                      \
      g_return_if_fail_warning (nullptr, __func__, condition);       \
      return (val);                                                  \
    }                                                                \
  } G_STMT_END

#define UOP_RETURN_VAL_IF_FAIL(expr, val) UOP_RETURN_IF_CONDITION_FAILS (expr, #expr, val)

// "pointer != NULL" and "pointer == NULL".
#define UOP_RETURN_VAL_IF_NULL(pointer, val) \
  UOP_RETURN_IF_CONDITION_FAILS ((pointer) != nullptr, #pointer " != NULL", val)
#define UOP_RETURN_VAL_UNLESS_NULL(pointer, val) \
  UOP_RETURN_IF_CONDITION_FAILS ((pointer) == nullptr, #pointer " == NULL", val)

// The same checks in a collect or lcopy function of a value table, which
// reports failure by returning a newly allocated message; `format` has one
// %s for the name of `value`'s type.
#define UOP_RETURN_MESSAGE_IF_CONDITION_FAILS(expr, condition, format, value) \
  G_STMT_START {                                                             \
    if (G_UNLIKELY (!(expr))) {                                              \
      g_return_if_fail_warning (nullptr, __func__, condition);               \
      return g_strdup_printf (format, g_type_name (G_VALUE_TYPE (value)));   \
    }                                                                        \
  } G_STMT_END

#define UOP_RETURN_MESSAGE_IF_FAIL(expr, format, value) \
  UOP_RETURN_MESSAGE_IF_CONDITION_FAILS (expr, #expr, format, value)
#define UOP_RETURN_MESSAGE_IF_NULL(pointer, format, value) \
  UOP_RETURN_MESSAGE_IF_CONDITION_FAILS ((pointer) != nullptr, #pointer " != NULL", format, value)
