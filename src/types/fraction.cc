// GFraction: a fundamental GValue type holding a gint numerator over a
// positive gint denominator, always in lowest terms.
#include "url-option-parser.h"

#include "preconditions.h"
#include "types/value-type-registration.h"

#include <gobject/gvaluecollector.h>

GType _g_fraction_type = 0;

namespace {

gsize fraction_type_guard = 0;

void
g_value_init_fraction (GValue *value)
{
  value->data[0].v_int = 0;
  value->data[1].v_int = 1;
}

void
g_value_copy_fraction (const GValue *src_value, GValue *dest_value)
{
  dest_value->data[0].v_int = src_value->data[0].v_int;
  dest_value->data[1].v_int = src_value->data[1].v_int;
}

gchar *
g_value_collect_fraction (GValue *value, guint n_collect_values, GTypeCValue *collect_values,
                          guint)
{
  UOP_RETURN_MESSAGE_IF_FAIL (n_collect_values == 2,
                              "not enough value locations for `%s' passed", value);
  UOP_RETURN_MESSAGE_IF_FAIL (collect_values[1].v_int != 0,
                              "passed '0' as denominator for `%s'", value);
  // The numerator's bound is checked before the denominator's, the other
  // way round from g_value_set_fraction().
  UOP_RETURN_MESSAGE_IF_FAIL (collect_values[0].v_int >= -G_MAXINT,
                              "passed value smaller than -G_MAXINT as numerator for `%s'", value);
  UOP_RETURN_MESSAGE_IF_FAIL (collect_values[1].v_int >= -G_MAXINT,
                              "passed value smaller than -G_MAXINT as denominator for `%s'",
                              value);

  g_value_set_fraction (value, collect_values[0].v_int, collect_values[1].v_int);
  return nullptr;
}

gchar *
g_value_lcopy_fraction (const GValue *value, guint, GTypeCValue *collect_values, guint)
{
  auto *numerator = static_cast<gint *> (collect_values[0].v_pointer);
  auto *denominator = static_cast<gint *> (collect_values[1].v_pointer);

  UOP_RETURN_MESSAGE_IF_NULL (numerator, "numerator for `%s' passed as NULL", value);
  UOP_RETURN_MESSAGE_IF_NULL (denominator, "denominator for `%s' passed as NULL", value);

  *numerator = value->data[0].v_int;
  *denominator = value->data[1].v_int;
  return nullptr;
}

const GTypeValueTable fraction_value_table = {
  g_value_init_fraction,    /* value_init */
  nullptr,                  /* value_free: the value owns no memory */
  g_value_copy_fraction,    /* value_copy */
  nullptr,                  /* value_peek_pointer */
  "ii",                     /* collect_format */
  g_value_collect_fraction, /* collect_value */
  "pp",                     /* lcopy_format */
  g_value_lcopy_fraction,   /* lcopy_value */
};

// Euclid's algorithm on signed integers: the remainders take the sign of
// their dividends, so the result may be negative.
gint
greatest_common_divisor (gint a, gint b)
{
  while (b != 0) {
    gint r = a % b;
    a = b;
    b = r;
  }
  return a;
}

} // namespace

GType
g_fraction_get_type (void)
{
  return uop::register_value_type_once (&fraction_type_guard, &_g_fraction_type, "GFraction",
                                        &fraction_value_table);
}

gboolean
g_value_set_fraction (GValue *value, gint num, gint denom)
{
  UOP_RETURN_VAL_IF_FAIL (G_VALUE_HOLDS_FRACTION (value), FALSE);
  UOP_RETURN_VAL_IF_FAIL (denom != 0, FALSE);
  UOP_RETURN_VAL_IF_FAIL (denom >= -G_MAXINT, FALSE);
  UOP_RETURN_VAL_IF_FAIL (num >= -G_MAXINT, FALSE);

  // Neither negation can overflow: G_MININT is refused above.
  if (denom < 0) {
    num = -num;
    denom = -denom;
  }
  // At least 1, since the first division is by the positive denominator.
  gint divisor = greatest_common_divisor (num, denom);
  divisor = ABS (divisor);

  value->data[0].v_int = num / divisor;
  value->data[1].v_int = denom / divisor;
  return TRUE;
}

gboolean
g_value_get_fraction (const GValue *value, gint *num, gint *denom)
{
  UOP_RETURN_VAL_IF_FAIL (G_VALUE_HOLDS_FRACTION (value), FALSE);

  *num = value->data[0].v_int;
  *denom = value->data[1].v_int;
  return TRUE;
}
