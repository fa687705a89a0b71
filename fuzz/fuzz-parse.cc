// A whole parse of untrusted input. The input is a query string, then,
// after each NUL byte, one more stream profile string; the profiles are
// installed under the names "0", "1", ... on a context configured as a
// server configures one: video and audio sets and options of the caller's
// own, so that decoding, expansion, dispatch and every built-in parser are
// reached.
//
// Checked for every input: a failed parse leaves the result alone and sets
// an error of the library's domain with a message; a successful one hands
// out the parsed values table; either way the tables are consistent
// (fuzz-checks.h). A second parse of the same query on the same context
// must end the same way and leave the raw values as they were.
#include "fuzz-checks.h"

#include <map>
#include <string>
#include <vector>

namespace {

const gchar *VIDEO_TYPES[] = { "jpeg", "h264", "h265", "custom", nullptr };
const gchar *AUDIO_TYPES[] = { "g711", nullptr };

// A parser of the caller's own, with no more means than the accessors give
// it: stores the length of an ASCII value and refuses any other.
gboolean
parse_ascii_length (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  auto *raw = static_cast<const gchar *> (
      g_hash_table_lookup (url_option_parser_get_raw_values (context), option_name));
  fuzz::require (raw != nullptr, "parser called for an option without a raw value", option_name);
  for (const gchar *p = raw; *p; p++) {
    if (static_cast<guchar> (*p) >= 0x80) {
      g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                   "non-ASCII value for option %s", option_name);
      return FALSE;
    }
  }
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, G_TYPE_UINT);
  g_value_set_uint (value, static_cast<guint> (strlen (raw)));
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name),
                       value);
  return TRUE;
}

UrlOptionParserContext *
configured_context (GHashTable *profiles)
{
  UrlOptionParserContext *context = url_option_parser_context_new ();
  fuzz::require (url_option_parser_set_supported_video_media_types (context, "h264", VIDEO_TYPES,
                                                                    nullptr),
                 "video set refused");
  fuzz::require (url_option_parser_set_supported_audio_media_types (context, "g711", AUDIO_TYPES,
                                                                    nullptr),
                 "audio set refused");
  // parse_int and parse_fraction serve no built-in option.
  const struct {
    const gchar *media_type;
    const gchar *option_name;
    UrlOptionParserFunc func;
  } options[] = {
    { "custom", "fps", parse_fraction },
    { "custom", "croppos", parse_croppos },
    { "custom", "palette", parse_string },
    { "g711", "gain", parse_int },
    { nullptr, "count", parse_int },
    { nullptr, "ratio", parse_fraction },
    { nullptr, "label", parse_ascii_length },
  };
  for (const auto &option : options)
    fuzz::require (url_option_parser_add_option (context, option.media_type, option.option_name,
                                                 option.func),
                   "option refused", option.option_name);
  fuzz::require (url_option_parser_set_stream_profiles (context, profiles), "profiles refused");
  return context;
}

std::map<std::string, std::string>
raw_contents (UrlOptionParserContext *context)
{
  std::map<std::string, std::string> contents;
  GHashTableIter iter;
  gpointer key, value;
  g_hash_table_iter_init (&iter, url_option_parser_get_raw_values (context));
  while (g_hash_table_iter_next (&iter, &key, &value))
    contents[static_cast<const char *> (key)] = static_cast<const char *> (value);
  return contents;
}

struct Outcome {
  bool ok;
  int code;
  std::string message;
  bool operator== (const Outcome &) const = default;
};

Outcome
parse_and_check (UrlOptionParserContext *context, const char *query)
{
  GHashTable *result = nullptr;
  GError *error = nullptr;
  Outcome outcome = { url_option_parser_parse (context, query, &result, &error) != FALSE, -1, {} };
  if (outcome.ok) {
    fuzz::require (error == nullptr, "success with an error set", error ? error->message : "");
    fuzz::require (result == url_option_parser_get_parsed_values (context),
                   "success without the parsed values table");
    g_hash_table_unref (result);
  } else {
    fuzz::require (result == nullptr, "failure that set the result");
    // Code 0 is for parsers called without a context or name, which the
    // dispatch never does.
    fuzz::require_library_error (error, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                                 URL_OPTION_PARSER_ERROR_MEDIA_TYPE);
    outcome.code = error->code;
    outcome.message = error->message;
    g_error_free (error);
  }
  fuzz::require_consistent_tables (context);
  return outcome;
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  g_log_set_default_handler (fuzz::abort_on_any_message, nullptr);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  // The query and the profiles, split at NUL bytes.
  std::vector<std::string> pieces (1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\0')
      pieces.emplace_back ();
    else
      pieces.back ().push_back (static_cast<char> (data[i]));
  }

  GHashTable *profiles = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  for (size_t i = 1; i < pieces.size (); i++)
    g_hash_table_insert (profiles, g_strdup_printf ("%zu", i - 1), g_strdup (pieces[i].c_str ()));

  UrlOptionParserContext *context = configured_context (profiles);
  g_hash_table_unref (profiles);

  // A copy of its own length, so that a read past the end is seen.
  gchar *query = g_strdup (pieces[0].c_str ());
  Outcome first = parse_and_check (context, query);
  std::map<std::string, std::string> raw_after_first = raw_contents (context);

  Outcome second = parse_and_check (context, query);
  fuzz::require (second == first, "a second parse of the same query ended otherwise",
                 first.message + " / " + second.message);
  fuzz::require (raw_contents (context) == raw_after_first,
                 "a second parse of the same query changed the raw values");

  g_free (query);
  g_object_unref (context);
  return 0;
}
