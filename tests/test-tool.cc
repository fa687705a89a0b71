// url-option-parse run as a process, as people and scripts run it.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <json-glib/json-glib.h>
#include <url-option-parser.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs `argv` with `input` on standard input; output and input are bytes.
ToolRun
run_argv (const std::vector<std::string> &args, const std::string &input)
{
  std::vector<const gchar *> argv;
  for (const std::string &arg : args)
    argv.push_back (arg.c_str ());
  argv.push_back (nullptr);

  GError *error = nullptr;
  GSubprocess *process = g_subprocess_newv (
      argv.data (),
      GSubprocessFlags (G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  EXPECT_NE (process, nullptr) << (error ? error->message : "");
  if (!process) {
    g_clear_error (&error);
    return { -1, "", "" };
  }
  GBytes *in = g_bytes_new (input.data (), input.size ());
  GBytes *out = nullptr, *err = nullptr;
  EXPECT_TRUE (g_subprocess_communicate (process, in, nullptr, &out, &err, &error))
      << (error ? error->message : "");
  auto text = [] (GBytes *bytes) {
    gsize size = 0;
    const char *data = bytes ? static_cast<const char *> (g_bytes_get_data (bytes, &size)) : nullptr;
    return data ? std::string (data, size) : std::string ();
  };
  ToolRun run{ g_subprocess_get_if_exited (process) ? g_subprocess_get_exit_status (process) : -1,
               text (out), text (err) };
  for (GBytes *bytes : { in, out, err })
    if (bytes)
      g_bytes_unref (bytes);
  g_clear_error (&error);
  g_object_unref (process);
  return run;
}

ToolRun
run_tool (std::vector<std::string> args, const std::string &input = "")
{
  args.insert (args.begin (), g_getenv ("URL_OPTION_PARSE"));
  return run_argv (args, input);
}

// A shell script that runs the tool as "$URL_OPTION_PARSE", for what only
// redirections show.
ToolRun
run_shell (const std::string &script, const std::string &input = "")
{
  return run_argv ({ "/bin/sh", "-c", script }, input);
}

// Where `text` holds a control character that a terminal would act on: a
// C0 control other than LF, DEL, or a C1 control (U+0080 to U+009F, in
// UTF-8 or as a lone byte); npos when it holds none.
std::size_t
raw_control (const std::string &text)
{
  for (std::size_t i = 0; i < text.size (); i++) {
    unsigned char c = text[i], next = i + 1 < text.size () ? text[i + 1] : 0;
    bool c1 = (c == 0xc2 && next >= 0x80 && next <= 0x9f) ||
              (c >= 0x80 && c <= 0x9f && (i == 0 || (unsigned char) text[i - 1] < 0x80));
    if ((c < 0x20 && c != '\n') || c == 0x7f || c1)
      return i;
  }
  return std::string::npos;
}

TEST (Tool, PrintsSortedAlignedTable)
{
  ToolRun run = run_tool ({ "videocodec=jpeg&resolution=1920x1080&fps=30000/1001&croppos=10,20&cropsize=640x480&mirror=1" });
  EXPECT_EQ (run.status, 0);
  EXPECT_EQ (run.err, "");
  EXPECT_EQ (run.out,
             "videocodec=jpeg&resolution=1920x1080&fps=30000/1001&croppos=10,20&cropsize=640x480&mirror=1\n"
             "  option      type           value\n"
             "  croppos     GUnsignedPair  10,20\n"
             "  cropsize    GUnsignedPair  640x480\n"
             "  fps         GFraction      30000/1001\n"
             "  mirror      gboolean       true\n"
             "  resolution  gchararray     1920x1080\n"
             "  videocodec  gchararray     jpeg\n");
}

TEST (Tool, RefusedRequestNamesRequestAndMessage)
{
  ToolRun run = run_tool ({ "fps=abc" });
  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.out, "");
  EXPECT_EQ (run.err, "url-option-parse: fps=abc: non-integer value for numerator in option fps: abc\n");
}

TEST (Tool, WholeUrlTakesQueryPart)
{
  ToolRun run = run_tool ({ "--raw", "rtsp://camera.example:554/stream?videocodec=jpeg&compression=30&palette=iron%20bow#x" });
  EXPECT_EQ (run.status, 0) << run.err;
  EXPECT_EQ (run.out,
             "rtsp://camera.example:554/stream?videocodec=jpeg&compression=30&palette=iron%20bow#x\n"
             "  option       type        value     raw\n"
             "  compression  guint       30        30\n"
             "  palette      gchararray  iron bow  iron bow\n"
             "  videocodec   gchararray  jpeg      jpeg\n");

  ToolRun ignored = run_tool ({ "--raw", "/stream?compression=30&fps=5" });
  EXPECT_EQ (ignored.status, 0) << ignored.err;
  EXPECT_NE (ignored.out.find ("  compression  (ignored)         30\n"), std::string::npos) << ignored.out;

  ToolRun no_query = run_tool ({ "rtsp://camera.example/stream" });
  EXPECT_EQ (no_query.status, 1);
  EXPECT_EQ (no_query.err, "url-option-parse: rtsp://camera.example/stream: no options to parse\n");

  // Only the query is read: escapes elsewhere that are not UTF-8 (a path
  // in ISO-8859-1, a user or a fragment with a NUL byte) do not refuse it.
  for (const char *url : { "rtsp://camera.example/caf%E9?fps=30", "/caf%E9/a%00?fps=30",
                           "rtsp://us%00er@camera.example/s?fps=30", "rtsp://camera.example/s?fps=30#%FF" }) {
    ToolRun other_parts = run_tool ({ url });
    EXPECT_EQ (other_parts.status, 0) << url << ": " << other_parts.err;
    EXPECT_NE (other_parts.out.find ("  fps     GFraction  30/1\n"), std::string::npos) << other_parts.out;
  }
}

JsonObject *
parse_json_line (JsonParser *parser, const std::string &line)
{
  GError *error = nullptr;
  EXPECT_TRUE (json_parser_load_from_data (parser, line.c_str (), -1, &error))
      << line << ": " << (error ? error->message : "");
  g_clear_error (&error);
  JsonNode *root = json_parser_get_root (parser);
  EXPECT_TRUE (root && JSON_NODE_HOLDS_OBJECT (root)) << line;
  return root && JSON_NODE_HOLDS_OBJECT (root) ? json_node_get_object (root) : nullptr;
}

std::vector<std::string>
lines_of (const std::string &text)
{
  std::vector<std::string> lines;
  gchar **split = g_strsplit (text.c_str (), "\n", -1);
  for (gchar **l = split; *l; l++)
    if (**l)
      lines.push_back (*l);
  g_strfreev (split);
  return lines;
}

TEST (Tool, JsonLinesParseBack)
{
  ToolRun run = run_tool ({ "--json", "--raw", "videocodec=jpeg&fps=30000/1001&cropsize=640x480&camera=3&color=0&x=1",
                        "compression=500&videocodec=jpeg" });
  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.err, "");
  std::vector<std::string> lines = lines_of (run.out);
  ASSERT_EQ (lines.size (), 2u) << run.out;

  JsonParser *parser = json_parser_new ();
  JsonObject *good = parse_json_line (parser, lines[0]);
  ASSERT_NE (good, nullptr);
  EXPECT_STREQ (json_object_get_string_member (good, "request"),
                "videocodec=jpeg&fps=30000/1001&cropsize=640x480&camera=3&color=0&x=1");
  EXPECT_TRUE (json_object_get_boolean_member (good, "parsed"));
  EXPECT_FALSE (json_object_has_member (good, "error"));
  JsonObject *values = json_object_get_object_member (good, "values");
  ASSERT_NE (values, nullptr);
  EXPECT_EQ (json_object_get_size (values), 5u);

  JsonObject *fps = json_object_get_object_member (values, "fps");
  EXPECT_STREQ (json_object_get_string_member (fps, "type"), "GFraction");
  JsonObject *fraction = json_object_get_object_member (fps, "value");
  EXPECT_EQ (json_object_get_int_member (fraction, "numerator"), 30000);
  EXPECT_EQ (json_object_get_int_member (fraction, "denominator"), 1001);

  JsonObject *cropsize = json_object_get_object_member (values, "cropsize");
  EXPECT_STREQ (json_object_get_string_member (cropsize, "type"), "GUnsignedPair");
  JsonArray *pair = json_object_get_array_member (cropsize, "value");
  ASSERT_EQ (json_array_get_length (pair), 2u);
  EXPECT_EQ (json_array_get_int_element (pair, 0), 640);
  EXPECT_EQ (json_array_get_int_element (pair, 1), 480);

  JsonObject *camera = json_object_get_object_member (values, "camera");
  EXPECT_STREQ (json_object_get_string_member (camera, "type"), "guint");
  EXPECT_EQ (json_object_get_int_member (camera, "value"), 3);
  EXPECT_FALSE (json_object_get_boolean_member (json_object_get_object_member (values, "color"), "value"));
  EXPECT_STREQ (json_object_get_string_member (json_object_get_object_member (values, "videocodec"), "value"),
                "jpeg");
  EXPECT_STREQ (json_object_get_string_member (json_object_get_object_member (good, "raw"), "x"), "1");

  JsonObject *bad = parse_json_line (parser, lines[1]);
  ASSERT_NE (bad, nullptr);
  EXPECT_FALSE (json_object_get_boolean_member (bad, "parsed"));
  EXPECT_FALSE (json_object_has_member (bad, "values"));
  JsonObject *error = json_object_get_object_member (bad, "error");
  ASSERT_NE (error, nullptr);
  EXPECT_EQ (json_object_get_int_member (error, "code"), 2);
  EXPECT_STREQ (json_object_get_string_member (error, "code_name"), "URL_OPTION_PARSER_ERROR_INVALID_VALUE");
  EXPECT_STREQ (json_object_get_string_member (error, "message"), "value out of range for option compression: 500");
  g_object_unref (parser);
}

TEST (Tool, JsonStaysValidForNonUtf8Names)
{
  ToolRun run = run_tool ({ "--json", "--raw", "caf\xe9=1" });
  EXPECT_EQ (run.status, 0);
  JsonParser *parser = json_parser_new ();
  JsonObject *object = parse_json_line (parser, run.out);
  ASSERT_NE (object, nullptr);
  EXPECT_EQ (json_object_get_size (json_object_get_object_member (object, "raw")), 1u);
  g_object_unref (parser);
}

// Option names are taken as written, so --raw can list names that are not
// UTF-8 (here from a profile, so that the request line itself is UTF-8).
// The table shows each byte that is not part of a UTF-8 character as \xNN
// and counts the width of what it shows: a lead byte that promises more
// bytes than the name holds must neither shorten the column nor read past
// the name.
TEST (Tool, TableShowsNamesThatAreNotUtf8)
{
  ToolRun run = run_tool ({ "--raw", "--profile", "p=\xfcxxxxxxx=1&\xfc=2&\xe9t\xc3\xa9=3", "streamprofile=p" });
  EXPECT_EQ (run.status, 0) << run.err;
  EXPECT_EQ (run.out,
             "streamprofile=p\n"
             "  option       type       value  raw\n"
             "  \\xe9t\xc3\xa9       (ignored)         3\n"
             "  \\xfc         (ignored)         2\n"
             "  \\xfcxxxxxxx  (ignored)         1\n");
}

TEST (Tool, StandardInputOneRequestALine)
{
  ToolRun run = run_tool ({ "--json", "-" },
                      "fps=25\n\n# a comment\nvideocodec=mjpeg\r\n   \nvideocodec=h265&videozstrength=OFF\n");
  EXPECT_EQ (run.status, 1);
  std::vector<std::string> lines = lines_of (run.out);
  ASSERT_EQ (lines.size (), 3u) << run.out;
  JsonParser *parser = json_parser_new ();
  const char *requests[] = { "fps=25", "videocodec=mjpeg", "videocodec=h265&videozstrength=OFF" };
  const bool parsed[] = { true, false, true };
  for (int i = 0; i < 3; i++) {
    JsonObject *object = parse_json_line (parser, lines[i]);
    ASSERT_NE (object, nullptr);
    EXPECT_STREQ (json_object_get_string_member (object, "request"), requests[i]);
    EXPECT_EQ (json_object_get_boolean_member (object, "parsed"), parsed[i]);
  }
  g_object_unref (parser);

  ToolRun all_good = run_tool ({ "fps=1", "-" }, "fps=2\n");
  EXPECT_EQ (all_good.status, 0);
  EXPECT_EQ (lines_of (all_good.out).size (), 6u) << all_good.out;
}

TEST (Tool, StreamProfiles)
{
  ToolRun run = run_tool ({ "--profile", "hd=resolution=1920x1080&fps=30", "streamprofile=hd&fps=10" });
  EXPECT_EQ (run.status, 0) << run.err;
  EXPECT_NE (run.out.find ("  fps         GFraction   10/1\n"), std::string::npos) << run.out;
  EXPECT_NE (run.out.find ("  resolution  gchararray  1920x1080\n"), std::string::npos) << run.out;

  gchar *path = nullptr;
  gint fd = g_file_open_tmp ("profiles-XXXXXX.ini", &path, nullptr);
  ASSERT_GE (fd, 0);
  close (fd);
  const char *contents = "[profiles]\nsd=resolution=640x480&videocodec=jpeg\n";
  ASSERT_TRUE (g_file_set_contents (path, contents, -1, nullptr));
  ToolRun from_file = run_tool ({ "--json", "--profiles", path, "streamprofile=sd" });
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
  ToolRun video = run_tool ({ "--video", "jpeg:jpeg,mjpeg", "compression=30" });
  EXPECT_EQ (video.status, 0) << video.err;
  EXPECT_NE (video.out.find ("compression  guint  30"), std::string::npos) << video.out;

  ToolRun no_audio = run_tool ({ "--no-audio", "audiocodec=aac" });
  EXPECT_EQ (no_audio.status, 0) << no_audio.err;
  ToolRun audio = run_tool ({ "audiocodec=aac" });
  EXPECT_EQ (audio.status, 1);
  EXPECT_EQ (audio.err, "url-option-parse: audiocodec=aac: did not find media type aac in supported formats\n");

  // Of --audio and --no-audio the last one wins.
  ToolRun audio_again = run_tool ({ "--no-audio", "--audio", "g711", "audiocodec=aac" });
  EXPECT_EQ (audio_again.status, 1);
  EXPECT_EQ (audio_again.err, audio.err);
  ToolRun audio_dropped = run_tool ({ "--audio", "g711", "--no-audio", "audiocodec=aac" });
  EXPECT_EQ (audio_dropped.status, 0) << audio_dropped.err;
}

// The rows of a --list-options table, each split into its cells: cells
// are two or more spaces apart and hold no two spaces in a row.
std::vector<std::vector<std::string>>
table_rows (const std::string &out)
{
  std::vector<std::vector<std::string>> rows;
  for (const std::string &line : lines_of (out)) {
    std::vector<std::string> cells;
    for (std::size_t at = 0; at < line.size ();) {
      std::size_t end = line.find ("  ", at);
      cells.push_back (line.substr (at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? line.size () : line.find_first_not_of (' ', end);
    }
    rows.push_back (cells);
  }
  return rows;
}

TEST (ToolListOptions, PrintsTheOptionsOfTheConfiguredMediaTypes)
{
  ToolRun run = run_tool ({ "--video", "h264", "--no-audio", "--list-options" });
  EXPECT_EQ (run.status, 0);
  EXPECT_EQ (run.err, "");
  EXPECT_EQ (run.out,
             "option              media types  type        accepted\n"
             "fps                 h264         GFraction   a non-negative fraction (25, 30000/1001), each part "
             "-2147483647 to 2147483647, denominator not 0\n"
             "h264profile         h264         gchararray  baseline, main, high (any case)\n"
             "resolution          h264         gchararray  WxH (1920x1080) or a named format (D1, 4CIF); "
             "not a bare number\n"
             "videocodec          h264         gchararray  h264 (exact case; it selects the video media type)\n"
             "videoframeskipmode  h264         gchararray  drop, empty (any case)\n"
             "videozfpsmode       h264         gchararray  fixed, dynamic (any case)\n"
             "videozgopmode       h264         gchararray  fixed, dynamic (any case)\n"
             "videozmaxgoplength  h264         guint       1 to 1200\n"
             "videozstrength      h264         gchararray  off, 10, 20, 25, 30, 40, 50, 60, 70, "
             "80, 90, 100 (any case)\n");

  // Which media types each configuration lists an option for; "" for an
  // option that is not listed.
  const struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> media_types;
  } cases[] = {
    { {}, { { "audiocodec", "g711" }, { "compression", "jpeg" }, { "fps", "h264, h265, jpeg" },
            { "h264profile", "h264, h265" } } },
    { { "--video", "h264:h264,jpeg", "--no-audio" },
      { { "audiocodec", "" }, { "compression", "jpeg" }, { "fps", "h264, jpeg" }, { "h264profile", "h264" } } },
    { { "--no-audio", "--audio", "g711", "--video", "jpeg" },
      { { "audiocodec", "g711" }, { "fps", "jpeg" }, { "h264profile", "" } } },
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back ("--list-options");
    ToolRun listed = run_tool (args);
    SCOPED_TRACE (listed.out);
    EXPECT_EQ (listed.status, 0) << listed.err;
    std::vector<std::vector<std::string>> rows = table_rows (listed.out);
    ASSERT_FALSE (rows.empty ());
    EXPECT_EQ (rows[0], (std::vector<std::string>{ "option", "media types", "type", "accepted" }));
    for (const auto &[option, media_types] : c.media_types) {
      auto row = std::find_if (rows.begin (), rows.end (), [&] (const auto &r) { return r[0] == option; });
      EXPECT_EQ (row == rows.end () ? "" : (*row)[1], media_types) << option;
    }
  }
}

// The entries of url_option_parser_list_options() of the media types given
// and the generic options, for a context configured with them, as
// json-glib makes JSON of a GVariant.
std::vector<JsonNode *>
listed_entries (const char *video_default, std::vector<const char *> video, const char *audio_default,
                std::vector<const char *> audio)
{
  UrlOptionParserContext *context = url_option_parser_context_new ();
  std::vector<const char *> wanted = video;
  wanted.insert (wanted.end (), audio.begin (), audio.end ());
  video.push_back (nullptr);
  audio.push_back (nullptr);
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context, video_default, video.data (), nullptr));
  if (audio_default) {
    EXPECT_TRUE (url_option_parser_set_supported_audio_media_types (context, audio_default, audio.data (), nullptr));
  }

  std::vector<JsonNode *> entries;
  GVariant *list = url_option_parser_list_options (context);
  GVariantIter iter;
  GVariant *entry;
  g_variant_iter_init (&iter, list);
  while ((entry = g_variant_iter_next_value (&iter))) {
    const char *media_type = "";
    g_variant_lookup (entry, "media_type", "&s", &media_type);
    if (!*media_type || std::any_of (wanted.begin (), wanted.end (),
                                     [&] (const char *name) { return strcmp (name, media_type) == 0; }))
      entries.push_back (json_gvariant_serialize (entry));
    g_variant_unref (entry);
  }
  g_variant_unref (list);
  g_object_unref (context);
  return entries;
}

// Each record parses and is the list's entry, in the list's order, with
// the same fields of the same JSON kinds.
TEST (ToolListOptions, JsonRecordsAreTheEntriesOfTheList)
{
  const struct {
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
    EXPECT_GT (entries.size (), 5u);
    EXPECT_EQ (lines.size (), entries.size ());
    for (std::size_t i = 0; i < std::min (lines.size (), entries.size ()); i++) {
      ASSERT_NE (parse_json_line (parser, lines[i]), nullptr);
      EXPECT_TRUE (json_node_equal (json_parser_get_root (parser), entries[i])) << lines[i];
    }
    for (JsonNode *entry : entries)
      json_node_unref (entry);
  }

  // The kinds of value a client reads, named.
  ToolRun run = run_tool ({ "--video", "jpeg", "--json", "--list-options" });
  bool seen_compression = false, seen_overlays = false;
  for (const std::string &line : lines_of (run.out)) {
    JsonObject *record = parse_json_line (parser, line);
    ASSERT_NE (record, nullptr);
    const std::string option = json_object_get_string_member (record, "option");
    if (option == "compression") {
      seen_compression = true;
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
  const std::string added_bytes = "mj\x1b[2J\xc2\x85";
  ToolRun table = run_tool ({ "--video", "jpeg:jpeg," + added_bytes, "--list-options" });
  EXPECT_EQ (table.status, 0) << table.err;
  EXPECT_EQ (raw_control (table.out), std::string::npos) << table.out;
  std::vector<std::vector<std::string>> rows = table_rows (table.out);
  auto videocodec = std::find_if (rows.begin (), rows.end (), [] (const auto &r) { return r[0] == "videocodec"; });
  ASSERT_NE (videocodec, rows.end ()) << table.out;
  EXPECT_EQ ((*videocodec)[1], "jpeg");
  EXPECT_EQ ((*videocodec)[3], "jpeg, " + added + " (exact case; it selects the video media type)");

  ToolRun json = run_tool ({ "--json", "--video", "jpeg:jpeg," + added_bytes, "--list-options" });
  EXPECT_EQ (json.status, 0) << json.err;
  EXPECT_EQ (raw_control (json.out), std::string::npos) << json.out;
  JsonParser *parser = json_parser_new ();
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
    EXPECT_EQ (json_array_get_string_element (values, 1), added_bytes);
  }
  EXPECT_TRUE (seen) << json.out;
  g_object_unref (parser);
}

struct UsageCase {
  const char *name;
  std::vector<std::string> args;
  const char *message;
};

class ToolUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P (ToolUsageTest, ExitsWithStatus2)
{
  ToolRun run = run_tool (GetParam ().args);
  EXPECT_EQ (run.status, 2);
  EXPECT_EQ (run.out, "");
  EXPECT_NE (run.err.find (GetParam ().message), std::string::npos) << run.err;
  EXPECT_EQ (raw_control (run.err), std::string::npos) << run.err;
}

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
  // GOption takes a short option's value only as the next word.
  EXPECT_NE (run.out.find ("-j 4"), std::string::npos);
}

// Output that cannot be written ends the run with one message and status
// 2: a full disk, a closed standard output, a reader that went away while
// SIGPIPE is ignored.
TEST (ToolFaults, WriteErrorsExitWithStatus2)
{
  const struct {
    const char *name;
    const char *script;
    const char *message;
  } cases[] = {
    { "full disk", "\"$URL_OPTION_PARSE\" fps=25 > /dev/full", "url-option-parse: write error: No space left on device\n" },
    { "closed", "\"$URL_OPTION_PARSE\" fps=25 >&-", "url-option-parse: write error: Bad file descriptor\n" },
    { "json to full disk", "\"$URL_OPTION_PARSE\" --json fps=25 > /dev/full",
      "url-option-parse: write error: No space left on device\n" },
    { "options to full disk", "\"$URL_OPTION_PARSE\" --list-options > /dev/full",
      "url-option-parse: write error: No space left on device\n" },
  };
  for (const auto &c : cases) {
    ToolRun run = run_shell (c.script);
    EXPECT_EQ (run.status, 2) << c.name;
    EXPECT_EQ (run.err, c.message) << c.name;
  }

  // More output than a pipe holds, to a reader that leaves after a byte.
  std::string log;
  for (int i = 0; i < 5000; i++)
    log += "fps=25\n";
  ToolRun pipe = run_shell ("trap '' PIPE; { \"$URL_OPTION_PARSE\" -; echo \"status $?\" >&2; } | head -c 1 > /dev/null", log);
  EXPECT_EQ (pipe.err, "url-option-parse: write error: Broken pipe\nstatus 2\n");
}

// Standard input that is closed or cannot be read: one line, status 2.
TEST (ToolFaults, UnreadableStandardInputExitsWithStatus2)
{
  gchar *dir = g_dir_make_tmp ("url-option-parse-XXXXXX", nullptr);
  ASSERT_NE (dir, nullptr);
  std::string file = std::string (dir) + "/input";
  const struct {
    std::string script;
    const char *message;
  } cases[] = {
    { "\"$URL_OPTION_PARSE\" - <&-", "url-option-parse: standard input: Bad file descriptor\n" },
    { "\"$URL_OPTION_PARSE\" - 0> '" + file + "'", "url-option-parse: standard input: Bad file descriptor\n" },
    { "\"$URL_OPTION_PARSE\" - < '" + std::string (dir) + "'", "url-option-parse: standard input: Is a directory\n" },
    { "\"$URL_OPTION_PARSE\" fps=25 - <&-", "url-option-parse: standard input: Bad file descriptor\n" },
  };
  for (const auto &c : cases) {
    ToolRun run = run_shell (c.script);
    EXPECT_EQ (run.status, 2) << c.script;
    EXPECT_EQ (run.err, c.message) << c.script;
  }
  g_remove (file.c_str ());
  g_rmdir (dir);
  g_free (dir);
}

// Decoded values, names and requests may hold control bytes; the table and
// the messages show them escaped, so that one request gives one message
// line, or one row per value.
TEST (ToolFaults, ControlBytesCannotForgeOutput)
{
  ToolRun message = run_tool ({ "fps=abc%0Aurl-option-parse: forged" });
  EXPECT_EQ (message.status, 1);
  EXPECT_EQ (message.err, "url-option-parse: fps=abc%0Aurl-option-parse: forged: non-integer value for "
                          "numerator in option fps: abc\\nurl-option-parse: forged\n");

  ToolRun colour = run_tool ({ "fps=%1B%5B31m" });
  EXPECT_EQ (colour.err, "url-option-parse: fps=%1B%5B31m: non-integer value for numerator in option fps: \\x1b[31m\n");

  ToolRun row = run_tool ({ "videocodec=jpeg&palette=x%0A  fps         GFraction   9999/1" });
  EXPECT_EQ (row.status, 0) << row.err;
  EXPECT_EQ (row.out,
             "videocodec=jpeg&palette=x%0A  fps         GFraction   9999/1\n"
             "  option      type        value\n"
             "  palette     gchararray  x\\n  fps         GFraction   9999/1\n"
             "  videocodec  gchararray  jpeg\n");

  // Raw bytes in the request itself, and a backslash that stays readable.
  ToolRun raw = run_tool ({ "--raw", "a\tb\x7f=1&c=%5C" });
  EXPECT_EQ (raw.out,
             "a\\tb\\x7f=1&c=%5C\n"
             "  option    type       value  raw\n"
             "  a\\tb\\x7f  (ignored)         1\n"
             "  c         (ignored)         \\\\\n");
}

// Every control character in a request, a name and a value comes out
// escaped as RFC 8259 asks: no byte below 0x20 in a record, and the text
// parses back unchanged.
TEST (ToolFaults, JsonEscapesEveryControlCharacter)
{
  std::vector<std::string> args = { "--json", "--raw" };
  for (int c = 1; c < 0x20; c++) {
    char hex[4];
    g_snprintf (hex, sizeof hex, "%02X", c);
    args.push_back (std::string ("n") + char (c) + "=v%" + hex);
  }
  ToolRun run = run_tool (args);
  std::vector<std::string> lines = lines_of (run.out);
  ASSERT_EQ (lines.size (), 31u) << run.out;
  JsonParser *parser = json_parser_new ();
  for (int c = 1; c < 0x20; c++) {
    const std::string &line = lines[c - 1];
    SCOPED_TRACE ("character " + std::to_string (c));
    for (unsigned char byte : line)
      EXPECT_GE (byte, 0x20) << line;
    JsonObject *object = parse_json_line (parser, line);
    ASSERT_NE (object, nullptr);
    const std::string name = std::string ("n") + char (c);
    EXPECT_EQ (json_object_get_string_member (object, "request"), args[c + 1]);
    JsonObject *raw = json_object_get_object_member (object, "raw");
    ASSERT_TRUE (raw && json_object_has_member (raw, name.c_str ())) << line;
    EXPECT_EQ (json_object_get_string_member (raw, name.c_str ()), std::string ("v") + char (c));
  }
  g_object_unref (parser);
}

// A log line ends at LF alone; a CR right before it is dropped, and the rest
// is the request as written. A line with a NUL byte is refused, as one
// request. Messages and records name the line.
TEST (ToolFaults, StandardInputLinesAsALogHasThem)
{
  static const char LOG[] = "fps=25\r\n"
                            "palette=a \n"
                            "fps=1\rfps=2\n"
                            "fps=3\0&fps=4\n"
                            "\n"
                            "fps=x";
  const std::string log (LOG, sizeof LOG - 1);
  ToolRun json = run_tool ({ "--json", "--raw", "-" }, log);
  EXPECT_EQ (json.status, 1);
  std::vector<std::string> lines = lines_of (json.out);
  ASSERT_EQ (lines.size (), 5u) << json.out;
  JsonParser *parser = json_parser_new ();
  const struct {
    const char *request;
    int line;
    bool parsed;
  } expected[] = {
    { "fps=25", 1, true },
    { "palette=a ", 2, true },
    { "fps=1\rfps=2", 3, false },
    { "fps=3\xef\xbf\xbd&fps=4", 4, false },
    { "fps=x", 6, false },
  };
  for (int i = 0; i < 5; i++) {
    JsonObject *object = parse_json_line (parser, lines[i]);
    ASSERT_NE (object, nullptr);
    EXPECT_STREQ (json_object_get_string_member (object, "request"), expected[i].request);
    EXPECT_EQ (json_object_get_int_member (object, "line"), expected[i].line);
    EXPECT_EQ (json_object_get_boolean_member (object, "parsed"), expected[i].parsed) << lines[i];
  }
  JsonObject *spaced = json_object_get_object_member (parse_json_line (parser, lines[1]), "raw");
  EXPECT_STREQ (json_object_get_string_member (spaced, "palette"), "a ");
  g_object_unref (parser);

  ToolRun table = run_tool ({ "-" }, log);
  EXPECT_EQ (table.status, 1);
  EXPECT_EQ (table.err,
             "url-option-parse: -:3: fps=1\\rfps=2: non-integer value for numerator in option fps: 1\\rfps=2\n"
             "url-option-parse: -:4: fps=3\\x00&fps=4: request contains a NUL byte\n"
             "url-option-parse: -:6: fps=x: non-integer value for numerator in option fps: x\n");
}

TEST (Tool, QuietPrintsOnlyRefusals)
{
  ToolRun clean = run_tool ({ "--quiet", "-" }, "fps=25\nvideocodec=jpeg\n");
  EXPECT_EQ (clean.status, 0);
  EXPECT_EQ (clean.out, "");
  EXPECT_EQ (clean.err, "");

  ToolRun mixed = run_tool ({ "-q", "--json", "-" }, "fps=25\nfps=abc\n");
  EXPECT_EQ (mixed.status, 1);
  std::vector<std::string> lines = lines_of (mixed.out);
  ASSERT_EQ (lines.size (), 1u) << mixed.out;
  EXPECT_NE (lines[0].find ("\"line\":2,\"parsed\":false"), std::string::npos) << lines[0];
}

// The man page describes every option that --help lists, and the examples
// of --help.
TEST (Tool, ManPageCoversTheHelp)
{
  gchar *man = nullptr;
  ASSERT_TRUE (g_file_get_contents (g_getenv ("URL_OPTION_PARSE_MAN"), &man, nullptr, nullptr));
  std::string page (man);
  g_free (man);
  // roff writes a hyphen as "\-".
  auto in_roff = [] (std::string text) {
    std::string escaped;
    for (char c : text)
      escaped += c == '-' ? std::string ("\\-") : std::string (1, c);
    return escaped;
  };

  // An option stands in the page when a mention of it is not the start of
  // a longer name ("--profile" in "--profiles").
  auto mentions = [&page] (const std::string &roff) {
    for (std::size_t at = page.find (roff); at != std::string::npos; at = page.find (roff, at + 1)) {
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
    if (line.rfind ("  -", 0) != 0 || start == std::string::npos || start > 8)
      continue;
    std::string option = line.substr (start, line.find_first_of ("= ", start) - start);
    EXPECT_TRUE (mentions (in_roff (option))) << option << " is not described in the man page";
    options++;
  }
  EXPECT_GE (options, 10) << help.out;
  for (const std::string &line : lines_of (help.out)) {
    if (line.rfind ("  url-option-parse ", 0) == 0 && line.find ("[OPTION") == std::string::npos) {
      EXPECT_NE (page.find (in_roff (line.substr (2))), std::string::npos) << line;
    }
  }
  for (const char *status : { ".B 0\n", ".B 1\n", ".B 2\n" })
    EXPECT_NE (page.find (status), std::string::npos) << status;
}

// Several threads print exactly what one prints, in the order of the log,
// over more lines than one batch holds.
TEST (Tool, JobsPrintTheSameBytesAsOneThread)
{
  const char *lines[] = {
    "videocodec=h264&resolution=1280x720&fps=25",
    "videocodec=jpeg&resolution=800x600&compression=50&rotation=180&overlays=text",
    "fps=abc",
    "",
    "# a comment",
    "videocodec=mjpeg",
    "videocodec=jpeg&palette=x%0Ay&cropsize=640x480",
    "compression=500&videocodec=jpeg",
  };
  std::string log;
  for (int i = 0; i < 3000; i++)
    log += std::string (lines[i % G_N_ELEMENTS (lines)]) + (i % 7 ? "" : "&n" + std::to_string (i) + "=1") + "\n";
  for (const char *format : { "--json", "--raw" }) {
    SCOPED_TRACE (format);
    ToolRun one = run_tool ({ format, "--jobs", "1", "-" }, log);
    ToolRun four = run_tool ({ format, "--jobs", "4", "-" }, log);
    EXPECT_EQ (one.status, 1);
    EXPECT_EQ (four.status, one.status);
    EXPECT_GT (one.out.size (), 100000u);
    EXPECT_TRUE (four.out == one.out) << "standard output differs";
    EXPECT_TRUE (four.err == one.err) << "standard error differs";
  }
}

TEST (Tool, VersionIsTheProjectVersion)
{
  ToolRun run = run_tool ({ "--version" });
  EXPECT_EQ (run.status, 0);
  EXPECT_EQ (run.out, "url-option-parse " PROJECT_VERSION "\n");
}

// Writes `contents` to a new temporary file; its path, which the caller
// removes.
std::string
temp_file (const std::string &contents)
{
  gchar *path = nullptr;
  gint fd = g_file_open_tmp ("url-option-parse-XXXXXX", &path, nullptr);
  EXPECT_GE (fd, 0);
  if (fd >= 0)
    close (fd);
  EXPECT_TRUE (g_file_set_contents (path, contents.data (), (gssize) contents.size (), nullptr));
  std::string result (path);
  g_free (path);
  return result;
}

// The number of threads of a running process, from /proc.
int
thread_count (const char *pid)
{
  gchar *status = nullptr;
  std::string path = std::string ("/proc/") + pid + "/status";
  if (!g_file_get_contents (path.c_str (), &status, nullptr, nullptr))
    return -1;
  const char *line = strstr (status, "\nThreads:");
  int threads = line ? atoi (line + 9) : -1;
  g_free (status);
  return threads;
}

// Reads from `stream` until `text` holds `lines` lines.
void
read_lines (GInputStream *stream, std::string &text, int lines)
{
  char buffer[4096];
  while (std::count (text.begin (), text.end (), '\n') < lines) {
    gssize got = g_input_stream_read (stream, buffer, sizeof buffer, nullptr, nullptr);
    ASSERT_GT (got, 0) << text;
    text.append (buffer, (std::size_t) got);
  }
}

// A thread starts only when a batch has a request for it: one request at a
// time is parsed on the main thread, two on two threads, whatever --jobs
// says.
TEST (ToolFaults, ThreadsStartOnlyForWork)
{
  GError *error = nullptr;
  GSubprocess *process = g_subprocess_new (
      GSubprocessFlags (G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &error,
      g_getenv ("URL_OPTION_PARSE"), "--jobs", "8", "-", nullptr);
  ASSERT_NE (process, nullptr) << error->message;
  GOutputStream *in = g_subprocess_get_stdin_pipe (process);
  GInputStream *out = g_subprocess_get_stdout_pipe (process);
  std::string text;

  ASSERT_TRUE (g_output_stream_write_all (in, "fps=1\n", 6, nullptr, nullptr, nullptr));
  read_lines (out, text, 3);
  EXPECT_EQ (thread_count (g_subprocess_get_identifier (process)), 1);

  ASSERT_TRUE (g_output_stream_write_all (in, "fps=2\nfps=3\n", 12, nullptr, nullptr, nullptr));
  read_lines (out, text, 9);
  int threads = thread_count (g_subprocess_get_identifier (process));
  EXPECT_GE (threads, 1);
  EXPECT_LE (threads, 3);

  g_output_stream_close (in, nullptr, nullptr);
  ASSERT_TRUE (g_subprocess_wait (process, nullptr, nullptr));
  EXPECT_EQ (g_subprocess_get_exit_status (process), 0);
  EXPECT_NE (text.find ("  fps     GFraction  3/1\n"), std::string::npos) << text;
  g_object_unref (process);
}

// A profiles file with a value that GLib cannot read (a bad escape) is a
// usage error that names the file, the profile and GLib's reason; nothing
// is parsed, and no GError is set twice (fatal under G_DEBUG).
TEST (ToolFaults, ProfilesFileWithABadEscape)
{
  const std::string path = temp_file ("[profiles]\nok=fps=1\nx=videocodec=jpeg&camera=1\\x2\ny=fps=2\\x3\n");
  GKeyFile *file = g_key_file_new ();
  GError *error = nullptr;
  ASSERT_TRUE (g_key_file_load_from_file (file, path.c_str (), G_KEY_FILE_NONE, nullptr));
  g_free (g_key_file_get_string (file, "profiles", "x", &error));
  ASSERT_NE (error, nullptr);
  const std::string reason = error->message;
  g_clear_error (&error);
  g_key_file_free (file);

  ToolRun run = run_shell ("G_DEBUG=fatal-warnings \"$URL_OPTION_PARSE\" --profiles '" + path + "' streamprofile=ok");
  g_unlink (path.c_str ());
  EXPECT_EQ (run.status, 2);
  EXPECT_EQ (run.out, "");
  EXPECT_EQ (run.err, "url-option-parse: " + path + ": profile x: " + reason +
                          "\nTry \"url-option-parse --help\".\n");
}

// The peak resident set in KB of the tool run with --jobs 1 on the file
// at `path`, which it removes. A child started by fork (not vfork, which
// posix_spawn uses) begins at the resident set its parent has then, not
// at the parent's peak.
long
peak_memory (const std::string &path)
{
  const char *tool = g_getenv ("URL_OPTION_PARSE");
  char *const argv[] = { const_cast<char *> (tool), const_cast<char *> ("--jobs"),
                         const_cast<char *> ("1"), const_cast<char *> ("-"), nullptr };
  // AddressSanitizer would keep freed buffers for a while.
  std::string no_quarantine = "ASAN_OPTIONS=quarantine_size_mb=0";
  std::vector<char *> env;
  for (char **e = environ; *e; e++)
    if (strncmp (*e, "ASAN_OPTIONS=", 13) != 0)
      env.push_back (*e);
  env.push_back (no_quarantine.data ());
  env.push_back (nullptr);
  int input = open (path.c_str (), O_RDONLY);
  int output = open ("/dev/null", O_WRONLY);
  EXPECT_GE (input, 0);
  EXPECT_GE (output, 0);
  pid_t pid = fork ();
  if (pid == 0) {
    dup2 (input, 0);
    dup2 (output, 1);
    execve (tool, argv, env.data ());
    _exit (127);
  }
  close (input);
  close (output);
  int status = 0;
  struct rusage usage = {};
  EXPECT_EQ (wait4 (pid, &status, 0, &usage), pid);
  g_unlink (path.c_str ());
  EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
  return usage.ru_maxrss;
}

// Peak memory stays at a few large records: 48 requests of 1 MB, each in
// another slot of another batch, once kept 48 slots' buffers at their
// size. The same log with one large request is the measure.
TEST (ToolFaults, LargeRecordsDoNotKeepTheirBuffers)
{
  const std::string big = "palette=" + std::string (1 << 20, 'a');
  std::string one, spread;
  for (int batch = 0; batch < 48; batch++) {
    for (int slot = 0; slot < 256; slot++) {
      one += (slot == batch && batch == 0 ? big : "fps=1") + "\n";
      spread += (slot == batch ? big : "fps=1") + "\n";
    }
  }
  const std::string one_path = temp_file (one), spread_path = temp_file (spread);
  // The resident set of a spawned process starts at its parent's.
  std::string ().swap (one);
  std::string ().swap (spread);
  const long one_peak = peak_memory (one_path);
  const long spread_peak = peak_memory (spread_path);
  EXPECT_LT (spread_peak, one_peak + 16 * 1024) << "peak resident sets in KB: " << one_peak << ", " << spread_peak;
}

// A request chooses how many names it has: past a few, the rows are sorted
// by qsort, whose cost grows as n log n (scripts/bench cli times this case;
// insertion sort took 9 s for 100,000 names). Here the rows of that path
// must come out whole and in order.
TEST (ToolFaults, ManyNamesComeOutSorted)
{
  const int n_names = 200000;
  std::string request;
  for (int i = 0; i < n_names; i++)
    request += (i ? "&a" : "a") + std::to_string (i) + "=1";
  const std::string path = temp_file (request + "\n");
  ToolRun run = run_shell ("exec \"$URL_OPTION_PARSE\" --raw -f '" + path + "'");
  g_unlink (path.c_str ());
  ASSERT_EQ (run.status, 0) << run.err;

  std::vector<std::string> names;
  std::size_t line = run.out.find ("\n  option ");
  ASSERT_NE (line, std::string::npos);
  for (line = run.out.find ('\n', line + 1); line + 3 < run.out.size (); line = run.out.find ('\n', line + 1))
    names.push_back (run.out.substr (line + 3, run.out.find (' ', line + 3) - line - 3));
  EXPECT_EQ (names.size (), (std::size_t) n_names);
  EXPECT_TRUE (std::is_sorted (names.begin (), names.end ()));
}

// Names are taken as written and may not be UTF-8; made valid, distinct
// names would give one JSON key. A name that is not UTF-8 is written with
// "=" and two hex digits for each such byte, and no name holds "=".
TEST (ToolFaults, JsonRawKeepsEveryName)
{
  ToolRun run = run_tool ({ "--json", "--raw", "a\xff=1&a\xfe=2&a\xef\xbf\xbd=3&caf\xc3\xa9=4&b\xe9t\xe9=5" });
  EXPECT_EQ (run.status, 0) << run.err;
  JsonParser *parser = json_parser_new ();
  JsonObject *object = parse_json_line (parser, run.out);
  ASSERT_NE (object, nullptr);
  JsonObject *raw = json_object_get_object_member (object, "raw");
  ASSERT_NE (raw, nullptr);
  const struct {
    const char *key;
    const char *value;
  } expected[] = {
    { "a=FF", "1" }, { "a=FE", "2" }, { "a\xef\xbf\xbd", "3" }, { "caf\xc3\xa9", "4" }, { "b=E9t=E9", "5" },
  };
  EXPECT_EQ (json_object_get_size (raw), G_N_ELEMENTS (expected)) << run.out;
  for (const auto &e : expected) {
    ASSERT_TRUE (json_object_has_member (raw, e.key)) << e.key << " in " << run.out;
    EXPECT_STREQ (json_object_get_string_member (raw, e.key), e.value);
  }
  g_object_unref (parser);
}

// DEL and the C1 controls (U+0080 to U+009F: %9b is the 8-bit CSI in
// ISO-8859-1, %C2%85 the NEL in UTF-8) are escaped in the table, in
// messages and in JSON; a lone byte of that range in a request too.
TEST (ToolFaults, DelAndC1ControlsAreEscaped)
{
  std::vector<std::string> requests;
  for (int c = 0x7f; c <= 0x9f; c++) {
    char escape[16];
    g_snprintf (escape, sizeof escape, c == 0x7f || c % 2 ? "%%%02X" : "%%C2%%%02X", c);
    requests.push_back (std::string ("palette=") + escape);
  }
  std::vector<std::string> table_args = { "--raw" }, json_args = { "--json", "--raw" };
  table_args.insert (table_args.end (), requests.begin (), requests.end ());
  json_args.insert (json_args.end (), requests.begin (), requests.end ());

  ToolRun table = run_tool (table_args);
  EXPECT_EQ (table.status, 0) << table.err;
  EXPECT_EQ (raw_control (table.out), std::string::npos) << table.out;
  EXPECT_NE (table.out.find ("  palette  (ignored)         \\x7f\n"), std::string::npos) << table.out;
  EXPECT_NE (table.out.find ("palette=%9B\n  option   type       value  raw\n  palette  (ignored)         \\u009b\n"),
             std::string::npos)
      << table.out;

  ToolRun json = run_tool (json_args);
  EXPECT_EQ (raw_control (json.out), std::string::npos) << json.out;
  EXPECT_NE (json.out.find ("\"raw\":{\"palette\":\"\\u0085\"}"), std::string::npos) << json.out;
  std::vector<std::string> lines = lines_of (json.out);
  ASSERT_EQ (lines.size (), requests.size ());
  JsonParser *parser = json_parser_new ();
  for (std::size_t i = 0; i < lines.size (); i++) {
    JsonObject *object = parse_json_line (parser, lines[i]);
    ASSERT_NE (object, nullptr);
    gunichar c = g_utf8_get_char (json_object_get_string_member (json_object_get_object_member (object, "raw"), "palette"));
    EXPECT_EQ (c, 0x7f + i) << lines[i];
  }
  g_object_unref (parser);

  ToolRun message = run_tool ({ "fps=%9B", "fps=\x9b", "fps=%C2%85" });
  EXPECT_EQ (message.status, 1);
  EXPECT_EQ (message.err,
             "url-option-parse: fps=%9B: non-integer value for numerator in option fps: \\u009b\n"
             "url-option-parse: fps=\\x9b: non-integer value for numerator in option fps: \\u009b\n"
             "url-option-parse: fps=%C2%85: non-integer value for numerator in option fps: \\u0085\n");
}

// Every error record names its domain, so that code 0 of one domain is not
// read as code 0 of another.
TEST (ToolFaults, EveryErrorRecordHasADomain)
{
  static const char LOG[] = "fps=1\0x\nfps=abc\nrtsp://camera.example:99999/s?fps=1\n";
  ToolRun run = run_tool ({ "--json", "-" }, std::string (LOG, sizeof LOG - 1));
  EXPECT_EQ (run.status, 1);
  const struct {
    const char *domain;
    int code;
    const char *code_name;
  } expected[] = {
    { "url-option-parse-error-quark", 0, "URL_OPTION_PARSE_ERROR_NUL_BYTE" },
    { "g-url-option-parser-error-quark", 2, "URL_OPTION_PARSER_ERROR_INVALID_VALUE" },
    { "g-uri-quark", G_URI_ERROR_BAD_PORT, "G_URI_ERROR_BAD_PORT" },
  };
  std::vector<std::string> lines = lines_of (run.out);
  ASSERT_EQ (lines.size (), G_N_ELEMENTS (expected)) << run.out;
  JsonParser *parser = json_parser_new ();
  for (std::size_t i = 0; i < lines.size (); i++) {
    JsonObject *object = parse_json_line (parser, lines[i]);
    ASSERT_NE (object, nullptr);
    JsonObject *error = json_object_get_object_member (object, "error");
    ASSERT_NE (error, nullptr) << lines[i];
    EXPECT_STREQ (json_object_get_string_member (error, "domain"), expected[i].domain) << lines[i];
    EXPECT_EQ (json_object_get_int_member (error, "code"), expected[i].code) << lines[i];
    EXPECT_STREQ (json_object_get_string_member (error, "code_name"), expected[i].code_name) << lines[i];
  }
  g_object_unref (parser);
}

} // namespace

namespace {

// tests/access.log: stream requests good and bad, other traffic, and every
// kind of line that the combined format cannot read. Each refused line,
// and why; every other line but the blank line 10 parses.
const struct {
  int line;
  const char *code_name;
  const char *message;
} ACCESS_LOG_REFUSALS[] = {
  { 2, "URL_OPTION_PARSER_ERROR_INVALID_VALUE", "value out of range for option compression: 500" },
  { 3, "URL_OPTION_PARSER_ERROR_INVALID_VALUE", "non-boolean value for option mirror: yes" },
  { 4, "URL_OPTION_PARSER_ERROR_INVALID_VALUE", "denominator 0 for option fps" },
  { 5, "URL_OPTION_PARSER_ERROR_NO_OPTIONS", "no options to parse" },
  { 6, "URL_OPTION_PARSER_ERROR_NO_OPTIONS", "no options to parse" },
  { 8, "URL_OPTION_PARSER_ERROR_INVALID_VALUE", "value out of range for option videozmaxgoplength: 5000" },
  { 14, "URL_OPTION_PARSE_ERROR_FORMAT", "request field is not METHOD TARGET PROTOCOL" },  // "-"
  { 15, "URL_OPTION_PARSE_ERROR_FORMAT", "request field is not METHOD TARGET PROTOCOL" },  // TLS
  { 16, "URL_OPTION_PARSE_ERROR_FORMAT", "not a combined log line" },                      // cut off
  { 17, "URL_OPTION_PARSE_ERROR_FORMAT", "not a combined log line" },                      // cut off
  { 18, "URL_OPTION_PARSE_ERROR_FORMAT", "not a combined log line" },                      // error log
  { 20, "URL_OPTION_PARSER_ERROR_NO_OPTIONS", "no options to parse" },                     // OPTIONS *
  { 21, "URL_OPTION_PARSE_ERROR_FORMAT", "request field is not METHOD TARGET PROTOCOL" },  // four words
  { 23, "URL_OPTION_PARSER_ERROR_NO_OPTIONS", "no options to parse" },
  { 24, "URL_OPTION_PARSE_ERROR_FORMAT", "request target is not a path or an absolute URL" },
  { 25, "URL_OPTION_PARSER_ERROR_INVALID_VALUE", "empty option width value for option resolution" },
  { 27, "URL_OPTION_PARSER_ERROR_MEDIA_TYPE", "did not find media type mjpeg in supported formats" },
  { 28, "URL_OPTION_PARSER_ERROR_NO_OPTIONS", "no options to parse" },                     // no query
  { 29, "URL_OPTION_PARSE_ERROR_FORMAT", "not a combined log line" },                      // "#" line
  { 30, "URL_OPTION_PARSE_ERROR_NUL_BYTE", "request contains a NUL byte" },               // \x00
  { 33, "URL_OPTION_PARSER_ERROR_NO_OPTIONS", "no options to parse" },
  { 34, "URL_OPTION_PARSER_ERROR_INVALID_VALUE", "value out of range for option compression: -1" },
  { 35, "URL_OPTION_PARSE_ERROR_FORMAT", "request field is not METHOD TARGET PROTOCOL" },  // no protocol
  { 36, "URL_OPTION_PARSE_ERROR_FORMAT", "not a combined log line" },                      // extra field
};
const int ACCESS_LOG_LINES = 36;
// Outside --path '/stream/*': the other traffic, and RTSP's /media/stream.
const int ACCESS_LOG_OTHER_PATHS[] = { 5, 6, 19, 20, 23, 33 };

// The tool run in tests/, so that messages name "access.log".
ToolRun
run_in_tests (const std::string &args, const std::string &input = "")
{
  gchar *dir = g_shell_quote (g_getenv ("URL_OPTION_PARSE_TESTS"));
  ToolRun run = run_shell (std::string ("cd ") + dir + " && \"$URL_OPTION_PARSE\" " + args, input);
  g_free (dir);
  return run;
}

bool
is_other_path (int line)
{
  return std::find (std::begin (ACCESS_LOG_OTHER_PATHS), std::end (ACCESS_LOG_OTHER_PATHS), line) !=
         std::end (ACCESS_LOG_OTHER_PATHS);
}

// One message a refused line, in the order of the log, each naming the file
// and the line; the lines that parse print their tables, headed by the
// target with the log's escapes undone.
TEST (ToolAccessLog, TableNamesTheLineOfEachRefusal)
{
  for (bool only_streams : { false, true }) {
    SCOPED_TRACE (only_streams ? "--path" : "every path");
    ToolRun run = run_in_tests (std::string ("--format combined ") + (only_streams ? "--path '/stream/*' " : "") +
                                "--file access.log");
    EXPECT_EQ (run.status, 1);
    std::vector<std::string> messages = lines_of (run.err);
    std::size_t m = 0;
    for (const auto &refusal : ACCESS_LOG_REFUSALS) {
      if (only_streams && is_other_path (refusal.line))
        continue;
      ASSERT_LT (m, messages.size ()) << run.err;
      const std::string &message = messages[m++];
      const std::string start = "url-option-parse: access.log:" + std::to_string (refusal.line) + ": ";
      const std::string end = std::string (": ") + refusal.message;
      EXPECT_EQ (message.rfind (start, 0), 0u) << message;
      EXPECT_TRUE (message.size () > end.size () && message.compare (message.size () - end.size (), end.size (), end) == 0)
          << message;
    }
    EXPECT_EQ (m, messages.size ()) << run.err;
    EXPECT_EQ (raw_control (run.err), std::string::npos) << run.err;

    EXPECT_NE (run.out.find ("/stream/video.cgi?videocodec=jpeg&palette=say\"hi\"\n"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("  palette     gchararray  \"lit\"\n"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("  fps         GFraction   30000/1001\n"), std::string::npos) << run.out;
    EXPECT_EQ (run.out.find ("rtsp://cam.example/media/stream?") == std::string::npos, only_streams) << run.out;
  }

  ToolRun messages_only = run_in_tests ("--format combined --path '/stream/*' --quiet -f access.log");
  EXPECT_EQ (messages_only.out, "");
  EXPECT_EQ (messages_only.err.rfind ("url-option-parse: access.log:2: /stream/video.cgi?videocodec=jpeg&compression=500: "
                                      "value out of range for option compression: 500\n"
                                      "url-option-parse: access.log:3: ",
                                      0),
             0u)
      << messages_only.err;
  EXPECT_NE (messages_only.err.find ("url-option-parse: access.log:14: 192.0.2.15 - - [24/Dec/2026:06:00:11 +0000] "
                                     "\"-\" 408 0 \"-\" \"-\": request field is not METHOD TARGET PROTOCOL\n"),
             std::string::npos)
      << messages_only.err;
}

// One record a line but the blank one, with the file, the line, and for a
// refused line its error; a line that cannot be read is a record too.
TEST (ToolAccessLog, JsonHasARecordForEveryLine)
{
  ToolRun run = run_in_tests ("--json --format combined -f access.log");
  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.err, "");
  std::vector<std::string> records = lines_of (run.out);
  ASSERT_EQ (records.size (), (std::size_t) ACCESS_LOG_LINES - 1) << run.out;
  JsonParser *parser = json_parser_new ();
  std::size_t r = 0, refused = 0;
  for (int line = 1; line <= ACCESS_LOG_LINES; line++) {
    if (line == 10)
      continue;
    SCOPED_TRACE ("line " + std::to_string (line));
    JsonObject *record = parse_json_line (parser, records[r++]);
    ASSERT_NE (record, nullptr);
    EXPECT_STREQ (json_object_get_string_member (record, "file"), "access.log");
    EXPECT_EQ (json_object_get_int_member (record, "line"), line);
    const bool is_refused = refused < G_N_ELEMENTS (ACCESS_LOG_REFUSALS) && ACCESS_LOG_REFUSALS[refused].line == line;
    EXPECT_EQ (json_object_get_boolean_member (record, "parsed"), !is_refused);
    if (is_refused) {
      JsonObject *error = json_object_get_object_member (record, "error");
      ASSERT_NE (error, nullptr);
      EXPECT_STREQ (json_object_get_string_member (error, "code_name"), ACCESS_LOG_REFUSALS[refused].code_name);
      EXPECT_STREQ (json_object_get_string_member (error, "message"), ACCESS_LOG_REFUSALS[refused].message);
      refused++;
    } else {
      EXPECT_TRUE (json_object_has_member (record, "values"));
    }
  }
  EXPECT_EQ (refused, G_N_ELEMENTS (ACCESS_LOG_REFUSALS));

  // The target stands as the client sent it, and a line without one as a
  // whole.
  JsonObject *quoted = parse_json_line (parser, records[10]);
  EXPECT_STREQ (json_object_get_string_member (quoted, "request"), "/stream/video.cgi?videocodec=jpeg&palette=\"lit\"");
  JsonObject *unread = parse_json_line (parser, records[12]);
  EXPECT_STREQ (json_object_get_string_member (unread, "request"), "192.0.2.15 - - [24/Dec/2026:06:00:11 +0000] \"-\" 408 0 \"-\" \"-\"");
  g_object_unref (parser);
}

// Files are checked on several threads with the bytes of one thread, over
// more lines than a batch holds and across files.
TEST (ToolAccessLog, JobsOnFilesPrintTheSameBytes)
{
  gchar *fixture = nullptr;
  gsize size = 0;
  const std::string fixture_path = std::string (g_getenv ("URL_OPTION_PARSE_TESTS")) + "/access.log";
  ASSERT_TRUE (g_file_get_contents (fixture_path.c_str (), &fixture, &size, nullptr));
  std::string log;
  for (int i = 0; i < 100; i++)
    log.append (fixture, size);
  g_free (fixture);
  const std::string path = temp_file (log);
  for (const char *output : { "--json", "--raw" }) {
    SCOPED_TRACE (output);
    const std::string args = std::string (output) + " --format combined -f '" + path + "' -f access.log";
    ToolRun one = run_in_tests ("--jobs 1 " + args);
    ToolRun four = run_in_tests ("--jobs 4 " + args);
    EXPECT_EQ (one.status, 1);
    EXPECT_EQ (four.status, one.status);
    EXPECT_GT (one.out.size (), 100000u);
    EXPECT_TRUE (four.out == one.out) << "standard output differs";
    EXPECT_TRUE (four.err == one.err) << "standard error differs";
  }
  g_unlink (path.c_str ());
}

// A request line gives the query of its target; the request arguments are
// read in the format too.
TEST (Tool, RequestLinesGiveTheQueryOfTheirTarget)
{
  const struct {
    const char *line;
    const char *request; // as records show it
    const char *code_name; // nullptr: parsed
  } cases[] = {
    { "GET /stream/video.cgi?fps=30&videocodec=jpeg HTTP/1.1", "/stream/video.cgi?fps=30&videocodec=jpeg", nullptr },
    { "DESCRIBE rtsp://cam.example/media?fps=30 RTSP/1.0", "rtsp://cam.example/media?fps=30", nullptr },
    { "GET /stream/video.cgi?fps=30#top HTTP/1.1", "/stream/video.cgi?fps=30#top", nullptr },
    { "GET /s?palette=iron%20bow&videocodec=jpeg HTTP/1.1", "/s?palette=iron%20bow&videocodec=jpeg", nullptr },
    { "GET /s?fps=abc HTTP/1.1", "/s?fps=abc", "URL_OPTION_PARSER_ERROR_INVALID_VALUE" },
    { "GET /stream/video.cgi HTTP/1.1", "/stream/video.cgi", "URL_OPTION_PARSER_ERROR_NO_OPTIONS" },
    { "GET /stream/video.cgi? HTTP/1.1", "/stream/video.cgi?", "URL_OPTION_PARSER_ERROR_NO_OPTIONS" },
    { "OPTIONS * RTSP/1.0", "*", "URL_OPTION_PARSER_ERROR_NO_OPTIONS" },
    { "SETUP rtsp://cam.example:99999/s?fps=1 RTSP/1.0", "rtsp://cam.example:99999/s?fps=1", "G_URI_ERROR_BAD_PORT" },
    { "DESCRIBE rtsp://us%00er@cam.example/caf%E9?fps=1#%FF RTSP/1.0", "rtsp://us%00er@cam.example/caf%E9?fps=1#%FF",
      nullptr },
    { "GET stream?fps=1 HTTP/1.1", "stream?fps=1", "URL_OPTION_PARSE_ERROR_FORMAT" },
    { "fps=1", "fps=1", "URL_OPTION_PARSE_ERROR_FORMAT" },
    { "GET /s?fps=1", "GET /s?fps=1", "URL_OPTION_PARSE_ERROR_FORMAT" },
  };
  std::vector<std::string> args = { "--json", "--format", "request" };
  for (const auto &c : cases)
    args.push_back (c.line);
  ToolRun run = run_tool (args);
  EXPECT_EQ (run.status, 1);
  std::vector<std::string> records = lines_of (run.out);
  ASSERT_EQ (records.size (), G_N_ELEMENTS (cases)) << run.out;
  JsonParser *parser = json_parser_new ();
  for (std::size_t i = 0; i < records.size (); i++) {
    SCOPED_TRACE (cases[i].line);
    JsonObject *record = parse_json_line (parser, records[i]);
    ASSERT_NE (record, nullptr);
    EXPECT_STREQ (json_object_get_string_member (record, "request"), cases[i].request);
    EXPECT_FALSE (json_object_has_member (record, "file"));
    EXPECT_EQ (json_object_get_boolean_member (record, "parsed"), cases[i].code_name == nullptr);
    if (cases[i].code_name) {
      EXPECT_STREQ (json_object_get_string_member (json_object_get_object_member (record, "error"), "code_name"),
                    cases[i].code_name);
    }
  }
  g_object_unref (parser);

  ToolRun line = run_tool ({ "--format", "request", "GET /s?fps=1 HTTP/1.1 x" });
  EXPECT_EQ (line.err, "url-option-parse: GET /s?fps=1 HTTP/1.1 x: request line is not METHOD TARGET PROTOCOL\n");
}

// --path picks requests by the path of their target, as sent; lines that
// cannot be read are refused whatever their path.
TEST (Tool, PathPicksTheRequestsChecked)
{
  ToolRun run = run_tool ({ "--format", "request", "--path", "/stream/*", "-" },
                          "GET /other?fps=abc HTTP/1.1\n"
                          "GET /stream/a?fps=abc HTTP/1.1\n"
                          "DESCRIBE rtsp://cam.example/stream/b?fps=abc RTSP/1.0\n"
                          "DESCRIBE rtsp://cam.example/other?fps=abc RTSP/1.0\n"
                          "GET /stream%2Fc?fps=abc HTTP/1.1\n"
                          "GET /other\n");
  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.out, "");
  EXPECT_EQ (run.err,
             "url-option-parse: -:2: /stream/a?fps=abc: non-integer value for numerator in option fps: abc\n"
             "url-option-parse: -:3: rtsp://cam.example/stream/b?fps=abc: non-integer value for numerator in option fps: abc\n"
             "url-option-parse: -:6: GET /other: request line is not METHOD TARGET PROTOCOL\n");

  // "?" is one character, and a byte that is not UTF-8 counts as one.
  ToolRun one_char = run_tool ({ "--format", "request", "--path", "/?", "GET /\xff?fps=1 HTTP/1.1",
                                 "GET /ab?fps=abc HTTP/1.1" });
  EXPECT_EQ (one_char.status, 0) << one_char.err;
  EXPECT_EQ (one_char.out.rfind ("/\\xff?fps=1\n  option", 0), 0u) << one_char.out;
}

// A file that cannot be opened or read gives one line with GLib's reason,
// in its turn, and status 2; the other files are still checked, their line
// numbers counting the lines skipped.
TEST (ToolFaults, FilesThatCannotBeReadAreNamedAndTheOthersChecked)
{
  gchar *dir = g_dir_make_tmp ("url-option-parse-XXXXXX", nullptr);
  ASSERT_NE (dir, nullptr);
  const std::string good = std::string (dir) + "/good.log", missing = std::string (dir) + "/missing.log";
  ASSERT_TRUE (g_file_set_contents (good.c_str (), "# checked\nfps=1\n\nfps=abc\n", -1, nullptr));

  ToolRun run = run_tool ({ "-f", missing, "--file", good, "-f", dir, "fps=2" });
  EXPECT_EQ (run.status, 2);
  EXPECT_EQ (run.err, "url-option-parse: " + missing + ": No such file or directory\n"
                      "url-option-parse: " + good + ":4: fps=abc: non-integer value for numerator in option fps: abc\n"
                      "url-option-parse: " + dir + ": Is a directory\n");
  EXPECT_EQ (run.out, "fps=2\n  option  type       value\n  fps     GFraction  2/1\n"
                      "fps=1\n  option  type       value\n  fps     GFraction  1/1\n");

  // "-f -" is standard input, named "-".
  ToolRun stdin_file = run_tool ({ "--json", "-f", "-", "-f", good }, "fps=abc\n");
  EXPECT_EQ (stdin_file.status, 1);
  std::vector<std::string> records = lines_of (stdin_file.out);
  ASSERT_EQ (records.size (), 3u) << stdin_file.out;
  EXPECT_NE (records[0].find ("\"request\":\"fps=abc\",\"file\":\"-\",\"line\":1,\"parsed\":false"), std::string::npos)
      << records[0];
  EXPECT_NE (records[2].find ("\"file\":\"" + good + "\",\"line\":4,\"parsed\":false"), std::string::npos) << records[2];
  ToolRun stdin_message = run_tool ({ "-f", "-" }, "\nfps=abc\n");
  EXPECT_EQ (stdin_message.err, "url-option-parse: -:2: fps=abc: non-integer value for numerator in option fps: abc\n");

  g_unlink (good.c_str ());
  g_rmdir (dir);
  g_free (dir);
}

} // namespace
