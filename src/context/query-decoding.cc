// First stage of a parse: the option string is split at "&", stream
// profiles are expanded, and every value is decoded into the raw values
// table. Tokens are views into the option string, or into a copy of it.
#include "context/context-private.h"

#include "context/short-buffer.h"
#include "context/stored-keys.h"
#include "glib-unique-ptr.h"

#include <cstring>
#include <string_view>

namespace uop {

namespace {

constexpr std::string_view STREAM_PROFILE_PREFIX = "streamprofile=";

int
hex_digit_value (char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  return g_ascii_tolower (c) - 'a' + 10;
}

// Decodes "+" and percent escapes of `value` into a new string. A "%"
// that no two hexadecimal digits follow stays as it is, and a decoded NUL
// ends the value. `*ascii` tells whether every byte of the result is
// below 0x80.
gchar *
decode_value (std::string_view value, bool *ascii)
{
  auto *decoded = static_cast<gchar *> (g_malloc (value.size () + 1));
  gchar *out = decoded;
  guchar high_bits = 0;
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
    high_bits |= static_cast<guchar> (c);
    *out++ = c;
  }
  *out = '\0';
  *ascii = high_bits < 0x80;
  return decoded;
}

// ISO-8859-1 maps every byte to the code point of the same number, so the
// conversion cannot fail: bytes from 0x80 on become two UTF-8 bytes.
gchar *
latin1_to_utf8 (const gchar *text, std::size_t length)
{
  auto *utf8 = static_cast<gchar *> (g_malloc (2 * length + 1));
  gchar *out = utf8;
  for (std::size_t i = 0; i < length; i++) {
    auto byte = static_cast<guchar> (text[i]);
    if (byte < 0x80) {
      *out++ = char (byte);
    } else {
      *out++ = char (0xc0 | byte >> 6);
      *out++ = char (0x80 | (byte & 0x3f));
    }
  }
  *out = '\0';
  return utf8;
}

class RawValueCollector {
public:
  RawValueCollector (UrlOptionParserContextPrivate *priv, StoredKeys *stored_keys, GError **error)
    : raw_values_ (priv->raw_values), raw_order_ (priv->raw_order),
      stream_profiles_ (priv->stream_profiles), stored_keys_ (stored_keys), error_ (error)
  {
  }

  // Walks the tokens of `options`. A store frees the value it replaces, and
  // the option string may be one of the raw values (the value that a
  // caller's parser hands to a nested parse), as may a profile (the raw
  // values table may serve as the profile table): the tokens are read from
  // a copy, with every profile expanded, made before the first store.
  gboolean collect (std::string_view options)
  {
    if (stream_profiles_) {
      // The table's hash function is the caller's code, which may give the
      // context another profile table: this parse keeps reading its own.
      GUniquePtr<GHashTable> profiles (g_hash_table_ref (stream_profiles_));
      GUniquePtr<gchar> expanded (expand_stream_profiles (options));
      return add_options (expanded.get ());
    }
    // With the table empty, as a fresh context has it, the option string is
    // no raw value, and a store frees only values of this parse: the tokens
    // are read where they lie, and a long request is not held twice.
    if (g_hash_table_size (raw_values_) == 0)
      return add_options (options);
    ShortBuffer<SHORT_TEXT_SIZE> copy (options.size () + 1);
    memcpy (copy.data (), options.data (), options.size ());
    copy.data ()[options.size ()] = '\0';
    return add_options (copy.data ());
  }

private:
  // Adds each option of `text`, which no store frees, to the raw values.
  gboolean add_options (std::string_view text)
  {
    stored_keys_->begin (raw_values_, raw_order_);
    raw_order_.reserve (text.size ());
    return for_each_token (text, [this] (std::string_view token) { return add_option (token); });
  }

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

  // The tokens of `options` joined by "&" again, every "streamprofile=NAME"
  // token replaced by the pieces of the profile's option string. Those
  // pieces are not expanded again; tokens dropped, and empty tokens, which
  // are skipped anyway, leave nothing.
  gchar *expand_stream_profiles (std::string_view options)
  {
    GString *expanded = g_string_sized_new (options.size ());
    auto append = [expanded] (std::string_view text) {
      if (text.empty ())
        return;
      if (expanded->len)
        g_string_append_c (expanded, '&');
      g_string_append_len (expanded, text.data (), gssize (text.size ()));
    };
    for_each_token (options, [&] (std::string_view token) {
      if (!token.starts_with (STREAM_PROFILE_PREFIX)) {
        append (token);
        return TRUE;
      }
      std::string_view name = token.substr (STREAM_PROFILE_PREFIX.size ());
      if (name.empty ())
        return TRUE;
      GUniquePtr<gchar> key (g_strndup (name.data (), name.size ()));
      auto *profile = static_cast<const gchar *> (g_hash_table_lookup (stream_profiles_, key.get ()));
      if (!profile)
        return TRUE;
      std::string_view pieces (profile);
      if (pieces.starts_with ('&'))
        pieces.remove_prefix (1);
      append (pieces);
      return TRUE;
    });
    return g_string_free (expanded, FALSE);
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
      GUniquePtr<gchar> name (g_strndup (token.data (), token.size ()));
      g_set_error (error_, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                   "option %s lacks =", name.get ());
      return FALSE;
    }

    std::string_view value = token.substr (equals + 1);
    if (value.empty ())
      return TRUE;

    // ASCII is UTF-8: only a value with a byte from 0x80 on needs the check.
    bool ascii;
    gchar *decoded = decode_value (value, &ascii);
    if (!ascii && !g_utf8_validate (decoded, -1, nullptr)) {
      gchar *converted = latin1_to_utf8 (decoded, strlen (decoded));
      g_free (decoded);
      decoded = converted;
    }
    // The table keeps its key, and the name its place in the order, when
    // the table holds the name already.
    std::string_view name = token.substr (0, equals);
    gchar *key = g_strndup (name.data (), name.size ());
    bool new_name = g_hash_table_insert (raw_values_, key, decoded);
    if (new_name)
      raw_order_.append (name);
    stored_keys_->stored (name, new_name ? key : nullptr, decoded);
    return TRUE;
  }

  GHashTable *raw_values_;
  NameOrder &raw_order_;
  GHashTable *stream_profiles_;
  StoredKeys *stored_keys_;
  GError **error_;
};

} // namespace

gboolean
collect_raw_values (UrlOptionParserContextPrivate *priv, const gchar *options,
                    StoredKeys *stored_keys, GError **error)
{
  std::string_view text (options);
  if (text.starts_with ('?'))
    text.remove_prefix (1);
  priv->raw_order.reconcile (priv->raw_values);
  return RawValueCollector (priv, stored_keys, error).collect (text);
}

} // namespace uop
