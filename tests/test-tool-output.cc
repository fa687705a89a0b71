// url-option-parse's output: its tables, its JSON records, and the
// escapes that keep what a client chose from acting on a terminal or a
// JSON reader.
#include "test-tool.h"


namespace {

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
}

// Only the query is read: escapes elsewhere that are not UTF-8 (a path in
// ISO-8859-1, a user or a fragment with a NUL byte) do not refuse it.
struct UrlCase {
  const char *name;
  const char *url;
};

class ToolOtherUrlParts : public ::testing::TestWithParam<UrlCase> {};

TEST_P (ToolOtherUrlParts, DoNotRefuseTheQuery)
{
  ToolRun run = run_tool ({ GetParam ().url });
  EXPECT_EQ (run.status, 0) << run.err;
  EXPECT_NE (run.out.find ("  fps     GFraction  30/1\n"), std::string::npos) << run.out;
}

const UrlCase OTHER_URL_PARTS[] = {
  { "path_not_utf8", "rtsp://camera.example/caf%E9?fps=30" },
  { "absolute_path_with_nul", "/caf%E9/a%00?fps=30" },
  { "user_with_nul", "rtsp://us%00er@camera.example/s?fps=30" },
  { "fragment_not_utf8", "rtsp://camera.example/s?fps=30#%FF" },
};

INSTANTIATE_TEST_SUITE_P (Url, ToolOtherUrlParts, ::testing::ValuesIn (OTHER_URL_PARTS),
                          [] (const auto &info) { return std::string (info.param.name); });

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

  // With nothing to write, standard output is not needed: --quiet on a
  // closed one succeeds, or gives a refusal's status and message.
  const struct {
    const char *script;
    int status;
    const char *message;
  } quiet_cases[] = {
    { "\"$URL_OPTION_PARSE\" -q fps=25 >&-", 0, "" },
    { "printf 'fps=1\\nfps=2\\n' | \"$URL_OPTION_PARSE\" -q -j 2 - >&-", 0, "" },
    { "\"$URL_OPTION_PARSE\" -q fps=abc >&-", 1, "url-option-parse: fps=abc: non-integer value for numerator in option fps: abc\n" },
    { "\"$URL_OPTION_PARSE\" -q --json fps=abc >&-", 2, "url-option-parse: write error: Bad file descriptor\n" },
  };
  for (const auto &c : quiet_cases) {
    ToolRun run = run_shell (c.script);
    EXPECT_EQ (run.status, c.status) << c.script;
    EXPECT_EQ (run.err, c.message) << c.script;
  }

  // More output than a pipe holds, to a reader that leaves after a byte.
  std::string log;
  for (int i = 0; i < 5000; i++)
    log += "fps=25\n";
  ToolRun pipe = run_shell ("trap '' PIPE; { \"$URL_OPTION_PARSE\" -; echo \"status $?\" >&2; } | head -c 1 > /dev/null", log);
  EXPECT_EQ (pipe.err, "url-option-parse: write error: Broken pipe\nstatus 2\n");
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
  const long one_peak = peak_memory (one_path, { "--max-line-length", "0" });
  const long spread_peak = peak_memory (spread_path, { "--max-line-length", "0" });
  EXPECT_LT (spread_peak, one_peak + 16 * 1024) << "peak resident sets in KB: " << one_peak << ", " << spread_peak;
}

// What a batch holds until it is written grows with its requests' length:
// 256 requests of 50 KB, whose reports repeat them in a line for each of
// 17 options that no table converts, take no more than 8 of them do.
TEST (ToolFaults, LongRequestsMakeSmallerBatches)
{
  std::string line;
  for (int i = 0; line.size () < 50000; i++)
    line += (i ? "&q" : "q") + std::to_string (i) + "=1";
  std::string few, many;
  for (int i = 0; i < 256; i++)
    (i < 8 ? few : many) += line + "\n";
  many += few;
  const std::string few_path = temp_file (few), many_path = temp_file (many);
  std::string ().swap (few);
  std::string ().swap (many);
  const long few_peak = peak_memory (few_path, { "--unconverted", "--quiet" });
  const long many_peak = peak_memory (many_path, { "--unconverted", "--quiet" });
  EXPECT_LT (many_peak, few_peak + 32 * 1024) << "peak resident sets in KB: " << few_peak << ", " << many_peak;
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
  ToolRun run = run_shell ("exec \"$URL_OPTION_PARSE\" --raw --max-line-length 0 -f '" + path + "'");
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

// The characters of Unicode's format and separator classes reorder text
// (the bidirectional marks, U+061C among them, embeddings, overrides and
// isolates), hide in it (zero-width spaces and joiners, the soft hyphen, the
// byte-order mark, tag characters), break its line in some viewers (the line
// and paragraph separators) or look like a space: they would let a client
// make a request or a value read otherwise than it is. The table and
// messages show them escaped, in the request, a name and a value; JSON keeps
// them, as any reader of it sees them for what they are.
TEST (ToolFaults, FormatAndSeparatorCharactersAreEscapedInText)
{
  const gunichar invisible[] = { 0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d,
                                 0x202e, 0x2066, 0x2067, 0x2068, 0x2069, 0xfeff,
                                 0x00ad, 0x200b, 0x200d, 0x2060, 0x180e, 0xe0001, 0xe0041,
                                 0x2028, 0x2029, 0x00a0, 0x2002, 0x202f, 0x3000 };
  for (gunichar c : invisible) {
    char utf8[8] = {}, percent[16] = {}, escaped[16] = {};
    const int length = g_unichar_to_utf8 (c, utf8);
    for (int i = 0; i < length; i++)
      g_snprintf (percent + 3 * i, 4, "%%%02X", (guchar) utf8[i]);
    g_snprintf (escaped, sizeof escaped, c > 0xffff ? "\\U%08x" : "\\u%04x", c);
    SCOPED_TRACE (escaped);

    // In the request line, the name's row and the raw value.
    const std::string request = std::string ("x") + utf8 + "=" + percent;
    ToolRun table = run_tool ({ "--raw", request });
    EXPECT_EQ (table.status, 0) << table.err;
    EXPECT_EQ (table.out.find (utf8), std::string::npos) << table.out;
    std::size_t seen = 0;
    for (std::size_t at = table.out.find (escaped); at != std::string::npos; at = table.out.find (escaped, at + 1))
      seen++;
    EXPECT_EQ (seen, 3u) << table.out;

    ToolRun message = run_tool ({ std::string ("fps=") + percent });
    EXPECT_EQ (message.err, std::string ("url-option-parse: fps=") + percent +
                                ": non-integer value for numerator in option fps: " + escaped + "\n");

    ToolRun json = run_tool ({ "--json", request });
    EXPECT_NE (json.out.find (std::string ("{\"request\":\"x") + utf8 + "="), std::string::npos) << json.out;
  }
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

// --strict counts a request with an option that no table converts as
// refused, in the exit status, on one thread and on four; what the lines
// say is tested in-process (test-tool-requests).
TEST (Tool, StrictRefusesInTheExitStatus)
{
  for (const char *jobs : { "1", "4" }) {
    ToolRun strict = run_tool ({ "--jobs", jobs, "--strict", "--quiet", "-" }, "fps=1\nfps=1&x=1\nfps=2\n");
    EXPECT_EQ (strict.status, 1) << jobs;
    EXPECT_EQ (strict.out, "") << jobs;
    EXPECT_EQ (strict.err, "url-option-parse: -:2: fps=1&x=1: option x is not converted\n") << jobs;
    ToolRun reported = run_tool ({ "--jobs", jobs, "--unconverted", "--quiet", "-" }, "fps=1&x=1\n");
    EXPECT_EQ (reported.status, 0) << jobs;
    EXPECT_EQ (reported.err, strict.err.substr (0, strict.err.find (":2:")) + ":1:" +
                                 strict.err.substr (strict.err.find (":2:") + 3))
        << jobs;
  }
}

} // namespace
