// The second stage of a parse: media type resolution and dispatch of every
// raw option to the first table that names it. Parsers are the test's own,
// registered per media type, so that each table's choice is visible.
#include "test-support.h"

#include <set>
#include <vector>

namespace {

// Each parser stores "<table>:<raw value>" so the result shows which table
// converted an option.
template <const char *TABLE>
gboolean
tagging_parser (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  auto *raw = static_cast<const gchar *> (
      g_hash_table_lookup (url_option_parser_get_raw_values (context), option_name));
  if (g_strcmp0 (raw, "bad") == 0) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                 "bad value for option %s", option_name);
    return FALSE;
  }
  GValue *value = g_new0 (GValue, 1);
  g_value_init (value, G_TYPE_STRING);
  g_value_take_string (value, g_strdup_printf ("%s:%s", TABLE, raw));
  g_hash_table_insert (url_option_parser_get_parsed_values (context), g_strdup (option_name), value);
  return TRUE;
}

constexpr char H264[] = "h264", JPEG[] = "jpeg", G711[] = "g711", GENERIC[] = "generic";


Stored
stored_strings (GHashTable *parsed)
{
  Stored stored;
  GHashTableIter iter;
  gpointer key, value;
  g_hash_table_iter_init (&iter, parsed);
  while (g_hash_table_iter_next (&iter, &key, &value))
    stored[static_cast<const char *> (key)] = g_value_get_string (static_cast<GValue *> (value));
  return stored;
}

class DispatchTest : public GLibLogTest {
protected:
  // Video set: default h264, supported jpeg and h264; audio set unconfigured.
  void SetUp () override
  {
    GLibLogTest::SetUp ();
    configure ();
  }

  void configure ()
  {
    context_ = new_context ();
    const gchar *video[] = { "jpeg", "h264", nullptr };
    ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context_.get (), "h264", video, nullptr));
    const gchar *audio[] = { "g711", nullptr };
    // Lists g711 on the audio side's behalf without configuring the audio set.
    url_option_parser_set_supported_audio_media_types (context_.get (), "none", audio, nullptr);
    for (const char *option : { "videocodec", "fps", "resolution" }) {
      ASSERT_TRUE (url_option_parser_add_option (context_.get (), "h264", option, tagging_parser<H264>));
      ASSERT_TRUE (url_option_parser_add_option (context_.get (), "jpeg", option, tagging_parser<JPEG>));
    }
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), "jpeg", "compression", tagging_parser<JPEG>));
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), "g711", "audiocodec", tagging_parser<G711>));
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), "g711", "fps", tagging_parser<G711>));
    ASSERT_TRUE (url_option_parser_add_option (context_.get (), "g711", "gain", tagging_parser<G711>));
  }

  void configure_audio ()
  {
    const gchar *audio[] = { "g711", nullptr };
    ASSERT_TRUE (url_option_parser_set_supported_audio_media_types (context_.get (), "g711", audio, nullptr));
  }

  gboolean parse (const char *options)
  {
    GHashTable *result = nullptr;
    gboolean ok = url_option_parser_parse (context_.get (), options, &result, error_.out ());
    if (ok) {
      EXPECT_EQ (result, url_option_parser_get_parsed_values (context_.get ()));
      g_hash_table_unref (result);
    } else {
      EXPECT_EQ (result, nullptr);
    }
    return ok;
  }

  Stored stored () { return stored_strings (url_option_parser_get_parsed_values (context_.get ())); }
  guint raw_count () { return g_hash_table_size (url_option_parser_get_raw_values (context_.get ())); }

  ContextPtr context_;
  ErrorHolder error_;
};

TEST_F (DispatchTest, DefaultMediaTypeServesRequestWithoutSelector)
{
  ASSERT_TRUE (parse ("fps=25"));
  EXPECT_EQ (stored (), (Stored{ { "fps", "h264:25" } }));
}

TEST_F (DispatchTest, SelectorChoosesTableAndIsStoredItself)
{
  ASSERT_TRUE (parse ("videocodec=jpeg&compression=30"));
  EXPECT_EQ (stored (), (Stored{ { "videocodec", "jpeg:jpeg" }, { "compression", "jpeg:30" } }));
}

TEST_F (DispatchTest, OptionOfAnotherMediaTypeIsIgnored)
{
  ASSERT_TRUE (parse ("videocodec=h264&compression=30"));
  EXPECT_EQ (stored (), (Stored{ { "videocodec", "h264:h264" } }));
  EXPECT_EQ (raw_count (), 2u);
}

TEST_F (DispatchTest, UnsupportedMediaTypeFailsBeforeAnyParser)
{
  for (const char *options : { "videocodec=h265&fps=25", "videocodec=JPEG&fps=25" }) {
    SCOPED_TRACE (options);
    configure ();
    EXPECT_FALSE (parse (options));
    std::string requested = strchr (options, '=') + 1;
    requested.resize (requested.find ('&'));
    EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                          "did not find media type " + requested + " in supported formats"));
    EXPECT_EQ (stored (), Stored{});
    EXPECT_EQ (raw_count (), 2u);
  }
}

TEST_F (DispatchTest, SelectorOfUnconfiguredSetIsNotLookedAt)
{
  ASSERT_TRUE (parse ("audiocodec=g711"));
  EXPECT_EQ (stored (), Stored{});
  ASSERT_TRUE (parse ("audiocodec=nosuch"));
}

TEST_F (DispatchTest, AudioSetAlone)
{
  context_ = new_context ();
  const gchar *audio[] = { "g711", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_audio_media_types (context_.get (), "g711", audio, nullptr));
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), "g711", "audiocodec", tagging_parser<G711>));
  ASSERT_TRUE (parse ("audiocodec=g711&fps=25&videocodec=mpeg4"));
  EXPECT_EQ (stored (), (Stored{ { "audiocodec", "g711:g711" } }));
}

TEST_F (DispatchTest, VideoTableThenAudioTableThenGeneric)
{
  configure_audio ();
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr, "fps", tagging_parser<GENERIC>));
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr, "gain", tagging_parser<GENERIC>));
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr, "myoption", tagging_parser<GENERIC>));
  ASSERT_TRUE (parse ("fps=25&gain=3&myoption=x&audiocodec=g711&unknown=1"));
  EXPECT_EQ (stored (), (Stored{ { "fps", "h264:25" },
                                 { "gain", "g711:3" },
                                 { "myoption", "generic:x" },
                                 { "audiocodec", "g711:g711" } }));
  ASSERT_TRUE (parse ("videocodec=jpeg&myoption=y"));
  EXPECT_EQ (stored ()["myoption"], "generic:y");
}

TEST_F (DispatchTest, BadAudioSelectorFailsToo)
{
  configure_audio ();
  EXPECT_FALSE (parse ("audiocodec=opus&fps=25"));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                        "did not find media type opus in supported formats"));
  EXPECT_EQ (stored (), Stored{});
}

TEST_F (DispatchTest, FailingParserStopsWithItsError)
{
  EXPECT_FALSE (parse ("fps=bad"));
  EXPECT_TRUE (IsError (error_.get (), URL_OPTION_PARSER_ERROR_INVALID_VALUE, "bad value for option fps"));
  EXPECT_EQ (stored (), Stored{});

  // The failure is not resolved by another table: the generic fps parser
  // would have accepted "bad".
  ASSERT_TRUE (url_option_parser_add_option (context_.get (), nullptr, "fps", parse_string));
  EXPECT_FALSE (parse (""));
}

TEST_F (DispatchTest, FailingParserLeavesEarlierValues)
{
  // Whichever order the keys come in, the values stored before the failing
  // parser stay, and the rest are not converted.
  ASSERT_TRUE (parse ("a=1&fps=25&resolution=640x480"));
  EXPECT_FALSE (parse ("fps=26&resolution=bad"));
  Stored after = stored ();
  EXPECT_EQ (after.size (), 2u);
  EXPECT_TRUE (after["fps"] == "h264:25" || after["fps"] == "h264:26");
  EXPECT_EQ (after["resolution"], "h264:640x480");
}

TEST_F (DispatchTest, LaterParsesReconvertEarlierRawValues)
{
  ASSERT_TRUE (parse ("videocodec=jpeg&fps=25"));
  ASSERT_TRUE (parse ("compression=40"));
  EXPECT_EQ (stored (), (Stored{ { "videocodec", "jpeg:jpeg" }, { "fps", "jpeg:25" }, { "compression", "jpeg:40" } }))
      << "the earlier selector still chooses jpeg";
}

// A caller's parser that removes every other raw option: those dispatched
// before it keep their values, those after it are no longer part of the
// request and are skipped. The dispatch must not read the names it freed.
gboolean
remove_other_options (UrlOptionParserContext *context, const gchar *option_name, GError **error)
{
  GHashTable *raw = url_option_parser_get_raw_values (context);
  std::vector<std::string> others;
  GHashTableIter iter;
  gpointer key;
  g_hash_table_iter_init (&iter, raw);
  while (g_hash_table_iter_next (&iter, &key, nullptr))
    if (!g_str_equal (key, option_name))
      others.push_back (static_cast<const char *> (key));
  for (const std::string &other : others)
    g_hash_table_remove (raw, other.c_str ());
  return tagging_parser<GENERIC> (context, option_name, error);
}

// The media type's options come from the built-in catalogue here, whose
// lookups the sanitizer build sees, unlike those inside GLib's tables.
TEST_F (DispatchTest, OptionsRemovedBeforeTheirTurnAreSkipped)
{
  ContextPtr context = new_context ();
  const gchar *video[] = { "h264", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "h264", video, nullptr));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "remover", remove_other_options));
  GHashTable *raw = url_option_parser_get_raw_values (context.get ());
  const std::pair<const char *, const char *> options[] = {
    { "fps", "25" }, { "resolution", "640x480" }, { "videocodec", "h264" },
    { "h264profile", "main" }, { "remover", "1" },
  };
  for (const auto &[name, value] : options)
    g_hash_table_insert (raw, g_strdup (name), g_strdup (value));
  // The dispatch visits the keys in the order that g_hash_table_get_keys() lists them.
  std::set<std::string> expected = { "remover" };
  GList *keys = g_hash_table_get_keys (raw);
  for (GList *k = keys; k && !g_str_equal (k->data, "remover"); k = k->next)
    expected.insert (static_cast<const char *> (k->data));
  g_list_free (keys);

  GHashTable *result = nullptr;
  ASSERT_TRUE (url_option_parser_parse (context.get (), "", &result, error_.out ())) << error_.get ()->message;
  std::set<std::string> parsed;
  GHashTableIter iter;
  gpointer key;
  g_hash_table_iter_init (&iter, result);
  while (g_hash_table_iter_next (&iter, &key, nullptr))
    parsed.insert (static_cast<const char *> (key));
  g_hash_table_unref (result);
  EXPECT_EQ (parsed, expected);
  EXPECT_EQ (g_hash_table_size (raw), 1u);
}

TEST_F (DispatchTest, NullErrorLocation)
{
  GHashTable *result = nullptr;
  EXPECT_FALSE (url_option_parser_parse (context_.get (), "videocodec=h265", &result, nullptr));
  EXPECT_FALSE (url_option_parser_parse (context_.get (), "fps=bad&videocodec=h264", &result, nullptr));
  EXPECT_EQ (result, nullptr);
}

} // namespace
