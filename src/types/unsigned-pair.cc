// GUnsignedPair: a fundamental GValue type holding two guint numbers, each
// zero-extended in a 64-bit data word.
#include "url-option-parser.h"

#include "preconditions.h"
#include "types/value-type-registration.h"

#include <gobject/gvaluecollector.h>

GType _g_unsigned_pair_type = 0;

namespace {

gsize unsigned_pair_type_guard = 0;

// A number is read back as the low 32 bits of its data word.
guint
low_word (const GValue *value, int slot)
{
  return static_cast<guint> (value->data[slot].v_uint64 & G_MAXUINT32);
}

void
g_value_init_unsigned_pair (GValue *value)
{
  value->data[0].v_uint64 = 0;
  value->data[1].v_uint64 = 1;
}

void
g_value_copy_unsigned_pair (const GValue *src_value, GValue *dest_value)
{
  dest_value->data[0].v_uint64 = src_value->data[0].v_uint64;
  dest_value->data[1].v_uint64 = src_value->data[1].v_uint64;
}

gchar *
g_value_collect_unsigned_pair (GValue *value, guint n_collect_values,
                               GTypeCValue *collect_values, guint)
{
  UOP_RETURN_MESSAGE_IF_FAIL (n_collect_values == 2,
                              "not enough value locations for `%s' passed", value);

  // The upper bits of the longs are dropped, so that callers may pass
  // 32-bit unsigned arguments.
  g_value_set_unsigned_pair (value, static_cast<guint> (collect_values[0].v_long),
                             static_cast<guint> (collect_values[1].v_long));
  return nullptr;
}

gchar *
g_value_lcopy_unsigned_pair (const GValue *value, guint, GTypeCValue *collect_values, guint)
{
  auto *a = static_cast<guint *> (collect_values[0].v_pointer);
  auto *b = static_cast<guint *> (collect_values[1].v_pointer);

  UOP_RETURN_MESSAGE_IF_NULL (a, "a for `%s' passed as NULL", value);
  UOP_RETURN_MESSAGE_IF_NULL (b, "b for `%s' passed as NULL", value);

  *a = low_word (value, 0);
  *b = low_word (value, 1);
  return nullptr;
}

const GTypeValueTable unsigned_pair_value_table = {
  g_value_init_unsigned_pair,    /* value_init */
  nullptr,                       /* value_free: the value owns no memory */
  g_value_copy_unsigned_pair,    /* value_copy */
  nullptr,                       /* value_peek_pointer */
  "ll",                          /* collect_format */
  g_value_collect_unsigned_pair, /* collect_value */
  "pp",                          /* lcopy_format */
  g_value_lcopy_unsigned_pair,   /* lcopy_value */
};

} // namespace

GType
g_unsigned_pair_get_type (void)
{
  return uop::register_value_type_once (&unsigned_pair_type_guard, &_g_unsigned_pair_type,
                                        "GUnsignedPair", &unsigned_pair_value_table);
}

gboolean
g_value_set_unsigned_pair (GValue *value, guint a, guint b)
{
  UOP_RETURN_VAL_IF_FAIL (G_VALUE_HOLDS_UNSIGNED_PAIR (value), FALSE);

  value->data[0].v_uint64 = a;
  value->data[1].v_uint64 = b;
  return TRUE;
}

gboolean
g_value_get_unsigned_pair (const GValue *value, guint *a, guint *b)
{
  UOP_RETURN_VAL_IF_FAIL (G_VALUE_HOLDS_UNSIGNED_PAIR (value), FALSE);

  *a = low_word (value, 0);
  *b = low_word (value, 1);
  return TRUE;
}
