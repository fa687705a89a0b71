// The media types that a parse used: named by the request or defaulted,
// those of the last successful parse only, NULL for a set that is not
// configured.
#include "test-support.h"

#include <string>

namespace {

ContextPtr
configured_context (bool with_audio)
{
  ContextPtr context = new_context ();
  const gchar *video[] = { "jpeg", "h264", "h265", nullptr };
  const gchar *audio[] = { "g711", "aac", nullptr };
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "h264", video,
                                                                  nullptr));
  if (with_audio) {
    EXPECT_TRUE (url_option_parser_set_supported_audio_media_types (context.get (), "g711", audio,
                                                                    nullptr));
  }
  return context;
}

gboolean
parse_request (UrlOptionParserContext *context, const char *request)
{
  GHashTable *result = nullptr;
  gboolean parsed = url_option_parser_parse (context, request, &result, nullptr);
  if (result)
    g_hash_table_unref (result);
  return parsed;
}

std::string
shown (const gchar *media_type)
{
  return media_type ? media_type : "(null)";
}

std::string
chosen (UrlOptionParserContext *context)
{
  return shown (url_option_parser_get_chosen_video_media_type (context)) + "+" +
         shown (url_option_parser_get_chosen_audio_media_type (context));
}

struct ChosenCase {
  const char *request;
  bool with_audio;
  bool parses;
  const char *expected; // video+audio after the parse
};

// Each request is parsed in a context that a successful parse went
// through first, so that a failed parse shows that it forgets the earlier
// choice.
TEST_F (GLibLogTest, ChosenMediaTypesOfEachParse)
{
  const ChosenCase cases[] = {
    { "fps=25", true, true, "h264+g711" },
    { "videocodec=jpeg", true, true, "jpeg+g711" },
    { "audiocodec=aac&videocodec=h265&fps=5", true, true, "h265+aac" },
    { "fps=25", false, true, "h264+(null)" },
    { "audiocodec=aac", false, true, "h264+(null)" },
    { "videocodec=jpeg&audiocodec=opus", true, false, "(null)+(null)" },
    { "videocodec=h263", true, false, "(null)+(null)" },
    { "videocodec=jpeg&compression=500", true, false, "(null)+(null)" },
    { "=1", true, false, "(null)+(null)" },
  };
  for (const ChosenCase &c : cases) {
    SCOPED_TRACE (c.request);
    ContextPtr context = configured_context (c.with_audio);
    EXPECT_EQ (chosen (context.get ()), "(null)+(null)");
    ASSERT_TRUE (parse_request (context.get (), "fps=1"));
    EXPECT_EQ (chosen (context.get ()), c.with_audio ? "h264+g711" : "h264+(null)");
    EXPECT_EQ (parse_request (context.get (), c.request), c.parses);
    EXPECT_EQ (chosen (context.get ()), c.expected);
  }
}

TEST_F (GLibLogTest, ChosenMediaTypeIsTheSetsOwnCopy)
{
  ContextPtr context = configured_context (true);
  ASSERT_TRUE (parse_request (context.get (), "videocodec=jpeg"));
  const gchar *video = url_option_parser_get_chosen_video_media_type (context.get ());
  // Not the raw value: replacing that leaves the chosen name intact.
  EXPECT_NE (video, url_option_parser_get_raw_value (context.get (), "videocodec"));
  set_raw_value (context.get (), "videocodec", "h265");
  EXPECT_STREQ (url_option_parser_get_chosen_video_media_type (context.get ()), "jpeg");

  // Configuring a set again forgets its choice, and only its.
  const gchar *video_again[] = { "jpeg", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "jpeg",
                                                                  video_again, nullptr));
  EXPECT_EQ (chosen (context.get ()), "(null)+g711");

  ExpectCritical (Assertion ("url_option_parser_get_chosen_video_media_type", "context != NULL"));
  EXPECT_EQ (url_option_parser_get_chosen_video_media_type (nullptr), nullptr);
  ExpectCritical (Assertion ("url_option_parser_get_chosen_audio_media_type", "context != NULL"));
  EXPECT_EQ (url_option_parser_get_chosen_audio_media_type (nullptr), nullptr);
}

// A parser sees the media types of the parse that calls it, also one that
// configures the video set again while the parse runs.
gboolean
record_chosen (UrlOptionParserContext *context, const gchar *, gpointer user_data, GError **)
{
  *static_cast<std::string *> (user_data) += chosen (context) + ";";
  return TRUE;
}

gboolean
reconfigure_video (UrlOptionParserContext *context, const gchar *, gpointer, GError **)
{
  const gchar *video[] = { "h265", "jpeg", nullptr };
  return url_option_parser_set_supported_video_media_types (context, "jpeg", video, nullptr);
}

TEST_F (GLibLogTest, ParsersSeeTheParsesMediaTypes)
{
  std::string seen;
  ContextPtr context = configured_context (true);
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), nullptr, "look", nullptr,
                                                       record_chosen, &seen, nullptr));
  ASSERT_TRUE (parse_request (context.get (), "look=1&videocodec=h265"));
  EXPECT_EQ (seen, "h265+g711;");

  // The set configured again during the parse still holds h265: the parse
  // reports the new set's copy of it.
  context = configured_context (true);
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), nullptr, "again", nullptr,
                                                       reconfigure_video, nullptr, nullptr));
  ASSERT_TRUE (parse_request (context.get (), "videocodec=h265&again=1"));
  EXPECT_EQ (chosen (context.get ()), "h265+g711");
  // ... and a set that no longer holds the parse's media type, none.
  context = configured_context (true);
  ASSERT_TRUE (url_option_parser_add_option_with_data (context.get (), nullptr, "again", nullptr,
                                                       reconfigure_video, nullptr, nullptr));
  ASSERT_TRUE (parse_request (context.get (), "videocodec=h264&again=1"));
  EXPECT_EQ (chosen (context.get ()), "(null)+g711");
}

} // namespace
