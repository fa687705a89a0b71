// First stage of a parse: the option string is split at "&", stream
// profiles are expanded, and every value is decoded into the raw values
// table. Tokens are views into the option string, or into a copy of it
// when the stores could free it; only the stored names and values are
// allocated.
#include "context-private.h"

#include "glib-unique-ptr.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view STREAM_PROFILE_PREFIX = "streamprofile=";

int
hex_digit_value (char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  return g_ascii_tolower (c) - 'a' + 10;
}

// A NUL-terminated copy of `length` bytes that hold no NUL.
gchar *
copy_bytes (const gchar *bytes, std::size_t length)
{
  auto *copy = static_cast<gchar *> (g_malloc (length + 1));
  memcpy (copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

// A NUL-terminated string built in place: on the stack when it is short,
// else in a heap block that can be handed over to a table as it is.
class ScratchString {
public:
  explicit ScratchString (std::size_t capacity)
  {
    if (capacity >= sizeof (inline_))
      data_ = heap_ = static_cast<gchar *> (g_malloc (capacity + 1));
  }
  ~ScratchString () { g_free (heap_); }
  ScratchString (const ScratchString &) = delete;
  ScratchString &operator= (const ScratchString &) = delete;

  gchar *data () { return data_; }

  // A heap copy of the first `length` bytes (the string itself when it
  // lives on the heap already), for a table to own.
  gchar *steal (std::size_t length)
  {
    if (heap_)
      return std::exchange (heap_, nullptr);
    return copy_bytes (data_, length);
  }

private:
  gchar inline_[256];
  gchar *heap_ = nullptr;
  gchar *data_ = inline_;
};

struct Decoded {
  std::size_t length;
  bool ascii; // no byte above 127, so valid UTF-8 as it is
};

// Decodes "+" and percent escapes into `out`, which has room for the value
// and a NUL. A "%" that no two hexadecimal digits follow stays as it is,
// and a decoded NUL ends the value.
Decoded
decode_value (std::string_view value, gchar *out)
{
  gchar *start = out;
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
    high_bits |= static_cast<guchar> (c) & 0x80;
    *out++ = c;
  }
  *out = '\0';
  return { std::size_t (out - start), high_bits == 0 };
}

// A value that decodes to itself and is ASCII, so valid UTF-8 as it is.
bool
is_plain (std::string_view value)
{
  for (char c : value)
    if (c == '%' || c == '+' || (static_cast<guchar> (c) & 0x80))
      return false;
  return true;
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
  RawValueCollector (UrlOptionParserContextPrivate *priv, GError **error)
    : raw_values_ (priv->raw_values),
      stream_profiles_ (priv->stream_profiles),
      error_ (error),
      fresh_table_ (g_hash_table_size (priv->raw_values) == 0)
  {
  }

  // Walks the tokens of `options`. A store may free a string of the raw
  // values table, and the option string may be one (the value that a
  // caller's parser hands to a nested parse), as may a profile (the raw
  // values table may serve as the profile table): the tokens are read in
  // place only while the table held nothing when the parse began and no
  // profile is expanded. Every profile is looked up before any option is
  // stored.
  gboolean collect (std::string_view options)
  {
    auto add = [this] (std::string_view token) { return add_option (token); };
    if (stream_profiles_) {
      uop::GUniquePtr<gchar> expanded (expand_stream_profiles (options));
      return for_each_token (expanded.get (), add);
    }
    if (!fresh_table_) {
      uop::GUniquePtr<gchar> copy (g_strndup (options.data (), options.size ()));
      return for_each_token (copy.get (), add);
    }
    return for_each_token (options, add);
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
      uop::GUniquePtr<gchar> key (g_strndup (name.data (), name.size ()));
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
      uop::GUniquePtr<gchar> name (g_strndup (token.data (), token.size ()));
      g_set_error (error_, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                   "option %s lacks =", name.get ());
      return FALSE;
    }

    std::string_view value = token.substr (equals + 1);
    if (value.empty ())
      return TRUE;

    if (is_plain (value))
      return store_raw_value (token.substr (0, equals), value, nullptr, nullptr);

    ScratchString decoded (value.size ());
    Decoded result = decode_value (value, decoded.data ());
    if (!result.ascii && !g_utf8_validate (decoded.data (), gssize (result.length), nullptr)) {
      gchar *converted = latin1_to_utf8 (decoded.data (), result.length);
      return store_raw_value (token.substr (0, equals), converted, converted, nullptr);
    }
    return store_raw_value (token.substr (0, equals),
                            std::string_view (decoded.data (), result.length), nullptr, &decoded);
  }

  // Stores `text` under `name`. The text is `owned` when that is not NULL
  // (the table takes it), or lives in `scratch` (which can hand it over),
  // or else is copied.
  gboolean store_raw_value (std::string_view name, std::string_view text, gchar *owned,
                            ScratchString *scratch)
  {
    auto take_text = [&] () {
      if (owned)
        return owned;
      return scratch ? scratch->steal (text.size ()) : copy_bytes (text.data (), text.size ());
    };

    if (fresh_table_) {
      // The table held nothing when this parse began, so a name is rarely
      // there already; g_hash_table_insert() keeps the first key if it is.
      g_hash_table_insert (raw_values_, copy_bytes (name.data (), name.size ()), take_text ());
      return TRUE;
    }

    ScratchString key_text (name.size ());
    memcpy (key_text.data (), name.data (), name.size ());
    key_text.data ()[name.size ()] = '\0';
    gpointer key, old_text;
    if (g_hash_table_lookup_extended (raw_values_, key_text.data (), &key, &old_text)) {
      // The table keeps its key; an equal value need not be replaced.
      if (old_text && std::string_view (static_cast<const gchar *> (old_text)) == text) {
        g_free (owned);
        return TRUE;
      }
      g_hash_table_steal_extended (raw_values_, key_text.data (), &key, &old_text);
      g_free (old_text);
    } else {
      key = key_text.steal (name.size ());
    }
    g_hash_table_insert (raw_values_, key, take_text ());
    return TRUE;
  }

  GHashTable *raw_values_;
  GHashTable *stream_profiles_;
  GError **error_;
  bool fresh_table_;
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
