// url-option-parse's input: requests on the command line, standard input
// and files, --jobs, and the request and combined log formats.
#include "test-tool.h"

namespace {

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

// A UTF-8 byte-order mark that starts a file or standard input is not
// part of the first request, in any format; one on a later line is.
struct ByteOrderMarkCase {
  const char *name;
  const char *format;
  std::string input;
  const char *request; // the first record's, line 1 unless a comment
  int line;
};

class ToolByteOrderMark : public ::testing::TestWithParam<ByteOrderMarkCase> {};

TEST_P (ToolByteOrderMark, IsSkippedAtTheStart)
{
  const ByteOrderMarkCase &c = GetParam ();
  std::string path = temp_file (c.input);
  ToolRun run = run_tool ({ "--json", "--format", c.format, "-", "-f", path }, c.input);
  g_unlink (path.c_str ());
  EXPECT_EQ (run.err, "");
  std::vector<std::string> records = lines_of (run.out);
  ASSERT_EQ (records.size (), 2u) << run.out;
  JsonParser *parser = json_parser_new ();
  for (const std::string &line : records) {
    JsonObject *record = parse_json_line (parser, line);
    ASSERT_NE (record, nullptr);
    EXPECT_STREQ (json_object_get_string_member (record, "request"), c.request) << line;
    EXPECT_EQ (json_object_get_int_member (record, "line"), c.line) << line;
    EXPECT_TRUE (json_object_get_boolean_member (record, "parsed")) << line;
    if (json_object_has_member (record, "host")) {
      EXPECT_STREQ (json_object_get_string_member (record, "host"), "192.0.2.10") << line;
    }
  }
  g_object_unref (parser);
}

const ByteOrderMarkCase BYTE_ORDER_MARK_CASES[] = {
  { "query", "query", "\xef\xbb\xbf" "fps=30\n", "fps=30", 1 },
  { "query_comment", "query", "\xef\xbb\xbf# requests\nfps=30\n", "fps=30", 2 },
  { "query_blank", "query", "\xef\xbb\xbf\r\nfps=30\n", "fps=30", 2 },
  { "request", "request", "\xef\xbb\xbfGET /s?fps=30 HTTP/1.1\r\n", "/s?fps=30", 1 },
  { "combined", "combined",
    "\xef\xbb\xbf" "192.0.2.10 - - [24/Dec/2026:06:00:00 +0000] \"GET /s?fps=30 HTTP/1.1\" 200 512\n", "/s?fps=30", 1 },
};

INSTANTIATE_TEST_SUITE_P (Input, ToolByteOrderMark, ::testing::ValuesIn (BYTE_ORDER_MARK_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

TEST (ToolFaults, ByteOrderMarkOnALaterLineStays)
{
  ToolRun run = run_tool ({ "--raw", "-" }, "fps=1\n\xef\xbb\xbf" "fps=2\n");
  EXPECT_EQ (run.status, 0) << run.err;
  EXPECT_NE (run.out.find ("\n\\ufefffps=2\n  option"), std::string::npos) << run.out;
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

// When no thread can be started (a limit of one process for the user,
// which the tool already is), the requests of a batch for two threads are
// parsed on the calling thread: the bytes of --jobs 1, not a hang. Root
// is not held to the limit, so root runs the tool as nobody; a time limit
// turns a hang into a failure.
TEST (ToolFaults, BatchWithoutThreadsStillParses)
{
  std::vector<std::string> limited = { "timeout", "-s", "KILL", "10", "env", "ASAN_OPTIONS=detect_leaks=0" };
  if (geteuid () == 0)
    limited.insert (limited.end (), { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
  limited.insert (limited.end (), { "prlimit", "--nproc=1", g_getenv ("URL_OPTION_PARSE") });
  auto run_limited = [&] (std::vector<std::string> args) {
    args.insert (args.begin (), limited.begin (), limited.end ());
    return run_argv (args, "");
  };

  ToolRun version = run_limited ({ "--version" });
  if (version.status != 0)
    GTEST_SKIP () << "the tool cannot run as a user held to one process: " << version.err;
  ToolRun one = run_tool ({ "--jobs", "1", "fps=1", "fps=2" });
  ToolRun limited_two = run_limited ({ "-j", "2", "fps=1", "fps=2" });
  EXPECT_EQ (limited_two.status, 0) << limited_two.err;
  EXPECT_EQ (limited_two.err, "");
  EXPECT_EQ (limited_two.out, one.out);
}

// Reading a line takes its size in memory once, and a message that shows
// it once more: a line of 48 MB that the request format refuses raises the
// peak by about twice its size. The batch once kept a copy of its own.
TEST (ToolFaults, LongLineTakesTwiceItsSize)
{
  const long size = 48 << 20;
  const std::vector<std::string> args = { "--format", "request", "--max-line-length", "0" };
  const long short_peak = peak_memory (temp_file ("GET/x\n"), args, 1);
  std::string line = "GET/" + std::string (size, 'x') + "\n";
  const std::string path = temp_file (line);
  std::string ().swap (line);
  const long long_peak = peak_memory (path, args, 1);
  EXPECT_LT (long_peak - short_peak, size * 5 / 2 / 1024)
      << "peak resident sets in KB: " << short_peak << ", " << long_peak;
}

// A long request that parses takes its size in memory twice: the line as
// read, and its decoded value in the library's table; the table or the
// record that shows it escapes it straight to standard output (a message
// on standard error is held, as it repeats the request). The
// library once copied the whole request first, and the report held it
// escaped, for four times its size.
TEST (ToolFaults, LongRequestParsesInTwiceItsSize)
{
  const long size = 48 << 20;
  for (const char *output : { "--quiet", "--json", "--format=query" }) {
    SCOPED_TRACE (output);
    const std::vector<std::string> args = { output, "--max-line-length", "0" };
    const long short_peak = peak_memory (temp_file ("a=1\n"), args, 0);
    std::string line = "a=" + std::string (size, 'x') + "\n";
    const std::string path = temp_file (line);
    std::string ().swap (line);
    const long long_peak = peak_memory (path, args, 0);
    EXPECT_LT (long_peak - short_peak, size * 5 / 2 / 1024)
        << "peak resident sets in KB: " << short_peak << ", " << long_peak;
  }
}

// A long text value that the library converts is held three times: the
// line as read, the library's raw value and its converted value; the
// table or the record escapes it straight to standard output, as it does
// the request. The report once held it escaped in its cell and again in
// the report, for five times its size in a table, four in a record.
TEST (ToolFaults, LongTextValueTakesThreeTimesItsSize)
{
  const long size = 48 << 20;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, { "--json" }, { "--raw" }, { "--json", "--raw" } }) {
    SCOPED_TRACE (args.empty () ? "table" : args[0] + (args.size () > 1 ? " " + args[1] : ""));
    args.insert (args.end (), { "--max-line-length", "0" });
    const long short_peak = peak_memory (temp_file ("videocodec=jpeg&palette=a\n"), args, 0);
    std::string line = "videocodec=jpeg&palette=" + std::string (size, 'x') + "\n";
    const std::string path = temp_file (line);
    std::string ().swap (line);
    const long long_peak = peak_memory (path, args, 0);
    EXPECT_LT (long_peak - short_peak, size * 7 / 2 / 1024)
        << "peak resident sets in KB: " << short_peak << ", " << long_peak;
  }
}

// A log of many URLs, each of its own scheme, takes the memory of one of a
// single scheme, in the query and the request format. Each scheme was once
// interned in GLib's quark table, for the run: some hundreds of bytes apiece.
TEST (ToolFaults, SchemesOfALogAreNotKept)
{
  const int lines = 100000;
  for (const char *format : { "query", "request" }) {
    SCOPED_TRACE (format);
    const bool request = strcmp (format, "request") == 0;
    std::string one, many;
    for (int i = 0; i < lines; i++) {
      const std::string target = "://cam.example/x?fps=1";
      one += (request ? "GET s" : "s") + target + (request ? " HTTP/1.1\n" : "\n");
      many += (request ? "GET s" : "s") + std::to_string (i) + target + (request ? " HTTP/1.1\n" : "\n");
    }
    const std::vector<std::string> args = { "--format", format, "--quiet" };
    const long one_peak = peak_memory (temp_file (one), args, 0);
    const long many_peak = peak_memory (temp_file (many), args, 0);
    EXPECT_LT (many_peak - one_peak, 4096) << "peak resident sets in KB: " << one_peak << ", " << many_peak;
  }
}

// A long request, parsed where its reader holds it, is written as one in a
// batch is: the bytes of --jobs 1, where a line of 600 KB is long, are
// those of --jobs 8, where it is not, with characters of every escape
// across the pieces in which it is written.
TEST (ToolFaults, LongRequestIsWrittenAsInABatch)
{
  std::string value;
  const char *pieces[] = { "a", "\xe6\x97\xa5", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xff", "\x1b", "\xe2\x80\xae",
                           "\\", "\"", "%FF", "\xc2\x85", "\x80\x80\x80\x80\x80", "\xe6\x97" };
  for (unsigned i = 0; value.size () < 600000; i = i * 7 + 3)
    value += pieces[i % G_N_ELEMENTS (pieces)];
  const std::string query = "videocodec=jpeg&palette=" + value + "&zz=1\n";
  std::string target = value;
  target.erase (std::remove (target.begin (), target.end (), '"'), target.end ());
  const std::string log_line = "192.0.2.1 - - [24/Dec/2026:06:00:00 +0000] \"GET /s?videocodec=jpeg&zz=" + target +
                               " HTTP/1.1\" 200 1 \"-\" \"x\"\n";
  for (const std::vector<std::string> &args :
       { std::vector<std::string>{}, { "--json" }, { "--raw", "--unconverted" }, { "--json", "--format", "combined" },
         { "--format", "combined" } }) {
    const bool combined = args.size () > 0 && args.back () == "combined";
    const std::string &input = combined ? log_line : query;
    std::vector<std::string> one = { "--jobs", "1", "-" }, eight = { "--jobs", "8", "-" };
    one.insert (one.begin (), args.begin (), args.end ());
    eight.insert (eight.begin (), args.begin (), args.end ());
    ToolRun in_place = run_tool (one, input + input);
    ToolRun batched = run_tool (eight, input + input);
    EXPECT_GT (in_place.out.size (), 1200000u) << in_place.err;
    EXPECT_TRUE (in_place.out == batched.out) << args.size ();
    EXPECT_TRUE (in_place.err == batched.err) << args.size ();
    EXPECT_EQ (in_place.status, batched.status);
  }
}

// The tool held to 256 MB of address space; skipped where it cannot start
// so (a sanitizer's build).
ToolRun
run_in_256_mb (const std::vector<std::string> &args)
{
  std::vector<std::string> limited = { "prlimit", "--as=268435456", g_getenv ("URL_OPTION_PARSE") };
  limited.insert (limited.end (), args.begin (), args.end ());
  return run_argv (limited, "");
}

// Without a limit, a line longer than the memory that the tool may take
// ends its input with the tool's message and status 2, after what came
// before; not with an allocation failure's abort. The line is 1 GB of
// zero bytes, in a sparse file.
TEST (ToolFaults, LineTooLongForMemoryEndsTheInput)
{
  ToolRun version = run_in_256_mb ({ "--version" });
  if (version.status != 0)
    GTEST_SKIP () << "the tool does not start in 256 MB of address space: " << version.err;
  const std::string path = temp_file ("fps=1\n");
  ASSERT_EQ (truncate (path.c_str (), 1 << 30), 0);
  ToolRun run = run_in_256_mb ({ "--max-line-length", "0", "--jobs", "1", "-f", path, "fps=2" });
  g_unlink (path.c_str ());
  EXPECT_EQ (run.status, 2);
  EXPECT_EQ (run.out.rfind ("fps=2\n", 0), 0u) << run.out;
  EXPECT_NE (run.out.find ("\nfps=1\n"), std::string::npos) << run.out;
  EXPECT_EQ (run.err, "url-option-parse: " + path + ":2: line too long to hold in memory\n");
}

// A line that memory holds, but not its parse and its report besides,
// ends its input with the same message, not with GLib's abort on a failed
// allocation (status 133), and the next file is checked; a line whose
// parse fits is parsed.
TEST (ToolFaults, LineWhoseParseMemoryCannotHoldEndsTheInput)
{
  ToolRun version = run_in_256_mb ({ "--version" });
  if (version.status != 0)
    GTEST_SKIP () << "the tool does not start in 256 MB of address space: " << version.err;
  const std::string next = temp_file ("fps=2\n");
  for (const long size : { 4L << 20, 60L << 20 }) {
    const std::string path = temp_file ("fps=1&a=" + std::string (size, 'x') + "\nfps=3\n");
    ToolRun run = run_in_256_mb ({ "--max-line-length", "0", "--jobs", "1", "-f", path, "-f", next });
    g_unlink (path.c_str ());
    const std::string next_table = "fps=2\n  option  type       value\n  fps     GFraction  2/1\n";
    if (size < (10L << 20)) {
      EXPECT_EQ (run.status, 0) << run.err;
      EXPECT_EQ (run.out.rfind ("fps=1&a=xxx", 0), 0u) << run.out.substr (0, 100);
      EXPECT_NE (run.out.find ("\nfps=3\n"), std::string::npos);
      EXPECT_EQ (run.out.substr (run.out.size () - next_table.size ()), next_table);
    } else {
      EXPECT_EQ (run.status, 2);
      EXPECT_EQ (run.out, next_table);
      EXPECT_EQ (run.err, "url-option-parse: " + path + ":1: line too long to hold in memory\n");
    }
  }
  g_unlink (next.c_str ());
}

// By default a line of 300 MB is refused as longer than the limit, without
// holding it: in 256 MB the line after it is still checked, and the
// status is that of a refused request.
TEST (ToolFaults, LineLongerThanTheLimitIsRefusedAndTheNextChecked)
{
  ToolRun version = run_in_256_mb ({ "--version" });
  if (version.status != 0)
    GTEST_SKIP () << "the tool does not start in 256 MB of address space: " << version.err;
  const std::string path = temp_file ("fps=1\n");
  ASSERT_EQ (truncate (path.c_str (), 300000000), 0);
  FILE *file = fopen (path.c_str (), "a");
  ASSERT_NE (file, nullptr);
  fputs ("\nfps=3\n", file);
  fclose (file);
  ToolRun run = run_in_256_mb ({ "--jobs", "1", "-f", path });
  g_unlink (path.c_str ());
  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.out, run_tool ({ "fps=1", "fps=3" }).out);
  EXPECT_EQ (run.err, "url-option-parse: " + path + ":2: line longer than 1048576 bytes\n");
}

// A line longer than --max-line-length, its line end left out, is
// refused in its place among the others, on standard input as in a file.
TEST (Tool, MaxLineLengthRefusesLongerLines)
{
  const std::string input = "fps=1\n123456789\n12345678\r\nfps=2\r\r\n#23456789\nfps=3\n123456789";
  ToolRun run = run_tool ({ "--max-line-length", "8", "--jobs", "1", "-" }, input);
  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.out, run_tool ({ "fps=1", "fps=3" }).out);
  EXPECT_EQ (run.err, "url-option-parse: -:2: line longer than 8 bytes\n"
                      "url-option-parse: -:3: 12345678: option 12345678 lacks =\n"
                      "url-option-parse: -:4: fps=2\\r: non-integer value for numerator in option fps: 2\\r\n"
                      "url-option-parse: -:5: line longer than 8 bytes\n"
                      "url-option-parse: -:7: line longer than 8 bytes\n")
      << run.err;
  ToolRun unlimited = run_tool ({ "--max-line-length", "0", "-" }, std::string (3 << 20, 'x') + "=1\n");
  EXPECT_EQ (unlimited.status, 0) << unlimited.err.substr (0, 200);
  for (const char *bad : { "-1", "x", "1k", "" }) {
    ToolRun usage = run_tool ({ "--max-line-length", bad, "fps=1" });
    EXPECT_EQ (usage.status, 2) << bad;
    EXPECT_EQ (usage.err, std::string ("url-option-parse: --max-line-length takes a number of bytes, or 0 for "
                                       "no limit: ") + bad + "\nTry \"url-option-parse --help\".\n");
  }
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

// tests/access.log: stream requests good and bad, other traffic, and every
// kind of line that the combined format cannot read. Each refused line,
// and why; every other line but the blank line 10 parses, the last one
// with a field after the agent.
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

// The authority form (HOST:PORT, which CONNECT sends) is no path and no
// absolute URL, whether its host could pass for a URL's scheme or not,
// also with a query after it.
TEST (ToolFaults, AuthorityFormTargetsAreRefusedAlike)
{
  ToolRun run = run_tool ({ "--format", "request", "-" },
                          "CONNECT cam.example:554 HTTP/1.1\n"
                          "CONNECT localhost:554 HTTP/1.1\n"
                          "CONNECT 127.0.0.1:554 HTTP/1.1\n"
                          "CONNECT [::1]:554 HTTP/1.1\n"
                          "GET cam.example:554?fps=1 HTTP/1.1\n"
                          "GET 127.0.0.1:554?fps=1 HTTP/1.1\n"
                          "DESCRIBE rtsp://cam.example:554/s?fps=1 RTSP/1.0\n");
  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.err,
             "url-option-parse: -:1: cam.example:554: request target is not a path or an absolute URL\n"
             "url-option-parse: -:2: localhost:554: request target is not a path or an absolute URL\n"
             "url-option-parse: -:3: 127.0.0.1:554: request target is not a path or an absolute URL\n"
             "url-option-parse: -:4: [::1]:554: request target is not a path or an absolute URL\n"
             "url-option-parse: -:5: cam.example:554?fps=1: request target is not a path or an absolute URL\n"
             "url-option-parse: -:6: 127.0.0.1:554?fps=1: request target is not a path or an absolute URL\n");
  EXPECT_EQ (run.out.rfind ("rtsp://cam.example:554/s?fps=1\n  option", 0), 0u) << run.out;
}

// A record of a log line carries the line's own fields beside its file and
// line: as written, the time without its brackets, the referer and the
// agent with the log's escapes undone, the status and the byte count as
// numbers ("-" bytes as null). A request line has a method and a
// protocol; a line that cannot be read, and a query, have none.
struct LogFieldsCase {
  const char *name;
  const char *format;
  std::string line;
  const char *fields; // a JSON object of the members expected; the others are absent
};

class ToolLogFields : public ::testing::TestWithParam<LogFieldsCase> {};

TEST_P (ToolLogFields, AreInTheRecord)
{
  const LogFieldsCase &c = GetParam ();
  ToolRun run = run_tool ({ "--json", "--format", c.format, "-" }, c.line + "\n");
  JsonParser *parser = json_parser_new ();
  JsonParser *expected_parser = json_parser_new ();
  JsonObject *record = parse_json_line (parser, run.out.substr (0, run.out.find ('\n')));
  JsonObject *expected = parse_json_line (expected_parser, c.fields);
  ASSERT_TRUE (record && expected) << run.out << run.err;
  for (const char *member : { "host", "user", "time", "method", "protocol", "status", "bytes", "referer", "agent" }) {
    SCOPED_TRACE (member);
    ASSERT_EQ (json_object_has_member (record, member), json_object_has_member (expected, member)) << run.out;
    if (json_object_has_member (expected, member)) {
      EXPECT_TRUE (json_node_equal (json_object_get_member (record, member), json_object_get_member (expected, member)))
          << run.out;
    }
  }
  EXPECT_EQ (json_object_get_int_member (record, "line"), 1);
  g_object_unref (parser);
  g_object_unref (expected_parser);
}

const LogFieldsCase LOG_FIELDS_CASES[] = {
  { "combined", "combined",
    "2001:db8::17 - bob [24/Dec/2026:06:00:00 +0000] \"GET /s?fps=1 HTTP/1.1\" 200 0512 "
    "\"http://cam.example/\\\"a\\\"\" \"VLC \\x22x\\x22\\tok\" 0.005 \"192.0.2.99:8080\"",
    R"({"host":"2001:db8::17","user":"bob","time":"24/Dec/2026:06:00:00 +0000","method":"GET","protocol":"HTTP/1.1",)"
    R"("status":200,"bytes":512,"referer":"http://cam.example/\"a\"","agent":"VLC \"x\"\tok"})" },
  { "refused_request", "combined",
    "192.0.2.10 - - [24/Dec/2026:06:00:00 +0000] \"DESCRIBE rtsp://cam.example/s?fps=abc RTSP/1.0\" 400 0 \"-\" \"-\"",
    R"({"host":"192.0.2.10","user":"-","time":"24/Dec/2026:06:00:00 +0000","method":"DESCRIBE",)"
    R"("protocol":"RTSP/1.0","status":400,"bytes":0,"referer":"-","agent":"-"})" },
  // The example RTSP server's line: its host with the client's port, and
  // a user whose space it writes \x20.
  { "server_user_escaped", "combined",
    "127.0.0.1:40124 - j\\x20doe [01/Jan/2027:20:42:36 +0000] \"DESCRIBE rtsp://127.0.0.1:8554/stream?fps=25 RTSP/1.0\" 200 372",
    R"({"host":"127.0.0.1:40124","user":"j\\x20doe","time":"01/Jan/2027:20:42:36 +0000","method":"DESCRIBE",)"
    R"("protocol":"RTSP/1.0","status":200,"bytes":372})" },
  { "common_without_bytes", "combined", "192.0.2.10 - - [24/Dec/2026:06:00:00 +0000] \"GET /s?fps=1 HTTP/1.0\" 304 -",
    R"({"host":"192.0.2.10","user":"-","time":"24/Dec/2026:06:00:00 +0000","method":"GET","protocol":"HTTP/1.0",)"
    R"("status":304,"bytes":null})" },
  { "request_line", "request", "PLAY rtsp://cam.example/s?fps=1 RTSP/1.0", R"({"method":"PLAY","protocol":"RTSP/1.0"})" },
  { "authority_form", "request", "CONNECT cam.example:554 HTTP/1.1", R"({"method":"CONNECT","protocol":"HTTP/1.1"})" },
  { "unreadable_line", "combined", "192.0.2.10 - - [24/Dec/2026:06:00:00 +0000] \"GET /s?fps=1", "{}" },
  { "query", "query", "fps=1", "{}" },
};

INSTANTIATE_TEST_SUITE_P (Json, ToolLogFields, ::testing::ValuesIn (LOG_FIELDS_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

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

// Of several --path patterns, one that matches is enough, as with grep -e.
TEST (Tool, PathsAreAnyOfThePatterns)
{
  const std::string log = "GET /other?fps=abc HTTP/1.1\n"
                          "GET /stream/a?fps=abc HTTP/1.1\n"
                          "DESCRIBE rtsp://cam.example/media/b?fps=abc RTSP/1.0\n"
                          "GET /streams?fps=abc HTTP/1.1\n";
  const std::string checked =
      "url-option-parse: -:2: /stream/a?fps=abc: non-integer value for numerator in option fps: abc\n"
      "url-option-parse: -:3: rtsp://cam.example/media/b?fps=abc: non-integer value for numerator in option fps: abc\n";
  for (const auto &paths : { std::vector<std::string>{ "--path", "/stream/*", "--path", "/media/*" },
                             std::vector<std::string>{ "--path", "/media/*", "--path", "/stream/*" } }) {
    std::vector<std::string> args = { "--format", "request" };
    args.insert (args.end (), paths.begin (), paths.end ());
    args.push_back ("-");
    ToolRun run = run_tool (args, log);
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (run.err, checked);
  }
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
