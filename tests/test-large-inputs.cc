// Large and hostile option strings: mebibyte values and names, 100,000
// options (also with names that share one g_str_hash), pieces and separators, every byte value, escapes cut off at the
// end of a value, and stream profile tokens repeated or nested. Each parse
// must give the documented result and leave the tables consistent.
//
// Every option string is passed in an allocation of its own size, so that
// the sanitizer build catches a read past its end.
#include "test-support.h"

#include <string_view>
#include <vector>

namespace {

using Entries = std::map<std::string, std::string>;

constexpr size_t MEBIBYTE = 1 << 20;
constexpr size_t MANY = 100000;

std::string
repeat (std::string_view piece, size_t times)
{
  std::string text;
  text.reserve (piece.size () * times);
  for (size_t i = 0; i < times; i++)
    text += piece;
  return text;
}

// "PREFIX0=0&PREFIX1=1&..." with `count` options.
std::string
numbered_options (size_t count, const char *prefix = "o")
{
  std::string text;
  for (size_t i = 0; i < count; i++)
    text += (i ? "&" : "") + std::string (prefix) + std::to_string (i) + "=" + std::to_string (i);
  return text;
}

// The UTF-8 form of text whose bytes are ISO-8859-1 characters.
std::string
latin1_to_utf8 (std::string_view text)
{
  std::string utf8;
  for (unsigned char c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char> (c);
    } else {
      utf8 += static_cast<char> (0xC0 | c >> 6);
      utf8 += static_cast<char> (0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::string
percent_encoded (unsigned char byte)
{
  static const char HEX[] = "0123456789ABCDEF";
  return { '%', HEX[byte >> 4], HEX[byte & 0xF] };
}

class LargeInputTest : public GLibLogTest {
protected:
  void SetUp () override
  {
    GLibLogTest::SetUp ();
    reset_context ();
  }

  // A new context with video and audio sets, for a case of its own.
  void reset_context ()
  {
    context_ = new_context ();
    const gchar *video[] = { "jpeg", "h264", "h265", nullptr };
    const gchar *audio[] = { "g711", nullptr };
    ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context_.get (), "h264", video,
                                                                    nullptr));
    ASSERT_TRUE (url_option_parser_set_supported_audio_media_types (context_.get (), "g711", audio,
                                                                    nullptr));
  }

  bool parse (const std::string &options)
  {
    gchar *copy = g_strndup (options.data (), options.size ());
    GHashTable *result = nullptr;
    bool ok = url_option_parser_parse (context_.get (), copy, &result, error_.out ());
    g_free (copy);
    if (ok) {
      EXPECT_EQ (result, parsed ());
      g_hash_table_unref (result);
    } else {
      EXPECT_EQ (result, nullptr);
    }
    expect_consistent_tables ();
    return ok;
  }

  // Installs `profiles`, name to option string; the strings are copied.
  void set_profiles (const std::vector<std::pair<std::string, std::string>> &profiles)
  {
    HashTablePtr table (g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free));
    for (const auto &[name, options] : profiles)
      g_hash_table_insert (table.get (), g_strdup (name.c_str ()), g_strdup (options.c_str ()));
    ASSERT_TRUE (url_option_parser_set_stream_profiles (context_.get (), table.get ()));
  }

  GHashTable *raw () { return url_option_parser_get_raw_values (context_.get ()); }
  GHashTable *parsed () { return url_option_parser_get_parsed_values (context_.get ()); }

  std::string raw_value (const std::string &name)
  {
    auto *value = static_cast<const char *> (g_hash_table_lookup (raw (), name.c_str ()));
    return value ? value : "(none)";
  }

  std::string parsed_string (const char *name)
  {
    auto *value = static_cast<const GValue *> (g_hash_table_lookup (parsed (), name));
    return value && G_VALUE_HOLDS_STRING (value) ? g_value_get_string (value) : "(none)";
  }

  std::string message () { return error_.get () ? error_.get ()->message : "(no error)"; }

  // Raw names are non-empty and hold no "&" or "=", raw values are UTF-8,
  // and every parsed value belongs to a raw option. Counted, so that a
  // fault in 100,000 entries gives one failure.
  void expect_consistent_tables ()
  {
    size_t bad_names = 0, bad_values = 0, orphans = 0;
    GHashTableIter iter;
    gpointer key, value;
    g_hash_table_iter_init (&iter, raw ());
    while (g_hash_table_iter_next (&iter, &key, &value)) {
      auto *name = static_cast<const char *> (key);
      bad_names += name[0] == '\0' || strpbrk (name, "&=") != nullptr;
      bad_values += !g_utf8_validate (static_cast<const char *> (value), -1, nullptr);
    }
    g_hash_table_iter_init (&iter, parsed ());
    while (g_hash_table_iter_next (&iter, &key, &value))
      orphans += !g_hash_table_contains (raw (), key) || !G_IS_VALUE (static_cast<GValue *> (value));
    EXPECT_EQ (bad_names, 0u) << "raw names empty or with & or =";
    EXPECT_EQ (bad_values, 0u) << "raw values that are not UTF-8";
    EXPECT_EQ (orphans, 0u) << "parsed values without a raw value";
  }

  ContextPtr context_;
  ErrorHolder error_;
};

// A mebibyte of encoded value, decoded whole: plain bytes, escapes, "+",
// ISO-8859-1 escapes converted to UTF-8, and UTF-8 kept.
TEST_F (LargeInputTest, MebibyteValuesDecodeWhole)
{
  const struct {
    const char *piece;
    const char *decoded;
  } cases[] = {
    { "a", "a" },
    { "%41", "A" },
    { "+", " " },
    { "%E9", "\xC3\xA9" },
    { "caf%C3%A9", "caf\xC3\xA9" },
    { "%zz", "%zz" },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.piece);
    const size_t times = MEBIBYTE / strlen (c.piece);
    ASSERT_TRUE (parse ("v=" + repeat (c.piece, times))) << message ();
    EXPECT_EQ (raw_value ("v"), repeat (c.decoded, times));
  }
}

TEST_F (LargeInputTest, MebibyteValuesReachTheParsers)
{
  const std::string digits = repeat ("9", MEBIBYTE);
  const std::string text = repeat ("a", MEBIBYTE);

  ASSERT_TRUE (parse ("videocodec=jpeg&palette=" + text)) << message ();
  EXPECT_EQ (parsed_string ("palette"), text);
  ASSERT_TRUE (parse ("resolution=" + text + "x" + text)) << message ();

  const struct {
    std::string options;
    int code;
    std::string message;
  } refusals[] = {
    { "videocodec=" + text, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
      "did not find media type " + text + " in supported formats" },
    { "fps=" + digits, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
      "value out of range for numerator in option fps: " + digits },
    { "fps=1/" + digits + "x", URL_OPTION_PARSER_ERROR_INVALID_VALUE,
      "non-integer value for denominator in option fps: " + digits + "x" },
    { "resolution=" + digits, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
      "invalid format for option resolution" },
    { "resolution=1x" + digits, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
      "height value out of range for option resolution: " + digits },
  };
  for (const auto &r : refusals) {
    SCOPED_TRACE (r.message.substr (0, 40));
    reset_context ();
    EXPECT_FALSE (parse (r.options));
    EXPECT_TRUE (IsError (error_.get (), r.code, r.message));
  }
}

TEST_F (LargeInputTest, MebibyteNames)
{
  const std::string name = repeat ("n", MEBIBYTE);
  ASSERT_TRUE (parse (name + "=1&" + name + "x=2")) << message ();
  EXPECT_EQ (raw_entries (raw ()), (Entries{ { name, "1" }, { name + "x", "2" } }));

  EXPECT_FALSE (parse ("a=1&" + name));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_INVALID_OPTION,
                        "option " + name + " lacks ="));
  EXPECT_EQ (raw_value ("a"), "1");
}

TEST_F (LargeInputTest, HundredThousandDistinctOptions)
{
  ASSERT_TRUE (parse (numbered_options (MANY))) << message ();
  ASSERT_EQ (g_hash_table_size (raw ()), MANY);
  size_t wrong = 0;
  for (size_t i = 0; i < MANY; i++)
    wrong += raw_value ("o" + std::to_string (i)) != std::to_string (i);
  EXPECT_EQ (wrong, 0u);
  EXPECT_EQ (g_hash_table_size (parsed ()), 0u) << "no table names these options";

  // A bad last token fails the parse; the tokens before it are stored.
  reset_context ();
  EXPECT_FALSE (parse (numbered_options (MANY, "p") + "&bad"));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_INVALID_OPTION, "option bad lacks ="));
  EXPECT_EQ (g_hash_table_size (raw ()), MANY);
  EXPECT_EQ (raw_value ("p99999"), "99999");
}

// Names an attacker can pick so that g_str_hash gives all of them one hash:
// the i-th is made of the blocks "ab" and "bA" as the bits of i say. The
// raw values table must not slow down to a crawl on them.
std::string
colliding_name (size_t i)
{
  std::string name;
  for (int bit = 0; bit < 17; bit++)
    name += i & (size_t (1) << bit) ? "bA" : "ab";
  return name;
}

TEST_F (LargeInputTest, HundredThousandNamesOfOneStringHash)
{
  std::string options;
  for (size_t i = 0; i < MANY; i++)
    options += (i ? "&" : "") + colliding_name (i) + "=" + std::to_string (i);
  ASSERT_EQ (g_str_hash (colliding_name (0).c_str ()), g_str_hash (colliding_name (MANY - 1).c_str ()));

  ASSERT_TRUE (parse (options)) << message ();
  ASSERT_EQ (g_hash_table_size (raw ()), MANY);
  size_t wrong = 0;
  for (size_t i = 0; i < MANY; i++)
    wrong += raw_value (colliding_name (i)) != std::to_string (i);
  EXPECT_EQ (wrong, 0u);
}

TEST_F (LargeInputTest, HundredThousandOptionsOfOneName)
{
  std::string options;
  for (size_t i = 1; i <= MANY; i++)
    options += (i > 1 ? "&fps=" : "fps=") + std::to_string (i);
  ASSERT_TRUE (parse (options)) << message ();
  EXPECT_EQ (raw_entries (raw ()), (Entries{ { "fps", "100000" } }));
  EXPECT_EQ (parsed_value (context_.get (), "fps"), "GFraction:100000/1");
}

// Every option has a parser: the caller's generic options, 100,000 of them.
TEST_F (LargeInputTest, HundredThousandOptionsDispatched)
{
  for (size_t i = 0; i < MANY; i++)
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr,
                                               ("o" + std::to_string (i)).c_str (), parse_uint));
  ASSERT_TRUE (parse (numbered_options (MANY))) << message ();
  ASSERT_EQ (g_hash_table_size (parsed ()), MANY);
  size_t wrong = 0;
  for (size_t i = 0; i < MANY; i++) {
    auto *value = static_cast<const GValue *> (
        g_hash_table_lookup (parsed (), ("o" + std::to_string (i)).c_str ()));
    wrong += !value || !G_VALUE_HOLDS_UINT (value) || g_value_get_uint (value) != i;
  }
  EXPECT_EQ (wrong, 0u);

  // One bad value among them fails the parse; the values stored before
  // stay, and the bad option keeps its earlier parsed value.
  EXPECT_FALSE (parse ("o500=x"));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                        "non-integer value for option o500: x"));
  EXPECT_EQ (g_hash_table_size (parsed ()), MANY);
  EXPECT_EQ (parsed_value (context_.get (), "o500"), "guint:500");
}

TEST_F (LargeInputTest, HundredThousandAmpersands)
{
  const std::string ampersands = repeat ("&", MANY);

  EXPECT_FALSE (parse (ampersands));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_NO_OPTIONS, "no options to parse"));
  EXPECT_FALSE (parse ("?" + ampersands));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_NO_OPTIONS, "no options to parse"));

  ASSERT_TRUE (parse (ampersands + "fps=25" + ampersands + "a=1" + ampersands)) << message ();
  EXPECT_EQ (raw_entries (raw ()), (Entries{ { "fps", "25" }, { "a", "1" } }));
  EXPECT_EQ (parsed_value (context_.get (), "fps"), "GFraction:25/1");

  set_profiles ({ { "empty", ampersands } });
  ASSERT_TRUE (parse ("streamprofile=empty&b=2")) << message ();
  EXPECT_EQ (raw_entries (raw ()), (Entries{ { "fps", "25" }, { "a", "1" }, { "b", "2" } }));
}

// "n<b>x=v<b>y" for every byte b from 1 to 255, each in a context of its
// own: "&" splits the token, "=" ends the name, "+" and "%" are decoded in
// the value only, and a byte above 127 leaves the value ISO-8859-1, which
// is stored converted to UTF-8, while the name keeps the byte as it is.
TEST_F (LargeInputTest, EveryByteInNamesAndValues)
{
  for (int b = 1; b <= 255; b++) {
    SCOPED_TRACE ("byte " + std::to_string (b));
    const char c = static_cast<char> (b);
    reset_context ();
    const std::string options = std::string ("n") + c + "x=v" + c + "y";
    if (c == '&') {
      EXPECT_FALSE (parse (options));
      EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_INVALID_OPTION, "option n lacks ="));
      EXPECT_EQ (g_hash_table_size (raw ()), 0u);
      continue;
    }
    ASSERT_TRUE (parse (options)) << message ();
    Entries expected;
    if (c == '=')
      expected = { { "n", "x=v=y" } };
    else if (c == '+')
      expected = { { "n+x", "v y" } };
    else
      expected = { { std::string ("n") + c + "x", latin1_to_utf8 (std::string ("v") + c + "y") } };
    EXPECT_EQ (raw_entries (raw ()), expected);
  }
}

TEST_F (LargeInputTest, EveryByteInOneValue)
{
  std::string bytes, escaped, names;
  Entries named;
  for (int b = 1; b <= 255; b++) {
    const char c = static_cast<char> (b);
    bytes += c;
    escaped += percent_encoded (static_cast<unsigned char> (b));
    if (c != '&' && c != '=') {
      names += std::string (names.empty () ? "" : "&") + "n" + c + "=1";
      named[std::string ("n") + c] = "1";
    }
  }
  const std::string all_bytes = latin1_to_utf8 (bytes);

  // Escaped, every byte arrives, "&" and "+" included.
  ASSERT_TRUE (parse ("videocodec=jpeg&palette=" + escaped)) << message ();
  EXPECT_EQ (raw_value ("palette"), all_bytes);
  EXPECT_EQ (parsed_string ("palette"), all_bytes);

  // Unescaped, without the "&": the "+" becomes a space, and the "%" stays,
  // since the byte after it is the apostrophe.
  std::string unescaped = bytes;
  unescaped.erase (unescaped.find ('&'), 1);
  ASSERT_TRUE (parse ("v=" + unescaped)) << message ();
  std::string expected = unescaped;
  expected[expected.find ('+')] = ' ';
  EXPECT_EQ (raw_value ("v"), latin1_to_utf8 (expected));

  reset_context ();
  ASSERT_TRUE (parse (names)) << message ();
  EXPECT_EQ (raw_entries (raw ()), named);
}

// A "%" in each of the last three bytes of a value, with and without the
// hexadecimal digits after it, where the value ends: at the end of the
// string, before the next token, at the end of a profile string and before
// a profile's next piece. An escape never takes bytes past its value.
TEST_F (LargeInputTest, PercentAtEveryPositionOfTheEnd)
{
  const struct {
    const char *value;
    const char *decoded;
  } cases[] = {
    { "%", "%" },         { "%4", "%4" },       { "%41", "A" },
    { "%41%", "A%" },     { "%41%4", "A%4" },   { "%41%42", "AB" },
    { "%41%42%", "AB%" }, { "%41%42%4", "AB%4" }, { "%41%42%43", "ABC" },
    { "ab%", "ab%" },     { "ab%g", "ab%g" },   { "ab%4g", "ab%4g" },
    { "ab%%", "ab%%" },   { "ab%%4", "ab%%4" }, { "ab%%41", "ab%A" },
    { "%2", "%2" },       { "%25", "%" },       { "%252", "%2" },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.value);
    reset_context ();
    const std::string value = c.value;
    set_profiles ({ { "last", "p=" + value }, { "inner", "q=" + value + "&r=1" } });

    ASSERT_TRUE (parse ("v=" + value)) << message ();
    ASSERT_TRUE (parse ("w=" + value + "&x=1")) << message ();
    ASSERT_TRUE (parse ("streamprofile=last&streamprofile=inner")) << message ();
    EXPECT_EQ (raw_entries (raw ()), (Entries{ { "v", c.decoded },
                                               { "w", c.decoded },
                                               { "x", "1" },
                                               { "p", c.decoded },
                                               { "q", c.decoded },
                                               { "r", "1" } }));
  }
}

TEST_F (LargeInputTest, ProfileOfHundredThousandPieces)
{
  std::string fps_pieces;
  for (size_t i = 1; i <= MANY; i++)
    fps_pieces += "&fps=" + std::to_string (i);
  set_profiles ({ { "many", numbered_options (MANY) },
                  { "fps", fps_pieces },
                  { "broken", numbered_options (MANY, "b") + "&oops&z=1" } });

  ASSERT_TRUE (parse ("streamprofile=many&o7=x")) << message ();
  EXPECT_EQ (g_hash_table_size (raw ()), MANY);
  EXPECT_EQ (raw_value ("o99999"), "99999");
  EXPECT_EQ (raw_value ("o7"), "x") << "a later option wins over a profile's";

  ASSERT_TRUE (parse ("streamprofile=fps")) << message ();
  EXPECT_EQ (raw_value ("fps"), "100000");
  EXPECT_EQ (parsed_value (context_.get (), "fps"), "GFraction:100000/1");

  EXPECT_FALSE (parse ("streamprofile=broken"));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_INVALID_OPTION, "option oops lacks ="));
  EXPECT_EQ (raw_value ("b99999"), "99999");
  EXPECT_EQ (raw_value ("z"), "(none)");
}

// A profile's pieces are not expanded again, however often a request names
// the profile and whatever the profile holds.
TEST_F (LargeInputTest, RepeatedStreamProfileTokens)
{
  set_profiles ({ { "hd", "resolution=1920x1080&fps=30" },
                  { "self", "streamprofile=self&a=1" } });

  ASSERT_TRUE (parse (repeat ("streamprofile=hd&", MANY))) << message ();
  EXPECT_EQ (raw_entries (raw ()), (Entries{ { "resolution", "1920x1080" }, { "fps", "30" } }));
  EXPECT_EQ (parsed_value (context_.get (), "fps"), "GFraction:30/1");

  ASSERT_TRUE (parse (repeat ("&streamprofile=self", MANY))) << message ();
  EXPECT_EQ (raw_value ("streamprofile"), "self");
  EXPECT_EQ (raw_value ("a"), "1");
  EXPECT_EQ (g_hash_table_size (raw ()), 4u);

  // One token with the prefix 10,000 times names no profile and is dropped.
  reset_context ();
  set_profiles ({ { "hd", "fps=30" } });
  EXPECT_FALSE (parse (repeat ("streamprofile=", 10000) + "hd"));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_NO_OPTIONS, "no options to parse"));

  // Without a profile table every such token is an ordinary option.
  reset_context ();
  ASSERT_TRUE (parse (repeat ("streamprofile=hd&", MANY) + "streamprofile=" +
                      repeat ("streamprofile=", 10000)))
      << message ();
  EXPECT_EQ (raw_entries (raw ()),
             (Entries{ { "streamprofile", repeat ("streamprofile=", 10000) } }));
}

} // namespace
