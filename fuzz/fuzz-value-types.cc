// Sequences of operations on GFraction and GUnsignedPair values: set, get,
// copy, collect (G_VALUE_COLLECT_INIT and the value table's collect
// function called with any number of values) and lcopy (G_VALUE_LCOPY),
// with arguments the library must refuse among them, and setters and
// getters called on a value of the other type or on NULL.
//
// The input is read as operations of 18 bytes: an operation byte, a slot
// byte and two 64-bit little-endian arguments, zeros once it runs out.
// Four values are kept (two of each type) next to a model of what each
// must hold. After every operation each value must equal its model, a
// fraction must be reduced over a positive denominator and a pair word
// must have no upper bits set. A refused argument must give exactly the
// documented critical and message and change nothing; any other GLib
// message aborts.
#include "fuzz-checks.h"

#include <gobject/gvaluecollector.h>

#include <cstdarg>
#include <optional>

namespace {

fuzz::ExpectedCriticals criticals;

struct Fraction {
  gint num = 0, denom = 1;
  bool operator== (const Fraction &) const = default;
};

struct Pair {
  guint a = 0, b = 1;
  bool operator== (const Pair &) const = default;
};

std::string
shown (const Fraction &f)
{
  return std::to_string (f.num) + "/" + std::to_string (f.denom);
}

// The reduced form of num/denom, computed in 64 bits.
Fraction
reduced (gint num, gint denom)
{
  gint64 n = num, d = denom;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  gint64 divisor = fuzz::greatest_common_divisor (n, d);
  return { static_cast<gint> (n / divisor), static_cast<gint> (d / divisor) };
}

class Input {
public:
  Input (const uint8_t *data, size_t size) : data_ (data), size_ (size) {}

  bool done () const { return offset_ >= size_; }

  guint8 byte () { return offset_ < size_ ? data_[offset_++] : 0; }

  guint64 word ()
  {
    guint64 w = 0;
    for (int i = 0; i < 8; i++)
      w |= static_cast<guint64> (byte ()) << (8 * i);
    return w;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t offset_ = 0;
};

std::optional<std::string>
take_message (gchar *message)
{
  if (!message)
    return std::nullopt;
  std::string text = message;
  g_free (message);
  return text;
}

std::optional<std::string>
collect (GValue *value, GType type, ...)
{
  va_list args;
  va_start (args, type);
  gchar *message = nullptr;
  G_VALUE_COLLECT_INIT (value, type, args, 0, &message);
  va_end (args);
  return take_message (message);
}

std::optional<std::string>
lcopy (const GValue *value, ...)
{
  va_list args;
  va_start (args, value);
  gchar *message = nullptr;
  G_VALUE_LCOPY (value, args, 0, &message);
  va_end (args);
  return take_message (message);
}

void
require_message (const std::optional<std::string> &message, const char *expected)
{
  if (!expected) {
    fuzz::require (!message, "refused a good argument", message.value_or (""));
    return;
  }
  fuzz::require (message.has_value (), "accepted a wrong argument", expected);
  fuzz::require (*message == expected, "wrong message", *message + " instead of " + expected);
}

// Why g_value_set_fraction refuses num/denom, in the order of its checks,
// or NULL.
const char *
set_fraction_refusal (gint num, gint denom)
{
  if (denom == 0)
    return "denom != 0";
  if (denom == G_MININT)
    return "denom >= -G_MAXINT";
  if (num == G_MININT)
    return "num >= -G_MAXINT";
  return nullptr;
}

struct CollectRefusal {
  const char *condition;
  const char *message;
};

// Why the fraction's collect function refuses num/denom, or nothing. It
// tests the numerator's bound before the denominator's, the other way
// round from g_value_set_fraction.
CollectRefusal
collect_fraction_refusal (gint num, gint denom)
{
  if (denom == 0)
    return { "collect_values[1].v_int != 0", "passed '0' as denominator for `GFraction'" };
  if (num == G_MININT)
    return { "collect_values[0].v_int >= -G_MAXINT",
             "passed value smaller than -G_MAXINT as numerator for `GFraction'" };
  if (denom == G_MININT)
    return { "collect_values[1].v_int >= -G_MAXINT",
             "passed value smaller than -G_MAXINT as denominator for `GFraction'" };
  return { nullptr, nullptr };
}

class Values {
public:
  Values ()
  {
    for (GValue &v : fractions_)
      g_value_init (&v, G_TYPE_FRACTION);
    for (GValue &v : pairs_)
      g_value_init (&v, G_TYPE_UNSIGNED_PAIR);
  }

  ~Values ()
  {
    for (GValue &v : fractions_)
      g_value_unset (&v);
    for (GValue &v : pairs_)
      g_value_unset (&v);
  }

  void run (guint8 operation, guint8 slot, guint64 first, guint64 second)
  {
    const int i = slot % 2, j = (slot >> 1) % 2;
    const auto num = static_cast<gint> (first), denom = static_cast<gint> (second);
    const auto long_a = static_cast<glong> (first), long_b = static_cast<glong> (second);
    switch (operation % 12) {
    case 0: set_fraction (i, num, denom); break;
    case 1: get_fraction (i); break;
    case 2: copy_fraction (i, j); break;
    case 3: collect_fraction (i, num, denom); break;
    case 4: lcopy_fraction (i, slot >> 2); break;
    case 5: set_pair (i, static_cast<guint> (first), static_cast<guint> (second)); break;
    case 6: get_pair (i); break;
    case 7: copy_pair (i, j); break;
    case 8: collect_pair (i, long_a, long_b); break;
    case 9: lcopy_pair (i, slot >> 2); break;
    case 10: wrong_type (i, slot >> 2); break;
    case 11: collect_directly (i, slot >> 2, first, second); break;
    }
    criticals.require_all_seen ();
    check_all ();
  }

private:
  void set_fraction (int i, gint num, gint denom)
  {
    const char *refusal = set_fraction_refusal (num, denom);
    if (refusal)
      criticals.expect ("g_value_set_fraction", refusal);
    gboolean ok = g_value_set_fraction (&fractions_[i], num, denom);
    fuzz::require (ok == !refusal, "g_value_set_fraction result",
                   std::to_string (num) + "/" + std::to_string (denom));
    if (ok)
      fraction_model_[i] = reduced (num, denom);
  }

  void get_fraction (int i)
  {
    Fraction f = { -7, -7 };
    fuzz::require (g_value_get_fraction (&fractions_[i], &f.num, &f.denom),
                   "g_value_get_fraction refused a fraction");
    fuzz::require (f == fraction_model_[i], "read another fraction",
                   shown (f) + " instead of " + shown (fraction_model_[i]));
  }

  void copy_fraction (int from, int to)
  {
    g_value_copy (&fractions_[from], &fractions_[to]);
    fraction_model_[to] = fraction_model_[from];
  }

  void collect_fraction (int i, gint num, gint denom)
  {
    const CollectRefusal refusal = collect_fraction_refusal (num, denom);
    if (refusal.condition)
      criticals.expect ("g_value_collect_fraction", refusal.condition);

    GValue collected = G_VALUE_INIT;
    require_message (collect (&collected, G_TYPE_FRACTION, num, denom), refusal.message);
    if (!refusal.message)
      take_collected_fraction (i, &collected, num, denom);
    g_value_unset (&collected);
  }

  void take_collected_fraction (int i, GValue *collected, gint num, gint denom)
  {
    Fraction expected = reduced (num, denom);
    Fraction held = { collected->data[0].v_int, collected->data[1].v_int };
    fuzz::require (held == expected, "collected fraction not reduced",
                   shown (held) + " instead of " + shown (expected));
    g_value_copy (collected, &fractions_[i]);
    fraction_model_[i] = expected;
  }

  // `nulls`: bit 0 passes NULL for the numerator, bit 1 for the
  // denominator. The numerator's pointer is tested first.
  void lcopy_fraction (int i, int nulls)
  {
    Fraction f = { -7, -7 };
    gint *num = nulls & 1 ? nullptr : &f.num;
    gint *denom = nulls & 2 ? nullptr : &f.denom;
    const char *message = nullptr;
    if (!num) {
      criticals.expect ("g_value_lcopy_fraction", "numerator != NULL");
      message = "numerator for `GFraction' passed as NULL";
    } else if (!denom) {
      criticals.expect ("g_value_lcopy_fraction", "denominator != NULL");
      message = "denominator for `GFraction' passed as NULL";
    }
    require_message (lcopy (&fractions_[i], num, denom), message);
    if (message)
      fuzz::require (f == (Fraction{ -7, -7 }), "refused lcopy wrote a number");
    else
      fuzz::require (f == fraction_model_[i], "lcopy gave another fraction",
                     shown (f) + " instead of " + shown (fraction_model_[i]));
  }

  void set_pair (int i, guint a, guint b)
  {
    fuzz::require (g_value_set_unsigned_pair (&pairs_[i], a, b), "g_value_set_unsigned_pair refused");
    pair_model_[i] = { a, b };
  }

  void get_pair (int i)
  {
    Pair p = { 7, 7 };
    fuzz::require (g_value_get_unsigned_pair (&pairs_[i], &p.a, &p.b),
                   "g_value_get_unsigned_pair refused a pair");
    fuzz::require (p == pair_model_[i], "read another pair");
  }

  void copy_pair (int from, int to)
  {
    g_value_copy (&pairs_[from], &pairs_[to]);
    pair_model_[to] = pair_model_[from];
  }

  // The upper bits of the collected longs are dropped.
  void collect_pair (int i, glong a, glong b)
  {
    GValue collected = G_VALUE_INIT;
    require_message (collect (&collected, G_TYPE_UNSIGNED_PAIR, a, b), nullptr);
    g_value_copy (&collected, &pairs_[i]);
    g_value_unset (&collected);
    pair_model_[i] = { static_cast<guint> (a), static_cast<guint> (b) };
  }

  void lcopy_pair (int i, int nulls)
  {
    Pair p = { 7, 7 };
    guint *a = nulls & 1 ? nullptr : &p.a;
    guint *b = nulls & 2 ? nullptr : &p.b;
    const char *message = nullptr;
    if (!a) {
      criticals.expect ("g_value_lcopy_unsigned_pair", "a != NULL");
      message = "a for `GUnsignedPair' passed as NULL";
    } else if (!b) {
      criticals.expect ("g_value_lcopy_unsigned_pair", "b != NULL");
      message = "b for `GUnsignedPair' passed as NULL";
    }
    require_message (lcopy (&pairs_[i], a, b), message);
    if (message)
      fuzz::require (p == (Pair{ 7, 7 }), "refused lcopy wrote a number");
    else
      fuzz::require (p == pair_model_[i], "lcopy gave another pair");
  }

  // A setter or getter of one type on a value of the other, or on NULL:
  // refused, nothing written. The models stay, and check_all() then shows
  // that the values did too.
  void wrong_type (int i, int which)
  {
    const bool on_null = which & 4;
    GValue *fraction = on_null ? nullptr : &fractions_[i];
    GValue *pair = on_null ? nullptr : &pairs_[i];
    gint num = -7, denom = -7;
    guint a = 7, b = 7;
    switch (which % 4) {
    case 0:
      criticals.expect ("g_value_set_fraction", "G_VALUE_HOLDS_FRACTION (value)");
      fuzz::require (!g_value_set_fraction (pair, 1, 2), "set a fraction on a pair");
      break;
    case 1:
      criticals.expect ("g_value_get_fraction", "G_VALUE_HOLDS_FRACTION (value)");
      fuzz::require (!g_value_get_fraction (pair, &num, &denom), "read a fraction from a pair");
      break;
    case 2:
      criticals.expect ("g_value_set_unsigned_pair", "G_VALUE_HOLDS_UNSIGNED_PAIR (value)");
      fuzz::require (!g_value_set_unsigned_pair (fraction, 1, 2), "set a pair on a fraction");
      break;
    case 3:
      criticals.expect ("g_value_get_unsigned_pair", "G_VALUE_HOLDS_UNSIGNED_PAIR (value)");
      fuzz::require (!g_value_get_unsigned_pair (fraction, &a, &b), "read a pair from a fraction");
      break;
    }
    fuzz::require (num == -7 && denom == -7 && a == 7 && b == 7, "a refused getter wrote");
  }

  // The collect function of a value table called directly with 0 to 3
  // collect values, which G_VALUE_COLLECT_INIT never does: anything but 2
  // is refused before the values are looked at.
  void collect_directly (int i, int count, guint64 first, guint64 second)
  {
    const bool fraction = count & 4;
    const guint n_values = count % 4;
    GType type = fraction ? G_TYPE_FRACTION : G_TYPE_UNSIGNED_PAIR;
    const char *function = fraction ? "g_value_collect_fraction" : "g_value_collect_unsigned_pair";
    GTypeCValue values[3] = {};
    if (fraction) {
      values[0].v_int = static_cast<gint> (first);
      values[1].v_int = static_cast<gint> (second);
    } else {
      values[0].v_long = static_cast<glong> (first);
      values[1].v_long = static_cast<glong> (second);
    }

    CollectRefusal refusal = { nullptr, nullptr };
    if (n_values != 2)
      refusal = { "n_collect_values == 2",
                  fraction ? "not enough value locations for `GFraction' passed"
                           : "not enough value locations for `GUnsignedPair' passed" };
    else if (fraction)
      refusal = collect_fraction_refusal (values[0].v_int, values[1].v_int);
    if (refusal.condition)
      criticals.expect (function, refusal.condition);

    GValue collected = G_VALUE_INIT;
    g_value_init (&collected, type);
    require_message (take_message (g_type_value_table_peek (type)->collect_value (
                         &collected, n_values, values, 0)),
                     refusal.message);
    if (!refusal.message && fraction) {
      take_collected_fraction (i, &collected, values[0].v_int, values[1].v_int);
    } else if (!refusal.message) {
      g_value_copy (&collected, &pairs_[i]);
      pair_model_[i] = { static_cast<guint> (values[0].v_long),
                         static_cast<guint> (values[1].v_long) };
    }
    g_value_unset (&collected);
  }

  void check_all () const
  {
    for (int i = 0; i < 2; i++) {
      const GValue &f = fractions_[i];
      fuzz::require (G_VALUE_HOLDS_FRACTION (&f), "fraction slot lost its type");
      fuzz::require_reduced_fraction (f.data[0].v_int, f.data[1].v_int, "fraction slot");
      Fraction held = { f.data[0].v_int, f.data[1].v_int };
      fuzz::require (held == fraction_model_[i], "fraction slot differs from its model",
                     shown (held) + " instead of " + shown (fraction_model_[i]));

      const GValue &p = pairs_[i];
      fuzz::require (G_VALUE_HOLDS_UNSIGNED_PAIR (&p), "pair slot lost its type");
      fuzz::require (p.data[0].v_uint64 >> 32 == 0 && p.data[1].v_uint64 >> 32 == 0,
                     "pair word with upper bits set");
      fuzz::require (Pair{ static_cast<guint> (p.data[0].v_uint64),
                           static_cast<guint> (p.data[1].v_uint64) } == pair_model_[i],
                     "pair slot differs from its model");
    }
  }

  GValue fractions_[2] = { G_VALUE_INIT, G_VALUE_INIT };
  GValue pairs_[2] = { G_VALUE_INIT, G_VALUE_INIT };
  Fraction fraction_model_[2];
  Pair pair_model_[2];
};

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  criticals.install ();
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  Input input (data, size);
  Values values;
  // A new value reads 0/1 and (0, 1); the models start there.
  while (!input.done ()) {
    guint8 operation = input.byte ();
    guint8 slot = input.byte ();
    guint64 first = input.word ();
    guint64 second = input.word ();
    values.run (operation, slot, first, second);
  }
  return 0;
}
