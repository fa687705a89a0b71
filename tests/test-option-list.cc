// url_option_parser_list_options(): what it lists, in which order, and
// that every listed bound, number and keyword is what the parser of the
// option really accepts.
#include "test-support.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using VariantPtr = uop::GUniquePtr<GVariant>;

std::string
string_field (GVariant *entry, const char *key)
{
  const gchar *text = nullptr;
  return g_variant_lookup (entry, key, "&s", &text) ? text : "";
}

std::vector<VariantPtr>
entries_of (UrlOptionParserContext *context)
{
  VariantPtr list (url_option_parser_list_options (context));
  EXPECT_FALSE (g_variant_is_floating (list.get ()));
  EXPECT_STREQ (g_variant_get_type_string (list.get ()), "aa{sv}");
  std::vector<VariantPtr> entries;
  for (gsize i = 0; i < g_variant_n_children (list.get ()); i++)
    entries.emplace_back (g_variant_get_child_value (list.get (), i));
  return entries;
}

const VariantPtr *
find_entry (const std::vector<VariantPtr> &entries, const char *media_type, const char *option)
{
  for (const VariantPtr &entry : entries)
    if (string_field (entry.get (), "media_type") == media_type &&
        string_field (entry.get (), "option") == option)
      return &entry;
  return nullptr;
}

const char QUALITY[] = "good";

// Ordered by media type and then option, every table of the context in
// it: the built-in ones (one of them copied by a registration), one that a
// set-supported call added, and the generic options as media type "".
TEST_F (GLibLogTest, ListsEveryTableInNameOrder)
{
  ContextPtr context = camera_context ();
  const gchar *video[] = { "mjpeg", "jpeg", "h264", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "h264", video, nullptr));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "mjpeg", "quality", store_static_string<QUALITY>));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "jpeg", "fps", store_static_string<QUALITY>));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "gain", parse_int));

  std::vector<VariantPtr> entries = entries_of (context.get ());
  std::vector<std::pair<std::string, std::string>> names;
  std::map<std::string, int> per_media_type;
  for (const VariantPtr &entry : entries) {
    names.emplace_back (string_field (entry.get (), "media_type"), string_field (entry.get (), "option"));
    per_media_type[names.back ().first]++;
  }
  EXPECT_TRUE (std::is_sorted (names.begin (), names.end ()));
  EXPECT_EQ (std::set (names.begin (), names.end ()).size (), names.size ());
  EXPECT_EQ (per_media_type, (std::map<std::string, int>{
                                 { "", 1 }, { "g711", 1 }, { "h264", 9 }, { "h265", 9 }, { "jpeg", 16 }, { "mjpeg", 1 } }));

  // Of a caller's parser nothing is known but its place; in place of a
  // built-in one, the option keeps its summary.
  EXPECT_EQ (printed (find_entry (entries, "jpeg", "fps")->get ()),
             "{'option': <'fps'>, 'media_type': <'jpeg'>, 'summary': <'Frames per second'>, "
             "'parser': <'caller'>}");
  EXPECT_EQ (printed (find_entry (entries, "mjpeg", "quality")->get ()),
             "{'option': <'quality'>, 'media_type': <'mjpeg'>, 'parser': <'caller'>}");
  // A library parser that a caller registered is listed as the library's.
  EXPECT_EQ (printed (find_entry (entries, "", "gain")->get ()),
             "{'option': <'gain'>, 'media_type': <''>, 'parser': <'parse_int'>, 'type': <'gint'>, "
             "'accepted': <'-2147483648 to 2147483647'>, 'minimum': <-2147483648>, "
             "'maximum': <2147483647>}");
  EXPECT_EQ (printed (find_entry (entries, "h265", "fps")->get ()),
             "{'option': <'fps'>, 'media_type': <'h265'>, 'summary': <'Frames per second'>, "
             "'parser': <'parse_framerate'>, "
             "'type': <'GFraction'>, 'accepted': <'a non-negative fraction (`25`, `30000/1001`), "
             "each part -2147483647 to 2147483647, denominator not 0'>, 'minimum': <-2147483647>, "
             "'maximum': <2147483647>}");
  EXPECT_EQ (printed (find_entry (entries, "jpeg", "cropsize")->get ()),
             "{'option': <'cropsize'>, 'media_type': <'jpeg'>, "
             "'summary': <'Width and height of the cropped area, in pixels'>, 'parser': <'parse_cropsize'>, "
             "'type': <'GUnsignedPair'>, 'accepted': <'`WxH`, each 0 to 4294967295'>, "
             "'minimum': <uint32 0>, 'maximum': <uint32 4294967295>, 'separator': <'x'>}");
  // The selector of a configured set lists the set's media types once each.
  EXPECT_EQ (printed (find_entry (entries, "h264", "videocodec")->get ()),
             "{'option': <'videocodec'>, 'media_type': <'h264'>, "
             "'summary': <\"Video media type: the codec of the stream's pictures\">, 'parser': <'parse_string'>, "
             "'type': <'gchararray'>, 'accepted': <'`h264`, `jpeg`, `mjpeg` (exact case; it "
             "selects the video media type)'>, 'values': <['h264', 'jpeg', 'mjpeg']>, "
             "'case_sensitive': <true>, 'selects': <'video'>}");

  VariantPtr again (url_option_parser_list_options (context.get ()));
  VariantPtr first (url_option_parser_list_options (context.get ()));
  EXPECT_TRUE (g_variant_equal (again.get (), first.get ()));
}

// A fresh context: the selectors accept any text, and nothing is generic.
TEST_F (GLibLogTest, FreshContextListsTheCatalogue)
{
  ContextPtr context = new_context ();
  std::vector<VariantPtr> entries = entries_of (context.get ());
  EXPECT_EQ (entries.size (), 35u);
  EXPECT_EQ (string_field (entries.front ().get (), "media_type"), "g711");
  EXPECT_EQ (printed (find_entry (entries, "g711", "audiocodec")->get ()),
             "{'option': <'audiocodec'>, 'media_type': <'g711'>, "
             "'summary': <\"Audio media type: the codec of the stream's sound\">, 'parser': <'parse_string'>, "
             "'type': <'gchararray'>, 'accepted': <'any text (it also selects the audio media "
             "type)'>, 'selects': <'audio'>}");

  ExpectCritical (Assertion ("url_option_parser_list_options", "context != NULL"));
  EXPECT_EQ (url_option_parser_list_options (nullptr), nullptr);
}

// Every built-in option has a summary of one line for people, as a
// property's blurb reads.
TEST_F (GLibLogTest, EveryBuiltInOptionHasASummary)
{
  ContextPtr context = new_context ();
  std::vector<VariantPtr> entries = entries_of (context.get ());
  EXPECT_EQ (entries.size (), 35u);
  for (const VariantPtr &entry : entries) {
    std::string summary = string_field (entry.get (), "summary");
    SCOPED_TRACE (string_field (entry.get (), "media_type") + " " + string_field (entry.get (), "option"));
    EXPECT_FALSE (summary.empty ());
    EXPECT_LE (g_utf8_strlen (summary.c_str (), -1), 80);
    EXPECT_NE (summary.back (), '.');
    EXPECT_EQ (summary.find ('\n'), std::string::npos);
  }
}

gboolean
add_without_summary (UrlOptionParserContext *context, const gchar *media_type, const gchar *option_name,
                     UrlOptionParserFunc func, const gchar *)
{
  return url_option_parser_add_option (context, media_type, option_name, func);
}

// A caller's options, and built-in ones that a caller registers again: a
// summary given replaces the one the option had, "" leaves it without one,
// and without a summary the option keeps its own.
TEST_F (GLibLogTest, CallerGivesItsOptionsSummaries)
{
  using AddOption = gboolean (*) (UrlOptionParserContext *, const gchar *, const gchar *,
                                  UrlOptionParserFunc, const gchar *);
  const struct {
    AddOption add;
    const char *media_type; // nullptr: the generic options
    const char *option;
    const char *summary;
    const char *listed; // nullptr: none
  } cases[] = {
    { url_option_parser_add_option_full, nullptr, "zoom", "Optical zoom, from 1 (wide) to 10 (close)",
      "Optical zoom, from 1 (wide) to 10 (close)" },
    { add_without_summary, nullptr, "gain", nullptr, nullptr },
    { url_option_parser_add_option_full, nullptr, "tilt", nullptr, nullptr },
    { url_option_parser_add_option_full, "mjpeg", "quality", "Qualit\xc3\xa9 de l'image", "Qualit\xc3\xa9 de l'image" },
    { add_without_summary, "jpeg", "fps", nullptr, "Frames per second" },
    { url_option_parser_add_option_full, "jpeg", "mirror", nullptr, "Mirror the picture, left to right" },
    { url_option_parser_add_option_full, "jpeg", "compression", "Quality, 1 (worst) to 10 (best)",
      "Quality, 1 (worst) to 10 (best)" },
    { url_option_parser_add_option_full, "h264", "fps", "", nullptr },
  };
  ContextPtr context = new_context ();
  const gchar *video[] = { "jpeg", "mjpeg", "h264", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "jpeg", video, nullptr));
  for (const auto &c : cases)
    ASSERT_TRUE (c.add (context.get (), c.media_type, c.option, parse_uint, c.summary)) << c.option;

  std::vector<VariantPtr> entries = entries_of (context.get ());
  for (const auto &c : cases) {
    const VariantPtr *entry = find_entry (entries, c.media_type ? c.media_type : "", c.option);
    ASSERT_NE (entry, nullptr) << c.option;
    const gchar *listed = nullptr;
    g_variant_lookup (entry->get (), "summary", "&s", &listed);
    EXPECT_STREQ (listed, c.listed) << c.option;
  }
  // Other media types and contexts keep the catalogue's summaries.
  EXPECT_EQ (string_field (find_entry (entries, "h265", "fps")->get (), "summary"), "Frames per second");
  ContextPtr other = new_context ();
  EXPECT_EQ (string_field (find_entry (entries_of (other.get ()), "jpeg", "compression")->get (), "summary"),
             "JPEG compression, from 0 (least) to 100 (most)");

  // Registered again without one, an option keeps the caller's summary;
  // with another, it takes that one.
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "zoom", parse_int));
  ASSERT_TRUE (url_option_parser_add_option_full (context.get (), "jpeg", "compression", parse_uint, "Quality"));
  entries = entries_of (context.get ());
  EXPECT_EQ (string_field (find_entry (entries, "", "zoom")->get (), "summary"),
             "Optical zoom, from 1 (wide) to 10 (close)");
  EXPECT_EQ (string_field (find_entry (entries, "jpeg", "compression")->get (), "summary"), "Quality");
}

// A summary must be UTF-8, as the list's GVariant strings are; a refused
// call registers nothing.
TEST_F (GLibLogTest, AddOptionFullChecksItsArguments)
{
  ContextPtr context = new_context ();
  ExpectCritical (Assertion ("url_option_parser_add_option_full",
                             "summary == NULL || g_utf8_validate (summary, -1, NULL)"));
  EXPECT_FALSE (url_option_parser_add_option_full (context.get (), nullptr, "zoom", parse_uint, "caf\xe9"));
  ExpectCritical (Assertion ("url_option_parser_add_option_full", "func != NULL"));
  EXPECT_FALSE (url_option_parser_add_option_full (context.get (), nullptr, "zoom", nullptr, "Zoom"));
  ExpectCritical ("url_option_parser_add_option_full: no option table for media type mpeg4");
  EXPECT_FALSE (url_option_parser_add_option_full (context.get (), "mpeg4", "zoom", parse_uint, "Zoom"));
  EXPECT_EQ (find_entry (entries_of (context.get ()), "", "zoom"), nullptr);
  EXPECT_EQ (find_entry (entries_of (context.get ()), "mpeg4", "zoom"), nullptr);

  // Nor is a refused call's summary kept for a later registration.
  const gchar *video[] = { "mpeg4", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "mpeg4", video, nullptr));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "zoom", parse_uint));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "mpeg4", "zoom", parse_uint));
  std::vector<VariantPtr> entries = entries_of (context.get ());
  for (const char *media_type : { "", "mpeg4" }) {
    const VariantPtr *zoom = find_entry (entries, media_type, "zoom");
    ASSERT_NE (zoom, nullptr) << media_type;
    EXPECT_FALSE (g_variant_lookup (zoom->get (), "summary", "&s", nullptr)) << media_type;
  }
}

// A GVariant holds UTF-8 only: an option or a media type whose name is of
// other bytes, which only a C caller can register, is left out, and so is
// such a media type from a selector's values, without a warning.
TEST_F (GLibLogTest, NamesThatAreNotUtf8AreLeftOut)
{
  ContextPtr context = new_context ();
  const gchar *video[] = { "h264", "mj\xffpeg", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "h264", video, nullptr));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "mj\xffpeg", "quality", parse_uint));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), "h264", "caf\xe9", parse_uint));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "caf\xe9", parse_uint));

  ContextPtr utf8_only = new_context ();
  const gchar *utf8_video[] = { "h264", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (utf8_only.get (), "h264", utf8_video, nullptr));
  // The registration copies the h264 list into a table of the context's own.
  ASSERT_TRUE (url_option_parser_add_option (utf8_only.get (), "h264", "fps", parse_framerate));

  VariantPtr listed (url_option_parser_list_options (context.get ()));
  VariantPtr expected (url_option_parser_list_options (utf8_only.get ()));
  ASSERT_NE (listed, nullptr);
  EXPECT_EQ (printed (listed.get ()), printed (expected.get ()));
}

// Every exported parser has its row: registered under an option of its
// own, it is listed under its name, never as a caller's parser.
TEST_F (GLibLogTest, EveryLibraryParserIsListedByName)
{
  static const struct {
    const char *name;
    UrlOptionParserFunc parser;
  } parsers[] = {
    { "parse_string", parse_string },
    { "parse_bool", parse_bool },
    { "parse_int", parse_int },
    { "parse_uint", parse_uint },
    { "parse_compression", parse_compression },
    { "parse_rotation", parse_rotation },
    { "parse_videozmaxgoplength", parse_videozmaxgoplength },
    { "parse_fixed_dynamic", parse_fixed_dynamic },
    { "parse_h264profile", parse_h264profile },
    { "parse_videoframeskipmode", parse_videoframeskipmode },
    { "parse_videozstrength", parse_videozstrength },
    { "parse_overlays", parse_overlays },
    { "parse_fraction", parse_fraction },
    { "parse_framerate", parse_framerate },
    { "parse_croppos", parse_croppos },
    { "parse_cropsize", parse_cropsize },
    { "parse_resolution", parse_resolution },
  };
  ContextPtr context = new_context ();
  for (const auto &p : parsers)
    ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, p.name, p.parser));
  std::vector<VariantPtr> entries = entries_of (context.get ());
  for (const auto &p : parsers) {
    const VariantPtr *entry = find_entry (entries, "", p.name);
    ASSERT_NE (entry, nullptr) << p.name;
    EXPECT_EQ (string_field (entry->get (), "parser"), p.name);
    EXPECT_NE (string_field (entry->get (), "type"), "") << p.name;
    EXPECT_NE (string_field (entry->get (), "accepted"), "") << p.name;
  }
}

// ---------------------------------------------------------------------------
// The list against the parsers: values at, inside and outside what an entry
// lists, sent in a request, are accepted or refused as the entry says.

struct Probe {
  std::string value;
  bool accepted;
};

std::optional<gint64>
number_field (GVariant *entry, const char *key)
{
  VariantPtr value (g_variant_lookup_value (entry, key, nullptr));
  if (!value)
    return std::nullopt;
  if (g_variant_is_of_type (value.get (), G_VARIANT_TYPE_UINT32))
    return g_variant_get_uint32 (value.get ());
  return g_variant_get_int32 (value.get ());
}

std::vector<std::string>
values_field (GVariant *entry)
{
  std::vector<std::string> values;
  VariantPtr listed (g_variant_lookup_value (entry, "values", G_VARIANT_TYPE_STRING_ARRAY));
  if (listed) {
    gsize n = 0;
    const gchar **strings = g_variant_get_strv (listed.get (), &n);
    values.assign (strings, strings + n);
    g_free (strings);
  }
  return values;
}

std::string
with_case (const std::string &text, bool upper)
{
  std::string converted;
  for (char c : text)
    converted += upper ? g_ascii_toupper (c) : g_ascii_tolower (c);
  return converted;
}

// The values to send for one entry, and whether the list says each is
// accepted; all of them follow from the entry's fields alone.
std::vector<Probe>
probes_for (GVariant *entry)
{
  std::vector<Probe> probes;
  std::string type = string_field (entry, "type");
  std::optional<gint64> minimum = number_field (entry, "minimum");
  std::optional<gint64> maximum = number_field (entry, "maximum");
  std::vector<std::string> values = values_field (entry);
  auto text = [] (gint64 n) { return std::to_string (n); };

  if (minimum && maximum) {
    EXPECT_LE (*minimum, *maximum);
    std::string separator = string_field (entry, "separator");
    if (!separator.empty ()) {
      for (auto [a, b] : { std::pair (*minimum, *maximum), std::pair (*maximum, *minimum),
                           std::pair ((*minimum + *maximum) / 2, *minimum) })
        probes.push_back ({ text (a) + separator + text (b), true });
      probes.push_back ({ text (*maximum + 1) + separator + text (*minimum), false });
      probes.push_back ({ text (*minimum) + separator + text (*maximum + 1), false });
      probes.push_back ({ text (*minimum - 1) + separator + text (*minimum), false });
    } else if (type == "GFraction") {
      // The bounds of each part; both parts negative is no negative fraction.
      for (const std::string &v : { text (*maximum), "1/" + text (*maximum),
                                    text (*minimum) + "/" + text (*minimum) })
        probes.push_back ({ v, true });
      for (const std::string &v : { text (*maximum + 1), "1/" + text (*maximum + 1),
                                    text (*minimum - 1) + "/1", "1/" + text (*minimum - 1) })
        probes.push_back ({ v, false });
    } else {
      for (gint64 n : { *minimum, *maximum, (*minimum + *maximum) / 2 })
        probes.push_back ({ text (n), true });
      probes.push_back ({ text (*minimum - 1), false });
      probes.push_back ({ text (*maximum + 1), false });
    }
  }

  if (!values.empty ()) {
    auto listed = [&values] (const std::string &v) {
      return std::find (values.begin (), values.end (), v) != values.end ();
    };
    gboolean case_sensitive = TRUE;
    bool has_case_rule = g_variant_lookup (entry, "case_sensitive", "b", &case_sensitive);
    for (const std::string &v : values) {
      probes.push_back ({ v, true });
      probes.push_back ({ v + "x", listed (v + "x") });
      if (type == "guint") {
        std::string next = text (g_ascii_strtoll (v.c_str (), nullptr, 10) + 1);
        probes.push_back ({ next, listed (next) });
      }
      if (has_case_rule) {
        for (const std::string &other : { with_case (v, true), with_case (v, false) })
          if (other != v)
            probes.push_back ({ other, !case_sensitive || listed (other) });
      }
    }
    // An empty number reads as 0, so only text values are refused empty.
    if (type != "guint")
      probes.push_back ({ "", listed ("") });
  }

  if (probes.empty ()) {
    // Nothing listed but the type: a value of that type that each of the
    // library's parsers of it accepts.
    EXPECT_EQ (type, "gchararray") << printed (entry);
    probes.push_back ({ "1920x1080", true });
  }
  return probes;
}

// Both sets hold the one media type, so that its table serves every
// request; the generic options gain the two parsers that no built-in
// option uses.
ContextPtr
context_for (const char *media_type)
{
  ContextPtr context = new_context ();
  const gchar *names[] = { media_type, nullptr };
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), media_type, names, nullptr));
  EXPECT_TRUE (url_option_parser_set_supported_audio_media_types (context.get (), media_type, names, nullptr));
  EXPECT_TRUE (url_option_parser_add_option (context.get (), nullptr, "gain", parse_int));
  EXPECT_TRUE (url_option_parser_add_option (context.get (), nullptr, "ratio", parse_fraction));
  return context;
}

TEST_F (GLibLogTest, ListedValuesAreWhatTheParsersAccept)
{
  int probed_entries = 0;
  for (const char *media_type : { "g711", "h264", "h265", "jpeg" }) {
    ContextPtr listed_context = context_for (media_type);
    for (const VariantPtr &entry : entries_of (listed_context.get ())) {
      std::string entry_media_type = string_field (entry.get (), "media_type");
      if (entry_media_type != media_type && !(entry_media_type.empty () && media_type == std::string ("jpeg")))
        continue;
      std::string option = string_field (entry.get (), "option");
      std::string type = string_field (entry.get (), "type");
      for (const Probe &probe : probes_for (entry.get ())) {
        ContextPtr context = context_for (media_type);
        gchar *escaped = g_uri_escape_string (probe.value.c_str (), nullptr, FALSE);
        std::string request = option + "=" + escaped;
        g_free (escaped);
        GHashTable *result = nullptr;
        ErrorHolder error;
        gboolean parsed = url_option_parser_parse (context.get (), request.c_str (), &result, error.out ());
        EXPECT_EQ (bool (parsed), probe.accepted)
            << media_type << ": " << request << ": "
            << (error.get () ? error.get ()->message : "accepted") << "\n  as listed: " << printed (entry.get ());
        if (parsed) {
          auto *value = static_cast<const GValue *> (g_hash_table_lookup (result, option.c_str ()));
          ASSERT_NE (value, nullptr) << request;
          EXPECT_EQ (G_VALUE_TYPE_NAME (value), type) << request;
          g_hash_table_unref (result);
        }
      }
      probed_entries++;
    }
  }
  EXPECT_EQ (probed_entries, 1 + 9 + 9 + 16 + 2);
}

} // namespace
