// First stage of a parse: the option string is split at "&", stream
// profiles are expanded, and every value is decoded into the raw values
// table. Tokens are views into the caller's strings; only the stored names
// and values are allocated.
#include "context-private.h"

#include "glib-unique-ptr.h"

#include <string_view>

namespace {

constexpr std::string_view STREAM_PROFILE_PREFIX = "streamprofile=";

int
hex_digit_value (char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  return g_ascii_tolower (c) - 'a' + 10;
}

// Decodes "+" and percent escapes into a new NUL-terminated string. A "%"
// that no two hexadecimal digits follow stays as it is, and a decoded NUL
// ends the value.
gchar *
decode_value (std::string_view value)
{
  auto *decoded = static_cast<gchar *> (g_malloc (value.size () + 1));
  gchar *out = decoded;
  for (std::size_t i = 0; i < value.size (); i++) {
    char c = value[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && i + 2 < value.size () && g_ascii_isxdigit (value[i + 1]) &&
               g_ascii_isxdigit (value[i + 2])) {
      c = static_cast<char> (hex_digit_value (value[i + 1]) << 4 | hex_digit_value (value[i + 2]));
      i += 2;
      if (c == '\0')
        break;
    }
    *out++ = c;
  }
  *out = '\0';
  return decoded;
}

class RawValueCollector {
public:
  RawValueCollector (UrlOptionParserContextPrivate *priv, GError **error)
    : raw_values_ (priv->raw_values), stream_profiles_ (priv->stream_profiles), error_ (error)
  {
  }

  // Walks the tokens of `options`, expanding stream profiles in place.
  gboolean collect (std::string_view options)
  {
    return for_each_token (options, [this] (std::string_view token) {
      if (stream_profiles_ && token.starts_with (STREAM_PROFILE_PREFIX))
        return expand_stream_profile (token.substr (STREAM_PROFILE_PREFIX.size ()));
      return add_option (token);
    });
  }

private:
  template <typename Visit>
  static gboolean for_each_token (std::string_view text, Visit visit)
  {
    if (text.empty ())
      return TRUE;
    for (;;) {
      std::size_t end = text.find ('&');
      if (!visit (text.substr (0, end)))
        return FALSE;
      if (end == std::string_view::npos)
        return TRUE;
      text.remove_prefix (end + 1);
    }
  }

  // Replaces a "streamprofile=NAME" token with the pieces of the profile's
  // option string. The pieces are not expanded again.
  gboolean expand_stream_profile (std::string_view name)
  {
    if (name.empty ())
      return TRUE;
    uop::GUniquePtr<gchar> key (g_strndup (name.data (), name.size ()));
    auto *profile = static_cast<const gchar *> (g_hash_table_lookup (stream_profiles_, key.get ()));
    if (!profile)
      return TRUE;
    std::string_view pieces (profile);
    if (pieces.starts_with ('&'))
      pieces.remove_prefix (1);
    return for_each_token (pieces, [this] (std::string_view piece) { return add_option (piece); });
  }

  gboolean add_option (std::string_view token)
  {
    if (token.empty ())
      return TRUE;

    std::size_t equals = token.find ('=');
    if (equals == 0) {
      g_set_error_literal (error_, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                           "empty option name");
      return FALSE;
    }
    if (equals == std::string_view::npos) {
      uop::GUniquePtr<gchar> name (g_strndup (token.data (), token.size ()));
      g_set_error (error_, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                   "option %s lacks =", name.get ());
      return FALSE;
    }

    std::string_view value = token.substr (equals + 1);
    if (value.empty ())
      return TRUE;

    gchar *decoded = decode_value (value);
    if (!g_utf8_validate (decoded, -1, nullptr)) {
      gchar *converted = g_convert (decoded, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
      g_free (decoded);
      if (!converted)
        return TRUE;
      decoded = converted;
    }
    g_hash_table_insert (raw_values_, g_strndup (token.data (), equals), decoded);
    return TRUE;
  }

  GHashTable *raw_values_;
  GHashTable *stream_profiles_;
  GError **error_;
};

} // namespace

gboolean
collect_raw_values (UrlOptionParserContextPrivate *priv, const gchar *options, GError **error)
{
  std::string_view text (options);
  if (text.starts_with ('?'))
    text.remove_prefix (1);
  return RawValueCollector (priv, error).collect (text);
}
