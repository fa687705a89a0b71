// Shared test support: a fixture that captures GLib log messages, and
// helpers for contexts, errors and stored values.
#pragma once

#include "url-option-parser.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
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

struct ObjectUnref {
  void operator() (gpointer object) const { g_object_unref (object); }
};
using ContextPtr = std::unique_ptr<UrlOptionParserContext, ObjectUnref>;

struct HashTableUnref {
  void operator() (GHashTable *table) const { g_hash_table_unref (table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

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

// A stored value shown as "TYPE:CONTENT" (g_strdup_value_contents), so that
// one string compares both the GLib type and the content.
inline std::string
describe_value (const GValue *value)
{
  if (!value)
    return "(none)";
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

inline void
set_raw_value (UrlOptionParserContext *context, const char *option_name, const char *value)
{
  g_hash_table_insert (url_option_parser_get_raw_values (context), g_strdup (option_name),
                       g_strdup (value));
}
