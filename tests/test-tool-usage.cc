// url-option-parse's usage: its options and their errors, --list-options,
// --help, the man page and --version.
#include "test-tool.h"

#include <map>

namespace {

TEST (Tool, StreamProfiles)
{
  // An option written in the request beats the same option from its profile: hd supplies fps=30
  // and a resolution, the request says fps=10, so the output has 10/1 from the request and
  // 1920x1080 from the profile.
  ToolRun run = run_tool ({ "--profile", "hd=resolution=1920x1080&fps=30", "streamprofile=hd&fps=10" });
  EXPECT_EQ (run.status, 0) << run.err;
  EXPECT_NE (run.out.find ("  fps         GFraction   10/1\n"), std::string::npos) << run.out;
  EXPECT_NE (run.out.find ("  resolution  gchararray  1920x1080\n"), std::string::npos) << run.out;

  gchar *path = nullptr;
  gint fd = g_file_open_tmp ("profiles-XXXXXX.ini", &path, nullptr);
  ASSERT_GE (fd, 0);
  // Only the unique name is wanted from g_file_open_tmp; the contents are written by path below,
  // so the descriptor is closed at once rather than leaked.
  close (fd);
  // The group must be called profiles. Each key is a profile name and its value is the option
  // string, which may itself contain = because a key file splits a line at the first one.
  const char *contents = "[profiles]\nsd=resolution=640x480&videocodec=jpeg\n";
  ASSERT_TRUE (g_file_set_contents (path, contents, -1, nullptr));
  ToolRun from_file = run_tool ({ "--json", "--profiles", path, "streamprofile=sd" });
  // The tool has finished by the time run_tool returns its output, so the file can go before the
  // checks, and a failed check leaves nothing behind. The path is freed here because the next
  // g_file_open_tmp stores a new string in the same variable.
  g_unlink (path);
  g_free (path);
  EXPECT_EQ (from_file.status, 0) << from_file.err;
  EXPECT_NE (from_file.out.find ("\"videocodec\":{\"type\":\"gchararray\",\"value\":\"jpeg\"}"), std::string::npos)
      << from_file.out;

  // A file whose group holds no profile still installs a profile table, so
  // an unknown profile is dropped rather than kept as an option of its own.
  fd = g_file_open_tmp ("profiles-XXXXXX.ini", &path, nullptr);
  ASSERT_GE (fd, 0);
  close (fd);
  ASSERT_TRUE (g_file_set_contents (path, "[profiles]\n", -1, nullptr));
  // With --raw the table gains a column holding the text as the request wrote it: fps=1 is shown
  // converted as 1/1 and raw as 1. The unknown streamprofile stays in the echoed request line but
  // gets no row.
  ToolRun empty_group = run_tool ({ "--raw", "--profiles", path, "streamprofile=nosuch&fps=1" });
  g_unlink (path);
  g_free (path);
  EXPECT_EQ (empty_group.status, 0) << empty_group.err;
  EXPECT_EQ (empty_group.out,
             "streamprofile=nosuch&fps=1\n"
             "  option  type       value  raw\n"
             "  fps     GFraction  1/1    1\n");
}

TEST (Tool, MediaTypeConfiguration)
{
  // The name before the colon is the default media type and those after it are the supported ones.
  // The request has no videocodec, so compression, an option of jpeg, is accepted through the
  // default.
  ToolRun video = run_tool ({ "--video", "jpeg:jpeg,mjpeg", "compression=30" });
  EXPECT_EQ (video.status, 0) << video.err;
  EXPECT_NE (video.out.find ("compression  guint  30"), std::string::npos) << video.out;

  // The same request is run with and without an audio set. With --no-audio there is no list to
  // check aac against, so the run succeeds; with the tool's own default set, aac is refused with
  // status 1.
  ToolRun no_audio = run_tool ({ "--no-audio", "audiocodec=aac" });
  EXPECT_EQ (no_audio.status, 0) << no_audio.err;
  ToolRun audio = run_tool ({ "audiocodec=aac" });
  EXPECT_EQ (audio.status, 1);
  EXPECT_EQ (audio.err, "url-option-parse: audiocodec=aac: did not find media type aac in supported formats\n");

  // Of --audio and --no-audio the last one wins.
  ToolRun audio_again = run_tool ({ "--no-audio", "--audio", "g711", "audiocodec=aac" });
  // The audio set given here is g711 alone, like the default one, so the message must be identical
  // to that of the plain run above.
  EXPECT_EQ (audio_again.status, 1);
  EXPECT_EQ (audio_again.err, audio.err);
  ToolRun audio_dropped = run_tool ({ "--audio", "g711", "--no-audio", "audiocodec=aac" });
  EXPECT_EQ (audio_dropped.status, 0) << audio_dropped.err;
}

// The rows of a --list-options table, each split into its cells at the
// columns where the header's names start, which are two or more spaces
// apart; a line without an option continues the row above it, where its
// accepted values wrap, and its cells are joined to that row's with a space.
std::vector<std::vector<std::string>>
table_rows (const std::string &out)
{
  // The first element returned is the header itself, cut like the other rows, so callers searching
  // for an option must look by name and not by position. No output at all gives no rows.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> lines = lines_of (out);
  if (lines.empty ())
    return rows;
  // Offsets are counted in bytes, which equal screen columns only while the table is ASCII.
  std::vector<std::size_t> starts;
  // Finds each column by jumping from a name to the next gap of two spaces and then to the next
  // non-space. In a header starting "option" plus 14 spaces, the gap is found at 6 and the next
  // column starts at 20. The single space in "media types" is no gap, so that name stays one
  // column. The loop ends when no further gap exists.
  for (std::size_t at = 0; at != std::string::npos;) {
    starts.push_back (at);
    std::size_t gap = lines[0].find ("  ", at);
    at = gap == std::string::npos ? gap : lines[0].find_first_not_of (' ', gap);
  }
  for (const std::string &line : lines) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < starts.size (); i++) {
      // The last column has no successor to bound it, so its width is npos and substr takes the
      // rest of the line.
      std::size_t width = i + 1 < starts.size () ? starts[i + 1] - starts[i] : std::string::npos;
      // Lines may end before the later columns begin, as wrapped ones do. The length test matters
      // because substr throws when its start lies past the end of the string.
      std::string cell = starts[i] < line.size () ? line.substr (starts[i], width) : "";
      // For a blank cell find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole cell
      // is erased; otherwise only the trailing padding goes.
      cell.erase (cell.find_last_not_of (' ') + 1);
      cells.push_back (cell);
    }
    // An empty option cell marks a continuation. For fps, "a non-negative fraction" is joined with
    // "(25, 30000/1001), each" and the lines after it into one accepted cell. The check on rows
    // keeps back() from being called on an empty vector.
    if (cells[0].empty () && !rows.empty ()) {
      for (std::size_t i = 0; i < cells.size (); i++)
        if (!cells[i].empty ())
          rows.back ()[i] += " " + cells[i];
    } else {
      rows.push_back (cells);
    }
  }
  return rows;
}

TEST (ToolListOptions, PrintsTheOptionsOfTheConfiguredMediaTypes)
{
  // One video type and no audio keep the expected table short enough to compare whole, which pins
  // column widths, wrapping and row order at once.
  ToolRun run = run_tool ({ "--video", "h264", "--no-audio", "--list-options" });
  EXPECT_EQ (run.status, 0);
  EXPECT_EQ (run.err, "");
  // The accepted values wrap in their column; the summary stays whole.
  EXPECT_EQ (run.out,
             "option              media types  type        accepted                  summary\n"
             "fps                 h264         GFraction   a non-negative fraction   Frames per second\n"
             "                                             (25, 30000/1001), each\n"
             "                                             part -2147483647 to\n"
             "                                             2147483647, denominator\n"
             "                                             not 0\n"
             "h264profile         h264         gchararray  baseline, main, high      Encoder profile: the features a decoder needs\n"
             "                                             (any case)\n"
             "resolution          h264         gchararray  WxH (1920x1080) or a      Picture width and height, or a named format\n"
             "                                             named format (D1, 4CIF);\n"
             "                                             not a bare number\n"
             "videocodec          h264         gchararray  h264 (exact case; it      Video media type: the codec of the stream's pictures\n"
             "                                             selects the video media\n"
             "                                             type)\n"
             "videoframeskipmode  h264         gchararray  drop, empty (any case)    What replaces a frame the encoder had no time for\n"
             "videozfpsmode       h264         gchararray  fixed, dynamic (any       Fixed frame rate, or fewer frames in still scenes\n"
             "                                             case)\n"
             "videozgopmode       h264         gchararray  fixed, dynamic (any       Fixed key frame distance, or longer in still scenes\n"
             "                                             case)\n"
             "videozmaxgoplength  h264         guint       1 to 1200                 Longest distance between two key frames, in frames\n"
             "videozstrength      h264         gchararray  off, 10, 20, 25, 30, 40,  How far to lower the bit rate in still scenes\n"
             "                                             50, 60, 70, 80, 90, 100\n"
             "                                             (any case)\n");

  // Which media types each configuration lists an option for; "" for an
  // option that is not listed.
  const struct {
    std::vector<std::string> args;
    // Pairs of an option and its expected media types cell, with the types joined by a comma and a
    // space in alphabetical order.
    std::vector<std::pair<std::string, std::string>> media_types;
  } cases[] = {
    { {}, { { "audiocodec", "g711" }, { "compression", "jpeg" }, { "fps", "h264, h265, jpeg" },
            { "h264profile", "h264, h265" } } },
    { { "--video", "h264:h264,jpeg", "--no-audio" },
      { { "audiocodec", "" }, { "compression", "jpeg" }, { "fps", "h264, jpeg" }, { "h264profile", "h264" } } },
    { { "--no-audio", "--audio", "g711", "--video", "jpeg" },
      { { "audiocodec", "g711" }, { "fps", "jpeg" }, { "h264profile", "" } } },
  };
  // The configurations cover the tool's defaults, a list that leaves out h265, and --no-audio
  // overridden by a later --audio, where audiocodec must be listed again.
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back ("--list-options");
    ToolRun listed = run_tool (args);
    SCOPED_TRACE (listed.out);
    EXPECT_EQ (listed.status, 0) << listed.err;
    std::vector<std::vector<std::string>> rows = table_rows (listed.out);
    ASSERT_FALSE (rows.empty ());
    // Besides checking the headings, this shows that table_rows cut the columns correctly, which
    // the lookups by cell below depend on.
    EXPECT_EQ (rows[0], (std::vector<std::string>{ "option", "media types", "type", "accepted", "summary" }));
    // Wrapped, the built-in options fit in 131 columns.
    for (const std::string &line : lines_of (listed.out))
      EXPECT_LE (g_utf8_strlen (line.c_str (), -1), 131) << line;
    for (const auto &[option, media_types] : c.media_types) {
      // A missing option yields "" in the comparison below, so an absent row and an expected
      // absence compare equal without a separate branch.
      auto row = std::find_if (rows.begin (), rows.end (), [&] (const auto &r) { return r[0] == option; });
      EXPECT_EQ (row == rows.end () ? "" : (*row)[1], media_types) << option;
    }
  }
}

// The entries of url_option_parser_list_options() of the media types given
// and the generic options, for a context configured with them, as
// json-glib makes JSON of a GVariant; and each selector of a configured
// set (videocodec, audiocodec) once for each media type of the set, as
// the list has it in the tables of the built-in media types. In the
// list's order: by media type, then option.
std::vector<JsonNode *>
listed_entries (const char *video_default, std::vector<const char *> video, const char *audio_default,
                std::vector<const char *> audio)
{
  UrlOptionParserContext *context = url_option_parser_context_new ();
  // This copy and the sets below are made before the null terminators are appended. The strcmp in
  // the loop and the conversion to std::string further down would otherwise be handed a null
  // pointer.
  std::vector<const char *> wanted = video;
  wanted.insert (wanted.end (), audio.begin (), audio.end ());
  const std::map<std::string, std::vector<const char *>> sets = { { "video", video }, { "audio", audio } };
  // The setters receive a bare pointer with no length, so each array ends with a null.
  video.push_back (nullptr);
  audio.push_back (nullptr);
  // EXPECT is used since googletest's ASSERT macros return from the function without a value and
  // do not compile in one that returns a vector.
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context, video_default, video.data (), nullptr));
  // A null default stands for --no-audio: the audio set is left unconfigured.
  if (audio_default) {
    EXPECT_TRUE (url_option_parser_set_supported_audio_media_types (context, audio_default, audio.data (), nullptr));
  }

  std::vector<JsonNode *> entries;
  std::map<std::string, GVariant *> selectors;
  GVariant *list = url_option_parser_list_options (context);
  GVariantIter iter;
  GVariant *entry;
  g_variant_iter_init (&iter, list);
  // g_variant_iter_next_value hands over a new reference each time and null at the end, which is
  // why every pass finishes with an unref.
  while ((entry = g_variant_iter_next_value (&iter))) {
    // media_type starts as "" so that an entry without that key counts as generic. The &s format
    // lends pointers into the entry, so they are used only before its unref.
    const char *media_type = "", *selects = nullptr;
    g_variant_lookup (entry, "media_type", "&s", &media_type);
    // An entry with a selects key is a selector and is not added to the result directly. The first
    // one of each kind is kept as a template, with a reference of its own that outlives the unref
    // at the end of the pass.
    if (g_variant_lookup (entry, "selects", "&s", &selects)) {
      if (!selectors.count (selects))
        selectors[selects] = g_variant_ref (entry);
    } else if (!*media_type || std::any_of (wanted.begin (), wanted.end (),
                                            [&] (const char *name) { return strcmp (name, media_type) == 0; })) {
      // Ordinary entries pass if they are generic or belong to a wanted media type. The caller
      // owns each node pushed here and must release it.
      entries.push_back (json_gvariant_serialize (entry));
    }
    g_variant_unref (entry);
  }
  // Turns each template into one entry per configured media type. For video with jpeg and mjpeg,
  // one videocodec template becomes two entries that differ only in media_type.
  for (const auto &[kind, selector] : selectors) {
    std::vector<std::string> names;
    // Without an audio set the names stay empty, so an audio selector found in some table produces
    // no entry.
    if (kind == "video" || audio_default)
      names.assign (sets.at (kind).begin (), sets.at (kind).end ());
    // unique removes only neighbouring duplicates, so the names are sorted first. They are
    // std::string here so that text is compared and not pointers.
    std::sort (names.begin (), names.end ());
    names.erase (std::unique (names.begin (), names.end ()), names.end ());
    for (const std::string &name : names) {
      // Serialized anew for each name, because the next line changes the node and a shared one
      // would end up with the last name everywhere.
      JsonNode *copy = json_gvariant_serialize (selector);
      json_object_set_string_member (json_node_get_object (copy), "media_type", name.c_str ());
      entries.push_back (copy);
    }
    g_variant_unref (selector);
  }
  // A pair compares its first part first, giving the order by media type and then option; generic
  // entries, whose media type is "", come before the others.
  auto key = [] (JsonNode *node) {
    JsonObject *object = json_node_get_object (node);
    return std::make_pair (std::string (json_object_get_string_member (object, "media_type")),
                           std::string (json_object_get_string_member (object, "option")));
  };
  // Needed because the expanded selectors were appended after all the ordinary entries. A stable
  // sort leaves entries with equal keys in the order they were added.
  std::stable_sort (entries.begin (), entries.end (), [&] (JsonNode *a, JsonNode *b) { return key (a) < key (b); });
  g_variant_unref (list);
  g_object_unref (context);
  return entries;
}

// Each record parses and is the list's entry, in the list's order, with
// the same fields of the same JSON kinds.
TEST (ToolListOptions, JsonRecordsAreTheEntriesOfTheList)
{
  const struct {
    // The args configure the tool and the fields after them configure a library context the same
    // way; the two must be changed together. The case with no args spells out the tool's defaults.
    std::vector<std::string> args;
    const char *video_default;
    std::vector<const char *> video;
    const char *audio_default;
    std::vector<const char *> audio;
  } cases[] = {
    { {}, "h264", { "jpeg", "h264", "h265" }, "g711", { "g711" } },
    { { "--video", "jpeg:jpeg,mjpeg", "--no-audio" }, "jpeg", { "jpeg", "mjpeg" }, nullptr, {} },
    { { "--video", "h265", "--audio", "aac:aac,g711" }, "h265", { "h265" }, "aac", { "aac", "g711" } },
  };
  JsonParser *parser = json_parser_new ();
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert (args.end (), { "--json", "--list-options" });
    ToolRun run = run_tool (args);
    SCOPED_TRACE (run.out);
    EXPECT_EQ (run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of (run.out);
    std::vector<JsonNode *> entries = listed_entries (c.video_default, c.video, c.audio_default, c.audio);
    // Guards against passing on nothing, since an empty output and an empty list would agree with
    // each other.
    EXPECT_GT (entries.size (), 5u);
    EXPECT_EQ (lines.size (), entries.size ());
    // The size check above does not stop the test, so the loop runs to the shorter length and a
    // mismatch cannot index past either vector.
    for (std::size_t i = 0; i < std::min (lines.size (), entries.size ()); i++) {
      ASSERT_NE (parse_json_line (parser, lines[i]), nullptr);
      // Text for the failure message only; the comparison itself is between nodes, so member order
      // and spacing do not matter.
      gchar *expected = json_to_string (entries[i], FALSE);
      EXPECT_TRUE (json_node_equal (json_parser_get_root (parser), entries[i])) << lines[i] << "\n" << expected;
      g_free (expected);
    }
    for (JsonNode *entry : entries)
      json_node_unref (entry);
  }

  // The kinds of value a client reads, named.
  ToolRun run = run_tool ({ "--video", "jpeg", "--json", "--list-options" });
  // The checks below sit inside branches that would be skipped silently if an option vanished, so
  // these flags record that both were reached.
  bool seen_compression = false, seen_overlays = false;
  for (const std::string &line : lines_of (run.out)) {
    JsonObject *record = parse_json_line (parser, line);
    ASSERT_NE (record, nullptr);
    const std::string option = json_object_get_string_member (record, "option");
    if (option == "compression") {
      seen_compression = true;
      // The node's value type tells a JSON integer from a double or a string holding the same
      // digits.
      EXPECT_EQ (json_node_get_value_type (json_object_get_member (record, "maximum")), G_TYPE_INT64);
      EXPECT_EQ (json_object_get_int_member (record, "minimum"), 0);
      EXPECT_EQ (json_object_get_int_member (record, "maximum"), 100);
    } else if (option == "overlays") {
      seen_overlays = true;
      JsonArray *values = json_object_get_array_member (record, "values");
      ASSERT_NE (values, nullptr);
      EXPECT_EQ (json_array_get_length (values), 5u);
      EXPECT_STREQ (json_array_get_string_element (values, 1), "off");
      EXPECT_EQ (json_node_get_value_type (json_object_get_member (record, "case_sensitive")), G_TYPE_BOOLEAN);
      EXPECT_TRUE (json_object_get_boolean_member (record, "case_sensitive"));
    }
  }
  EXPECT_TRUE (seen_compression && seen_overlays) << run.out;
  g_object_unref (parser);
}

// A media type that --video adds is one that videocodec accepts; its name,
// which the command line chose, is escaped in the table and in JSON.
TEST (ToolListOptions, AddedMediaTypeIsListedEscaped)
{
  const std::string added = "mj\\x1b[2J\\u0085";
  // The same name as passed on the command line, with a real escape byte and U+0085, a control
  // character whose UTF-8 form is the two bytes c2 85.
  const std::string added_bytes = "mj\x1b[2J\xc2\x85";
  ToolRun table = run_tool ({ "--video", "jpeg:jpeg," + added_bytes, "--list-options" });
  EXPECT_EQ (table.status, 0) << table.err;
  EXPECT_EQ (raw_control (table.out), std::string::npos) << table.out;
  std::vector<std::vector<std::string>> rows = table_rows (table.out);
  auto videocodec = std::find_if (rows.begin (), rows.end (), [] (const auto &r) { return r[0] == "videocodec"; });
  ASSERT_NE (videocodec, rows.end ()) << table.out;
  EXPECT_EQ ((*videocodec)[1], "jpeg, " + added);
  // The column wraps this text, so the comparison relies on table_rows having joined the lines
  // again with single spaces.
  EXPECT_EQ ((*videocodec)[3], "jpeg, " + added + " (exact case; it selects the video media type)");

  ToolRun json = run_tool ({ "--json", "--video", "jpeg:jpeg," + added_bytes, "--list-options" });
  EXPECT_EQ (json.status, 0) << json.err;
  EXPECT_EQ (raw_control (json.out), std::string::npos) << json.out;
  JsonParser *parser = json_parser_new ();
  // There is a videocodec record for each media type of the set, and each must hold both values,
  // so the loop goes on after the first match.
  bool seen = false;
  for (const std::string &line : lines_of (json.out)) {
    JsonObject *record = parse_json_line (parser, line);
    ASSERT_NE (record, nullptr);
    if (strcmp (json_object_get_string_member (record, "option"), "videocodec") != 0)
      continue;
    seen = true;
    JsonArray *values = json_object_get_array_member (record, "values");
    ASSERT_NE (values, nullptr) << line;
    ASSERT_EQ (json_array_get_length (values), 2u) << line;
    EXPECT_STREQ (json_array_get_string_element (values, 0), "jpeg");
    // Parsing undoes the JSON escaping, so the value is compared with the original bytes and not
    // with the escaped form used for the table.
    EXPECT_EQ (json_array_get_string_element (values, 1), added_bytes);
  }
  EXPECT_TRUE (seen) << json.out;
  g_object_unref (parser);
}

// The selectors are listed whenever their set is configured, for each of
// its media types, also those without a table of their own; a selector
// whose set is not configured is not, whatever table holds it.
struct SelectorCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and consist of
  // letters, digits and underscores.
  const char *name;
  std::vector<std::string> args;
  const char *videocodec; // its media types
  const char *audiocodec; // nullptr: not listed
};

class ToolListedSelectors : public ::testing::TestWithParam<SelectorCase> {};

TEST_P (ToolListedSelectors, AreThoseOfTheConfiguredSets)
{
  const SelectorCase &c = GetParam ();
  std::vector<std::string> args = c.args;
  args.push_back ("--list-options");
  ToolRun table = run_tool (args);
  EXPECT_EQ (table.status, 0) << table.err;
  std::map<std::string, std::vector<std::string>> selectors;
  for (const std::vector<std::string> &row : table_rows (table.out))
    if (row[0] == "videocodec" || row[0] == "audiocodec")
      selectors[row[0]] = row;
  // Counted before it is indexed: operator[] would insert an empty row for a missing selector, and
  // reading its cell 1 would run past the end.
  ASSERT_EQ (selectors.count ("videocodec"), 1u) << table.out;
  EXPECT_EQ (selectors["videocodec"][1], c.videocodec);
  EXPECT_NE (selectors["videocodec"][3].find ("it selects the video media type"), std::string::npos);
  ASSERT_EQ (selectors.count ("audiocodec"), c.audiocodec ? 1u : 0u) << table.out;
  if (c.audiocodec) {
    EXPECT_EQ (selectors["audiocodec"][1], c.audiocodec);
    EXPECT_NE (selectors["audiocodec"][3].find ("it selects the audio media type"), std::string::npos);
  }

  // One record per media type, each selecting its own kind.
  args.push_back ("--json");
  ToolRun json = run_tool (args);
  EXPECT_EQ (json.status, 0) << json.err;
  std::map<std::string, std::string> media_types;
  JsonParser *parser = json_parser_new ();
  for (const std::string &line : lines_of (json.out)) {
    JsonObject *record = parse_json_line (parser, line);
    ASSERT_NE (record, nullptr);
    const std::string option = json_object_get_string_member (record, "option");
    if (option != "videocodec" && option != "audiocodec")
      continue;
    // Ties the two fields together: a record for videocodec must have selects set to "video", one
    // for audiocodec "audio".
    EXPECT_EQ (std::string (json_object_get_string_member (record, "selects")) + "codec", option) << line;
    // Joins the media types in the order of the records, for example "h264, h265, jpeg", so the
    // same expected string serves the table and JSON and also fixes the order.
    std::string &listed = media_types[option];
    listed += (listed.empty () ? "" : ", ") + std::string (json_object_get_string_member (record, "media_type"));
  }
  g_object_unref (parser);
  EXPECT_EQ (media_types["videocodec"], c.videocodec) << json.out;
  // count does not insert, so an absent audiocodec is still seen as absent.
  EXPECT_EQ (media_types.count ("audiocodec"), c.audiocodec ? 1u : 0u) << json.out;
  if (c.audiocodec) {
    EXPECT_EQ (media_types["audiocodec"], c.audiocodec) << json.out;
  }
}

const SelectorCase SELECTOR_CASES[] = {
  { "default", {}, "h264, h265, jpeg", "g711" },
  { "no_audio", { "--no-audio" }, "h264, h265, jpeg", nullptr },
  { "types_without_tables", { "--video", "mjpeg", "--audio", "aac" }, "mjpeg", "aac" },
  { "one_type_without_a_table", { "--video", "jpeg:jpeg,mjpeg", "--no-audio" }, "jpeg, mjpeg", nullptr },
  // g711's table holds audiocodec, which a request cannot use here.
  { "audio_table_as_video", { "--video", "g711:g711,h264", "--no-audio" }, "g711, h264", nullptr },
};

INSTANTIATE_TEST_SUITE_P (ListOptions, ToolListedSelectors, ::testing::ValuesIn (SELECTOR_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

struct UsageCase {
  const char *name;
  std::vector<std::string> args;
  // Searched for as a substring of the error output. Where it begins with the program name or ends
  // in a newline, it also pins that end of the message.
  const char *message;
};

class ToolUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P (ToolUsageTest, ExitsWithStatus2)
{
  ToolRun run = run_tool (GetParam ().args);
  EXPECT_EQ (run.status, 2);
  // A usage error must leave standard output empty even where the command line also holds a valid
  // request such as fps=1.
  EXPECT_EQ (run.out, "");
  EXPECT_NE (run.err.find (GetParam ().message), std::string::npos) << run.err;
  EXPECT_EQ (raw_control (run.err), std::string::npos) << run.err;
}

// The bytes \xff and \xe9 stand where UTF-8 does not allow them, and are expected back as visible
// \xff and \xe9. Entries that name a missing file stop at the path or the colon after it, leaving
// out the system's reason.
const UsageCase USAGE_CASES[] = {
  { "no_request", {}, "url-option-parse: no REQUEST or --file given" },
  { "unknown_format", { "--format", "apache", "fps=1" }, "url-option-parse: --format takes query, request or combined: apache\n" },
  { "path_in_query_format", { "--path", "/stream/*", "fps=1" },
    "url-option-parse: --path takes --format request or combined\n" },
  { "path_not_utf8", { "--format", "request", "--path", "/\xff*", "fps=1" },
    "url-option-parse: --path takes a pattern in UTF-8: /\\xff*\n" },
  { "list_options_with_request", { "--list-options", "fps=1" }, "url-option-parse: --list-options takes no REQUEST or --file\n" },
  { "list_options_with_stdin", { "-", "--list-options" }, "url-option-parse: --list-options takes no REQUEST or --file\n" },
  { "list_options_with_file", { "--list-options", "-f", "-" }, "url-option-parse: --list-options takes no REQUEST or --file\n" },
  { "list_options_of_a_refused_configuration", { "--video", "mjpeg:jpeg", "--list-options" },
    "url-option-parse: default media type mjpeg is not part of media types" },
  { "unknown_option", { "--bogus", "fps=1" }, "Unknown option --bogus" },
  { "default_not_supported", { "--video", "mjpeg:jpeg", "fps=1" },
    "url-option-parse: default media type mjpeg is not part of media types" },
  { "empty_default", { "--audio", ":g711", "fps=1" }, "--audio needs a default media type" },
  { "bad_profile", { "--profile", "nameonly", "fps=1" }, "--profile expects NAME=OPTIONS" },
  { "missing_profiles_file", { "--profiles", "/nonexistent/profiles.ini", "fps=1" }, "/nonexistent/profiles.ini" },
  { "negative_jobs", { "--jobs", "-1", "fps=1" },
    "url-option-parse: --jobs takes a number of threads from 1 to 1024, or 0 for the default\n" },
  // Beyond the bound the batch size once wrapped to 0 (16777216) or asked
  // for 100 GB (2147483647).
  { "too_many_jobs", { "--jobs", "1025", "fps=1" }, "--jobs takes a number of threads from 1 to 1024" },
  { "jobs_that_wrapped", { "--jobs", "16777216", "-" }, "--jobs takes a number of threads from 1 to 1024" },
  { "jobs_of_100_gb", { "-j", "2147483647", "-" }, "--jobs takes a number of threads from 1 to 1024" },
  { "video_not_utf8", { "--video", "\xff", "fps=1" }, "url-option-parse: --video takes media type names in UTF-8: \\xff\n" },
  { "audio_not_utf8", { "--audio", "g711:\xe9", "fps=1" }, "url-option-parse: --audio takes media type names in UTF-8: g711:\\xe9\n" },
  // Usage errors are escaped as other messages are.
  { "escaped_default", { "--video", "\x1b[2J:jpeg", "fps=1" },
    "url-option-parse: default media type \\x1b[2J is not part of media types\n" },
  { "escaped_profile", { "--profile", "\x1b[2J", "fps=1" }, "url-option-parse: --profile expects NAME=OPTIONS: \\x1b[2J\n" },
  { "escaped_profiles_path", { "--profiles", "/nonexistent/\x1b[2J\u0085.ini", "fps=1" },
    "url-option-parse: /nonexistent/\\x1b[2J\\u0085.ini: " },
};

INSTANTIATE_TEST_SUITE_P (Usage, ToolUsageTest, ::testing::ValuesIn (USAGE_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

TEST (Tool, HelpHasSummaryAndExamples)
{
  ToolRun run = run_tool ({ "--help" });
  EXPECT_EQ (run.status, 0);
  EXPECT_NE (run.out.find ("Show what media stream requests parse into."), std::string::npos);
  EXPECT_NE (run.out.find ("Examples:"), std::string::npos);
  EXPECT_NE (run.out.find ("--json"), std::string::npos);
  EXPECT_NE (run.out.find ("-j 4"), std::string::npos);
  EXPECT_NE (run.out.find ("-j4"), std::string::npos);
  // What --strict does to the exit status, in the paragraph on it.
  const std::size_t status = run.out.find ("Exit status:");
  // The substr below would throw if the heading were not found, so the test stops here.
  ASSERT_NE (status, std::string::npos);
  // The paragraph runs from its heading to the next blank line. If it is the last one, the
  // subtraction still gives a count large enough for substr to take the rest.
  EXPECT_NE (run.out.substr (status, run.out.find ("\n\n", status) - status).find ("--strict"), std::string::npos)
      << run.out;
}

// -jN is -j N, as make and xargs take it; a word that is the value of
// another option stays that option's.
TEST (Tool, JobsValueMayBeAttached)
{
  // The reference run has one request that parses and one that fails, so both output streams have
  // content for the attached forms to match.
  ToolRun separate = run_tool ({ "-j", "4", "fps=1", "fps=abc" });
  for (const std::vector<std::string> &args :
       { std::vector<std::string>{ "-j4", "fps=1", "fps=abc" }, { "fps=1", "-j4", "fps=abc" } }) {
    ToolRun attached = run_tool (args);
    EXPECT_EQ (attached.status, 1) << args[0];
    EXPECT_EQ (attached.out, separate.out) << args[0];
    EXPECT_EQ (attached.err, separate.err) << args[0];
  }
  ToolRun too_many = run_tool ({ "-j1025", "fps=1" });
  EXPECT_EQ (too_many.status, 2);
  EXPECT_NE (too_many.err.find ("--jobs takes a number of threads from 1 to 1024"), std::string::npos) << too_many.err;
  ToolRun not_a_number = run_tool ({ "-jx", "fps=1" });
  EXPECT_EQ (not_a_number.status, 2);
  EXPECT_NE (not_a_number.err.find ("Cannot parse integer value"), std::string::npos) << not_a_number.err;
  EXPECT_NE (not_a_number.err.find (" for --jobs\n"), std::string::npos) << not_a_number.err;
  // The word after -f is its value, so -j4 is opened as a file name; the message about the missing
  // file proves that it was not taken as a thread count.
  ToolRun file_value = run_tool ({ "-f", "-j4" });
  EXPECT_EQ (file_value.status, 2);
  EXPECT_EQ (file_value.err, "url-option-parse: -j4: No such file or directory\n");
  // After -- the word is a request, so it fails as one, with status 1 and not the 2 of a usage
  // error.
  ToolRun after_end = run_tool ({ "--", "-j4" });
  EXPECT_EQ (after_end.status, 1);
  EXPECT_NE (after_end.err.find ("-j4: option -j4 lacks ="), std::string::npos) << after_end.err;
}

// Short options written together are the options apart, as getopt's users
// write them: -j takes the rest of the word as its value, another option
// that takes one the next word, and an unknown letter is named alone.
TEST (Tool, ShortOptionsTogetherAreTheOptionsApart)
{
  const std::string file = temp_file ("fps=2\nfps=abc\n");
  const struct {
    // Two spellings of one command line. Values go to the letters in order: in -fj FILE 2, FILE
    // belongs to -f and 2 to -j. For an unknown letter the apart form holds only that letter, as
    // -qx must fail exactly like -x.
    std::vector<std::string> together, apart;
  } cases[] = {
    { { "-qj4", "fps=1", "fps=abc" }, { "-q", "-j", "4", "fps=1", "fps=abc" } },
    { { "-qj", "4", "fps=1", "fps=abc" }, { "-q", "-j", "4", "fps=1", "fps=abc" } },
    { { "-qj1025", "fps=1" }, { "-q", "-j", "1025", "fps=1" } },
    { { "-qf", file }, { "-q", "-f", file } },
    { { "-fq", file }, { "-q", "-f", file } },
    { { "-fj", file, "2" }, { "-f", file, "-j", "2" } },
    { { "fps=1", "-qj2", "-f", file }, { "fps=1", "-q", "-j", "2", "-f", file } },
    { { "-qj" }, { "-q", "-j" } },
    { { "-qx", "fps=1" }, { "-x", "fps=1" } },
    { { "-xq", "fps=1" }, { "-x", "fps=1" } },
    { { "-q4", "fps=1" }, { "-4", "fps=1" } },
  };
  // Comparing whole runs covers the failing spellings too, such as -qj without a value, without
  // writing out their messages here.
  for (const auto &c : cases) {
    ToolRun together = run_tool (c.together), apart = run_tool (c.apart);
    EXPECT_EQ (together.status, apart.status) << c.together[0];
    EXPECT_EQ (together.out, apart.out) << c.together[0];
    EXPECT_EQ (together.err, apart.err) << c.together[0];
  }
  // What GOption says of an unknown letter, named alone.
  EXPECT_TRUE (g_str_has_prefix (run_tool ({ "-qx", "fps=1" }).err.c_str (), "url-option-parse: Unknown option -x\n"));
  // The value of an option, and a word after "--", are not options.
  ToolRun file_value = run_tool ({ "-f", "-qj4" });
  EXPECT_EQ (file_value.err, "url-option-parse: -qj4: No such file or directory\n");
  ToolRun after_end = run_tool ({ "-q", "--", "-qj4" });
  EXPECT_NE (after_end.err.find ("-qj4: option -qj4 lacks ="), std::string::npos) << after_end.err;
  g_unlink (file.c_str ());
}

// The man page describes every option that --help lists, and the examples
// of --help.
TEST (Tool, ManPageCoversTheHelp)
{
  gchar *man = nullptr;
  // The environment variable URL_OPTION_PARSE_MAN must hold the path of the man page source.
  ASSERT_TRUE (g_file_get_contents (g_getenv ("URL_OPTION_PARSE_MAN"), &man, nullptr, nullptr));
  std::string page (man);
  g_free (man);
  // roff writes a hyphen as "\-".
  auto in_roff = [] (std::string text) {
    // For example, --json becomes \-\-json, the form in which the page has to contain it.
    std::string escaped;
    for (char c : text)
      escaped += c == '-' ? std::string ("\\-") : std::string (1, c);
    return escaped;
  };

  // An option stands in the page when a mention of it is not the start of
  // a longer name ("--profile" in "--profiles").
  auto mentions = [&page] (const std::string &roff) {
    // The character after a match decides. For \-\-profile, a following s means --profiles, and a
    // following backslash may begin a longer name such as \-\-list\-options, so both are passed
    // over and the search resumes one character on. An option mentioned only directly before
    // another roff escape therefore does not count.
    for (std::size_t at = page.find (roff); at != std::string::npos; at = page.find (roff, at + 1)) {
      // A match at the very end of the page has no next character; a newline stands in for it and
      // lets the match count.
      char next = at + roff.size () < page.size () ? page[at + roff.size ()] : '\n';
      if (!g_ascii_isalnum (next) && next != '\\')
        return true;
    }
    return false;
  };

  ToolRun help = run_tool ({ "--help" });
  int options = 0;
  for (const std::string &line : lines_of (help.out)) {
    std::size_t start = line.find ("--");
    // Keeps only lines that introduce an option: two spaces, a hyphen, and the long name by column
    // 8. In "  -j, --jobs" it starts at 6 and in "  --json" at 2; a -- further right belongs to a
    // description.
    if (line.rfind ("  -", 0) != 0 || start == std::string::npos || start > 8)
      continue;
    // The name ends at = or a space, so --name=VALUE gives --name.
    std::string option = line.substr (start, line.find_first_of ("= ", start) - start);
    EXPECT_TRUE (mentions (in_roff (option))) << option << " is not described in the man page";
    options++;
  }
  // If the layout of --help changed and the filter above matched nothing, the loop would check
  // nothing; this minimum makes that fail.
  EXPECT_GE (options, 10) << help.out;
  for (const std::string &line : lines_of (help.out)) {
    // Example command lines are indented by two spaces. The usage line has the same start but
    // contains [OPTION and is skipped.
    if (line.rfind ("  url-option-parse ", 0) == 0 && line.find ("[OPTION") == std::string::npos) {
      EXPECT_NE (page.find (in_roff (line.substr (2))), std::string::npos) << line;
    }
  }
  for (const char *status : { ".B 0\n", ".B 1\n", ".B 2\n" })
    EXPECT_NE (page.find (status), std::string::npos) << status;
}

TEST (Tool, VersionIsTheProjectVersion)
{
  ToolRun run = run_tool ({ "--version" });
  EXPECT_EQ (run.status, 0);
  // PROJECT_VERSION must be defined as a string literal, since it is joined to its neighbours at
  // compile time.
  EXPECT_EQ (run.out, "url-option-parse " PROJECT_VERSION "\n");
}

// A profiles file with a value that GLib cannot read (a bad escape) is a
// usage error that names the file, the profile and GLib's reason; nothing
// is parsed, and no GError is set twice (fatal under G_DEBUG).
TEST (ToolFaults, ProfilesFileWithABadEscape)
{
  // The file receives \x2 and \x3, which are not key file escapes. Profile ok is readable and is
  // the one requested, yet the run must fail, and the error must name x, the first bad profile.
  const std::string path = temp_file ("[profiles]\nok=fps=1\nx=videocodec=jpeg&camera=1\\x2\ny=fps=2\\x3\n");
  GKeyFile *file = g_key_file_new ();
  GError *error = nullptr;
  // Loading succeeds because GLib interprets escapes only when a value is read as a string.
  ASSERT_TRUE (g_key_file_load_from_file (file, path.c_str (), G_KEY_FILE_NONE, nullptr));
  // Reads the bad value with GLib directly to obtain its own wording, so the expected message
  // follows whichever GLib is installed. The call returns null on this error, which g_free
  // accepts.
  g_free (g_key_file_get_string (file, "profiles", "x", &error));
  ASSERT_NE (error, nullptr);
  // Copied, because g_clear_error frees the message.
  const std::string reason = error->message;
  g_clear_error (&error);
  g_key_file_free (file);

  // Goes through the shell to set G_DEBUG for this run alone. With fatal-warnings a GLib warning
  // aborts the tool, so it would not exit with the status 2 expected below.
  ToolRun run = run_shell ("G_DEBUG=fatal-warnings \"$URL_OPTION_PARSE\" --profiles '" + path + "' streamprofile=ok");
  g_unlink (path.c_str ());
  EXPECT_EQ (run.status, 2);
  EXPECT_EQ (run.out, "");
  EXPECT_EQ (run.err, "url-option-parse: " + path + ": profile x: " + reason +
                          "\nTry \"url-option-parse --help\".\n");
}

} // namespace
