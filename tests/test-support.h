// Shared test support: a fixture that captures GLib log messages, and
// helpers for contexts, errors and stored values.
#pragma once

#include "url-option-parser.h"

#include "glib-unique-ptr.h"

#include <gobject/gvaluecollector.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

// Every GLib message logged during a test must have been announced with
// ExpectCritical (or ExpectMessage), in order; any other message fails the
// test, and so does an announced message that never came.
class GLibLogTest : public ::testing::Test {
protected:
  void SetUp () override { previous_handler_ = g_log_set_default_handler (&GLibLogTest::handle, this); }

  void TearDown () override
  {
    g_log_set_default_handler (previous_handler_, nullptr);
    for (const Expected &expected : expected_)
      ADD_FAILURE () << "expected GLib message was not logged: " << expected.message;
  }

  void ExpectMessage (GLogLevelFlags level, std::string message)
  {
    expected_.push_back ({ level, std::move (message) });
  }

  void ExpectCritical (std::string message) { ExpectMessage (G_LOG_LEVEL_CRITICAL, std::move (message)); }

  // The precondition message of GLib's g_return_if_fail() family.
  static std::string Assertion (const std::string &function, const std::string &condition)
  {
    return function + ": assertion '" + condition + "' failed";
  }

private:
  struct Expected {
    GLogLevelFlags level;
    std::string message;
  };

  static void handle (const gchar *log_domain, GLogLevelFlags level, const gchar *message,
                      gpointer data)
  {
    auto *self = static_cast<GLibLogTest *> (data);
    EXPECT_EQ (log_domain, nullptr) << "message with a log domain: " << message;
    if (self->expected_.empty ()) {
      ADD_FAILURE () << "unexpected GLib message: " << message;
      return;
    }
    Expected expected = self->expected_.front ();
    self->expected_.pop_front ();
    EXPECT_EQ (message, expected.message);
    EXPECT_TRUE (level & expected.level) << "level of: " << message;
  }

  GLogFunc previous_handler_ = nullptr;
  std::deque<Expected> expected_;
};

using ContextPtr = uop::GUniquePtr<UrlOptionParserContext>;
using HashTablePtr = uop::GUniquePtr<GHashTable>;

inline ContextPtr
new_context ()
{
  return ContextPtr (url_option_parser_context_new ());
}

// A GError that frees itself; `out()` is the location to pass to a call.
class ErrorHolder {
public:
  ~ErrorHolder () { g_clear_error (&error_); }
  GError **out () { g_clear_error (&error_); return &error_; }
  const GError *get () const { return error_; }

private:
  GError *error_ = nullptr;
};

inline ::testing::AssertionResult
IsError (const GError *error, int code, const std::string &message)
{
  if (!error)
    return ::testing::AssertionFailure () << "no error set";
  if (error->domain != URL_OPTION_PARSER_ERROR)
    return ::testing::AssertionFailure () << "error of domain " << g_quark_to_string (error->domain);
  if (error->code != code || message != error->message)
    return ::testing::AssertionFailure () << "error " << error->code << " \"" << error->message
                                          << "\", expected " << code << " \"" << message << "\"";
  return ::testing::AssertionSuccess ();
}

// The contents of a raw values table, ordered by name.
inline std::map<std::string, std::string>
raw_entries (GHashTable *raw_values)
{
  std::map<std::string, std::string> entries;
  GHashTableIter iter;
  gpointer key, value;
  g_hash_table_iter_init (&iter, raw_values);
  while (g_hash_table_iter_next (&iter, &key, &value))
    entries[static_cast<const char *> (key)] = static_cast<const char *> (value);
  return entries;
}

// A stored value shown as "TYPE:CONTENT" (g_strdup_value_contents, or
// "GFraction:NUM/DENOM" and "GUnsignedPair:A,B" for the library's own
// types), so that one string compares both the GLib type and the content.
inline std::string
describe_value (const GValue *value)
{
  if (!value)
    return "(none)";
  if (G_VALUE_HOLDS_FRACTION (value)) {
    gint num = 0, denom = 0;
    g_value_get_fraction (value, &num, &denom);
    return "GFraction:" + std::to_string (num) + "/" + std::to_string (denom);
  }
  if (G_VALUE_HOLDS_UNSIGNED_PAIR (value)) {
    guint a = 0, b = 0;
    g_value_get_unsigned_pair (value, &a, &b);
    return "GUnsignedPair:" + std::to_string (a) + "," + std::to_string (b);
  }
  gchar *contents = g_strdup_value_contents (value);
  std::string text = std::string (G_VALUE_TYPE_NAME (value)) + ":" + contents;
  g_free (contents);
  return text;
}

inline std::string
parsed_value (UrlOptionParserContext *context, const char *option_name)
{
  return describe_value (static_cast<const GValue *> (
      g_hash_table_lookup (url_option_parser_get_parsed_values (context), option_name)));
}

// A parser of a caller's own that stores TEXT, a string it does not copy,
// whatever the raw value says.
template <const char *TEXT>
gboolean
store_static_string (UrlOptionParserContext *context, const gchar *option_name, GError **)
{
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, G_TYPE_STRING);
  g_value_set_static_string (value, TEXT);
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name), value);
  return TRUE;
}

inline void
set_raw_value (UrlOptionParserContext *context, const char *option_name, const char *value)
{
  g_hash_table_insert (url_option_parser_get_raw_values (context), g_strdup (option_name),
                       g_strdup (value));
}

// A value type of the library's own: fundamental, with no class, no
// instances, no derived types, no string form, and a value table that owns
// no memory.
inline void
expect_plain_value_type (GType type, const char *name, const char *collect_format)
{
  EXPECT_STREQ (g_type_name (type), name);
  EXPECT_TRUE (G_TYPE_IS_FUNDAMENTAL (type));
  EXPECT_FALSE (G_TYPE_IS_CLASSED (type));
  EXPECT_FALSE (G_TYPE_IS_INSTANTIATABLE (type));
  EXPECT_FALSE (G_TYPE_IS_DERIVABLE (type));
  EXPECT_FALSE (G_TYPE_IS_DEEP_DERIVABLE (type));
  EXPECT_FALSE (G_TYPE_IS_ABSTRACT (type));
  EXPECT_TRUE (G_TYPE_IS_VALUE_TYPE (type));
  EXPECT_FALSE (g_value_type_transformable (type, G_TYPE_STRING));

  const GTypeValueTable *table = g_type_value_table_peek (type);
  ASSERT_NE (table, nullptr);
  EXPECT_STREQ (table->collect_format, collect_format);
  EXPECT_STREQ (table->lcopy_format, "pp");
  EXPECT_EQ (table->value_free, nullptr);
  EXPECT_EQ (table->value_peek_pointer, nullptr);
}

// A GValue on the stack that is unset when it goes out of scope.
struct ScopedValue {
  ScopedValue () = default;
  explicit ScopedValue (GType type) { g_value_init (&value, type); }
  ~ScopedValue ()
  {
    if (G_IS_VALUE (&value))
      g_value_unset (&value);
  }
  ScopedValue (const ScopedValue &) = delete;
  ScopedValue &operator= (const ScopedValue &) = delete;

  GValue *get () { return &value; }

  GValue value = G_VALUE_INIT;
};

// A value table's message, freed, or nullopt for none.
inline std::optional<std::string>
take_message (gchar *message)
{
  if (!message)
    return std::nullopt;
  std::string text = message;
  g_free (message);
  return text;
}

// Fills `value` with a value of `type` collected from the arguments that
// follow, as g_object_set() and g_value_set_va-style callers do. Returns the
// value table's message, or nullopt when the collect succeeded.
inline std::optional<std::string>
collect_value (GValue *value, GType type, ...)
{
  va_list args;
  va_start (args, type);
  gchar *message = nullptr;
  G_VALUE_COLLECT_INIT (value, type, args, 0, &message);
  va_end (args);
  return take_message (message);
}

// Copies `value` out to the locations that follow, as g_object_get() does.
// Returns the value table's message, or nullopt on success.
inline std::optional<std::string>
lcopy_value (const GValue *value, ...)
{
  va_list args;
  va_start (args, value);
  gchar *message = nullptr;
  G_VALUE_LCOPY (value, args, 0, &message);
  va_end (args);
  return take_message (message);
}

// The argument checks and the lookup that every parser makes before any
// conversion, in this order, reported as errors and never as criticals.
inline void
expect_argument_checks (UrlOptionParserFunc parser, const std::string &parser_name)
{
  ContextPtr context = new_context ();
  ErrorHolder error;

  EXPECT_FALSE (parser (nullptr, "opt", error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                        "no context provided to " + parser_name + " for option opt"));

  EXPECT_FALSE (parser (nullptr, nullptr, error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                        "no context provided to " + parser_name + " for option (null)"));

  EXPECT_FALSE (parser (context.get (), nullptr, error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                        "no option name provided to " + parser_name));

  EXPECT_FALSE (parser (context.get (), "opt", error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                        "no value found for option opt"));

  EXPECT_FALSE (parser (nullptr, "opt", nullptr));
  EXPECT_FALSE (parser (context.get (), "opt", nullptr));
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_parsed_values (context.get ())), 0u);
}

// What a parser is expected to do with one raw value: store a value that
// describe_value() shows as `stored`, or fail with code 2 and `message`.
struct Outcome {
  const char *stored;
  const char *message;
};

constexpr Outcome
stores (const char *described)
{
  return { described, nullptr };
}

constexpr Outcome
fails (const char *message)
{
  return { nullptr, message };
}

// Runs `parser` on `raw_value` stored under "opt" in a new context and
// checks that it stores a value that describe_value() shows as `stored`,
// or, when `stored` is NULL, fails with `code` and `message` and stores
// nothing. The raw value stays as it was either way.
inline void
expect_conversion (UrlOptionParserFunc parser, const char *raw_value, const char *stored,
                   int code, const char *message)
{
  ContextPtr context = new_context ();
  set_raw_value (context.get (), "opt", raw_value);

  ErrorHolder error;
  gboolean ok = parser (context.get (), "opt", error.out ());
  if (stored) {
    EXPECT_TRUE (ok) << (error.get () ? error.get ()->message : "");
    EXPECT_EQ (error.get (), nullptr);
    EXPECT_EQ (parsed_value (context.get (), "opt"), stored);
  } else {
    EXPECT_FALSE (ok) << "stored " << parsed_value (context.get (), "opt");
    EXPECT_TRUE (IsError (error.get (), code, message));
    EXPECT_EQ (g_hash_table_size (url_option_parser_get_parsed_values (context.get ())), 0u);
  }
  EXPECT_STREQ (static_cast<const char *> (g_hash_table_lookup (
                    url_option_parser_get_raw_values (context.get ()), "opt")),
                raw_value)
      << "the raw value must stay as it was";
}

// As expect_conversion(), for parsers whose value failures have code 2.
inline void
expect_outcome (UrlOptionParserFunc parser, const char *raw_value, const Outcome &expected)
{
  expect_conversion (parser, raw_value, expected.stored, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                     expected.message);
}

// Option name -> describe_value() of the parsed value.
using Stored = std::map<std::string, std::string>;

// Video: default h264, supported jpeg, h264, h265. Audio: g711.
inline ContextPtr
camera_context ()
{
  ContextPtr context = new_context ();
  const gchar *video[] = { "jpeg", "h264", "h265", nullptr };
  const gchar *audio[] = { "g711", nullptr };
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "h264", video, nullptr));
  EXPECT_TRUE (url_option_parser_set_supported_audio_media_types (context.get (), "g711", audio, nullptr));
  return context;
}

// Stores under `option_name` in the parsed values table an object of which
// the table holds the only reference, and whose finalization calls
// `on_finalize` with the context as its data.
inline void
store_doomed_object (UrlOptionParserContext *context, const char *option_name, GWeakNotify on_finalize)
{
  GObject *object = G_OBJECT (g_object_new (G_TYPE_OBJECT, nullptr));
  g_object_weak_ref (object, on_finalize, context);
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, G_TYPE_OBJECT);
  g_value_take_object (value, object);
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name), value);
}

inline Stored
all_parsed (UrlOptionParserContext *context)
{
  Stored stored;
  GHashTableIter iter;
  gpointer key, value;
  g_hash_table_iter_init (&iter, url_option_parser_get_parsed_values (context));
  while (g_hash_table_iter_next (&iter, &key, &value))
    stored[static_cast<const char *> (key)] = describe_value (static_cast<const GValue *> (value));
  return stored;
}

// The message of the error that parsing `options` with `context` reports,
// or "" when the parse succeeds.
inline std::string
parse_message (UrlOptionParserContext *context, const std::string &options)
{
  GHashTable *result = nullptr;
  GError *error = nullptr;
  if (url_option_parser_parse (context, options.c_str (), &result, &error)) {
    g_hash_table_unref (result);
    return "";
  }
  std::string message = error->message;
  g_error_free (error);
  return message;
}

// `variant` in GVariant's text format, with its types.
inline std::string
printed (GVariant *variant)
{
  gchar *text = g_variant_print (variant, TRUE);
  std::string result (text);
  g_free (text);
  return result;
}

// Parses `options` with `context`; the result must be its parsed values table.
inline ::testing::AssertionResult
Parses (UrlOptionParserContext *context, const char *options)
{
  GHashTable *result = nullptr;
  GError *error = nullptr;
  if (!url_option_parser_parse (context, options, &result, &error)) {
    auto failure = ::testing::AssertionFailure () << options << ": " << error->message;
    g_error_free (error);
    return failure;
  }
  bool same = result == url_option_parser_get_parsed_values (context);
  g_hash_table_unref (result);
  if (!same)
    return ::testing::AssertionFailure () << "the result is not the context's parsed values table";
  return ::testing::AssertionSuccess ();
}
