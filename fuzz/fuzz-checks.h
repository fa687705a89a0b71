// What the fuzz targets share: a check that aborts, so that libFuzzer
// records the input, the GLib log handlers, and the invariants of errors,
// raw values and stored values that every target tests.
#pragma once

#include "url-option-parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace fuzz {

[[noreturn]] inline void
fail (const char *what, const std::string &detail = {})
{
  fprintf (stderr, "fuzz check failed: %s%s%s\n", what, detail.empty () ? "" : ": ",
           detail.c_str ());
  abort ();
}

inline void
require (bool condition, const char *what, const std::string &detail = {})
{
  if (!condition)
    fail (what, detail);
}

// The library logs nothing but precondition criticals, and the parse and
// parser targets pass no wrong argument: any message there is a fault.
inline void
abort_on_any_message (const gchar *log_domain, GLogLevelFlags, const gchar *message, gpointer)
{
  fail ("unexpected GLib message", std::string (log_domain ? log_domain : "") + " " + message);
}

// For the value type target, whose wrong arguments make the library log
// criticals by design: each one must have been announced, in order, with
// its exact text; anything else aborts.
class ExpectedCriticals {
public:
  void install () { g_log_set_default_handler (&ExpectedCriticals::handle, this); }

  void expect (const char *function, const char *condition)
  {
    expected_.push_back (std::string (function) + ": assertion '" + condition + "' failed");
  }

  // Called after each operation: every announced critical was logged.
  void require_all_seen () const
  {
    if (!expected_.empty ())
      fail ("expected critical was not logged", expected_.front ());
  }

private:
  static void handle (const gchar *log_domain, GLogLevelFlags level, const gchar *message,
                      gpointer data)
  {
    auto *self = static_cast<ExpectedCriticals *> (data);
    require (log_domain == nullptr, "message with a log domain", message);
    require (level & G_LOG_LEVEL_CRITICAL, "message that is not a critical", message);
    require (!self->expected_.empty (), "unexpected critical", message);
    require (self->expected_.front () == message, "wrong critical",
             std::string (message) + " instead of " + self->expected_.front ());
    self->expected_.pop_front ();
  }

  std::deque<std::string> expected_;
};

// A failure is reported as an error of the library's domain with a message.
inline void
require_library_error (const GError *error, int lowest_code, int highest_code)
{
  require (error != nullptr, "failure without an error");
  require (error->domain == URL_OPTION_PARSER_ERROR, "error of another domain",
           g_quark_to_string (error->domain));
  require (error->code >= lowest_code && error->code <= highest_code, "unexpected error code",
           std::to_string (error->code) + ": " + error->message);
  require (error->message != nullptr && error->message[0] != '\0', "error without a message");
}

inline gint64
greatest_common_divisor (gint64 a, gint64 b)
{
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  while (b != 0) {
    gint64 r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// A stored fraction is in lowest terms over a positive denominator, with
// no part at G_MININT.
inline void
require_reduced_fraction (gint num, gint denom, const char *where)
{
  std::string shown = std::to_string (num) + "/" + std::to_string (denom);
  require (denom > 0, "fraction with a denominator below 1", std::string (where) + " " + shown);
  require (num != G_MININT, "fraction with numerator G_MININT", std::string (where) + " " + shown);
  require (greatest_common_divisor (num, denom) == 1, "fraction not in lowest terms",
           std::string (where) + " " + shown);
}

// The invariants of a context's tables after any parse, good or bad: raw
// names are non-empty and hold no "&" or "=", raw values are valid UTF-8,
// every parsed value belongs to a raw option and is a valid value, and
// stored fractions are reduced.
inline void
require_consistent_tables (UrlOptionParserContext *context)
{
  GHashTable *raw_values = url_option_parser_get_raw_values (context);
  GHashTable *parsed_values = url_option_parser_get_parsed_values (context);
  GHashTableIter iter;
  gpointer key, value;

  g_hash_table_iter_init (&iter, raw_values);
  while (g_hash_table_iter_next (&iter, &key, &value)) {
    auto *name = static_cast<const gchar *> (key);
    auto *text = static_cast<const gchar *> (value);
    require (name[0] != '\0', "raw option with an empty name");
    require (strpbrk (name, "&=") == nullptr, "raw option name with & or =", name);
    require (text != nullptr, "raw option without a value", name);
    require (g_utf8_validate (text, -1, nullptr), "raw value that is not UTF-8", name);
  }

  g_hash_table_iter_init (&iter, parsed_values);
  while (g_hash_table_iter_next (&iter, &key, &value)) {
    auto *name = static_cast<const gchar *> (key);
    auto *stored = static_cast<const GValue *> (value);
    require (g_hash_table_contains (raw_values, name), "parsed value without a raw value", name);
    require (G_IS_VALUE (stored), "parsed entry that is no GValue", name);
    if (G_VALUE_HOLDS_FRACTION (stored))
      require_reduced_fraction (stored->data[0].v_int, stored->data[1].v_int, name);
    if (G_VALUE_HOLDS_STRING (stored)) {
      const gchar *text = g_value_get_string (stored);
      require (text && g_utf8_validate (text, -1, nullptr), "stored string that is not UTF-8",
               name);
    }
  }
}

} // namespace fuzz
