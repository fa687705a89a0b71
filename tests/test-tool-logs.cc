// url-option-parse over a day's logs: rotated files read decompressed,
// standard input named by --label, the counts of --summary, and the
// progress shown on a terminal.
#include "test-tool.h"

#include <lzma.h>
#include <zstd.h>

#include <cstdio>

namespace {

enum class Codec { GZIP, ZSTD, XZ };

// `text` compressed as gzip (through GIO, as gzip writes it), zstd or xz.
std::string
compress (Codec codec, const std::string &text)
{
  if (codec == Codec::ZSTD) {
    std::string out (ZSTD_compressBound (text.size ()), '\0');
    size_t size = ZSTD_compress (out.data (), out.size (), text.data (), text.size (), 3);
    EXPECT_FALSE (ZSTD_isError (size));
    out.resize (size);
    return out;
  }
  if (codec == Codec::XZ) {
    std::string out (lzma_stream_buffer_bound (text.size ()), '\0');
    size_t size = 0;
    EXPECT_EQ (lzma_easy_buffer_encode (6, LZMA_CHECK_CRC64, nullptr, (const uint8_t *) text.data (), text.size (),
                                        (uint8_t *) out.data (), &size, out.size ()),
               LZMA_OK);
    out.resize (size);
    return out;
  }
  GZlibCompressor *compressor = g_zlib_compressor_new (G_ZLIB_COMPRESSOR_FORMAT_GZIP, 6);
  std::string out (text.size () + 1024, '\0');
  gsize read = 0, written = 0;
  EXPECT_EQ (g_converter_convert (G_CONVERTER (compressor), text.data (), text.size (), out.data (), out.size (),
                                  G_CONVERTER_INPUT_AT_END, &read, &written, nullptr),
             G_CONVERTER_FINISHED);
  g_object_unref (compressor);
  out.resize (written);
  return out;
}

// A directory for the logs of one test, removed with what it holds.
struct LogDir {
  std::string path;
  std::vector<std::string> files;
  LogDir ()
  {
    gchar *made = g_dir_make_tmp ("url-option-parse-XXXXXX", nullptr);
    EXPECT_NE (made, nullptr);
    path = made ? made : "";
    g_free (made);
  }
  ~LogDir ()
  {
    for (const std::string &file : files)
      g_unlink (file.c_str ());
    g_rmdir (path.c_str ());
  }
  std::string add (const std::string &name, const std::string &contents)
  {
    std::string file = path + "/" + name;
    EXPECT_TRUE (g_file_set_contents (file.c_str (), contents.data (), (gssize) contents.size (), nullptr));
    files.push_back (file);
    return file;
  }
};

// run_tool() with standard output to a file: a pipe's output of many
// megabytes, read as it grows, takes minutes under AddressSanitizer.
ToolRun
run_tool_to_file (const std::vector<std::string> &args)
{
  const std::string out_path = temp_file ("");
  std::string script = "exec \"$URL_OPTION_PARSE\"";
  for (const std::string &arg : args)
    script += " '" + arg + "'";
  ToolRun run = run_shell (script + " > '" + out_path + "'");
  gchar *contents = nullptr;
  gsize size = 0;
  EXPECT_TRUE (g_file_get_contents (out_path.c_str (), &contents, &size, nullptr));
  run.out.assign (contents ? contents : "", size);
  g_free (contents);
  g_unlink (out_path.c_str ());
  return run;
}

// lines_of() without g_strsplit(), which AddressSanitizer's strstr makes
// cost the square of the text's length.
std::vector<std::string>
split_lines (const std::string &text)
{
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < text.size (); start = end + 1) {
    end = text.find ('\n', start);
    if (end == std::string::npos)
      end = text.size ();
    if (end > start)
      lines.push_back (text.substr (start, end - start));
  }
  return lines;
}

struct CodecCase {
  const char *name;
  Codec codec;
  const char *suffix;
};

const CodecCase CODECS[] = {
  { "gzip", Codec::GZIP, ".gz" },
  { "zstd", Codec::ZSTD, ".zst" },
  { "xz", Codec::XZ, ".xz" },
};

class ToolCompressedLog : public testing::TestWithParam<CodecCase> {};

INSTANTIATE_TEST_SUITE_P (Codecs, ToolCompressedLog, testing::ValuesIn (CODECS),
                          [] (const testing::TestParamInfo<CodecCase> &info) { return info.param.name; });

// Lines of a day's log: refusals at known lines, and enough lines that the
// compressed data arrives in several reads.
std::string
day_log (int lines)
{
  std::string log;
  for (int i = 1; i <= lines; i++)
    log += i % 1000 == 0 ? "fps=abc\n" : "videocodec=h264&resolution=1920x1080&fps=" + std::to_string (i % 60 + 1) + "\n";
  return log;
}

// A compressed log gives what the same log gives uncompressed, its
// messages naming the compressed file; concatenated members or frames
// (files compressed apart and joined, as zcat reads them) go on with the
// line numbers.
TEST_P (ToolCompressedLog, GivesTheLinesOfTheLogNamingTheFile)
{
  LogDir dir;
  const std::string log = day_log (20000);
  const std::string plain = dir.add ("access.log", log);
  const std::string compressed = dir.add (std::string ("access.log.1") + GetParam ().suffix,
                                          compress (GetParam ().codec, log));
  const std::string joined = dir.add (std::string ("joined") + GetParam ().suffix,
                                      compress (GetParam ().codec, "fps=1\n") + compress (GetParam ().codec, "fps=x\n"));

  ToolRun expected = run_tool_to_file ({ "--json", "-q", "-f", plain });
  ToolRun run = run_tool_to_file ({ "--json", "-q", "-f", compressed });
  EXPECT_EQ (run.status, 1);
  ASSERT_EQ (expected.status, 1);
  std::string renamed = expected.out;
  for (size_t at = 0; (at = renamed.find (plain, at)) != std::string::npos; at += compressed.size ())
    renamed.replace (at, plain.size (), compressed);
  EXPECT_EQ (run.out, renamed);
  EXPECT_EQ (split_lines (run.out).size (), 20u);

  ToolRun text = run_tool ({ "-f", compressed, "-q" });
  EXPECT_EQ (text.status, 1);
  EXPECT_EQ (split_lines (text.err)[0],
             "url-option-parse: " + compressed + ":1000: fps=abc: non-integer value for numerator in option fps: abc");

  ToolRun members = run_tool ({ "-f", joined });
  EXPECT_EQ (members.status, 1);
  EXPECT_EQ (members.err, "url-option-parse: " + joined + ":2: fps=x: non-integer value for numerator in option fps: x\n");
  EXPECT_EQ (members.out, "fps=1\n  option  type       value\n  fps     GFraction  1/1\n");
}

// A compressed file cut short, or damaged, gives the lines it holds in
// full and then an error of that file, status 2; the files after it are
// checked. A name without a compressed suffix is read as it is.
TEST_P (ToolCompressedLog, CutOrDamagedFileIsAnErrorAfterItsLines)
{
  LogDir dir;
  const std::string log = day_log (50000);
  const std::string data = compress (GetParam ().codec, log);
  const std::string cut = dir.add (std::string ("cut") + GetParam ().suffix, data.substr (0, data.size () / 2));
  std::string damaged_data = data;
  for (size_t i = data.size () / 2; i < data.size () / 2 + 64; i++)
    damaged_data[i] = (char) ~damaged_data[i];
  const std::string damaged = dir.add (std::string ("damaged") + GetParam ().suffix, damaged_data);
  const std::string empty = dir.add (std::string ("empty") + GetParam ().suffix, "");
  const std::string next = dir.add ("next.log", "fps=abc\n");

  for (const std::string &file : { cut, damaged, empty }) {
    ToolRun run = run_tool_to_file ({ "--json", "-f", file, "-f", next });
    EXPECT_EQ (run.status, 2) << file;
    std::vector<std::string> records = split_lines (run.out);
    ASSERT_FALSE (records.empty ()) << file;
    // Every line given is a whole line of the log, in order, then the next file's.
    EXPECT_LT (records.size () - 1, 50000u) << file;
    if (file != empty) {
      EXPECT_GT (records.size (), 1u) << file;
    }
    for (size_t i = 0; i + 1 < records.size (); i++)
      ASSERT_NE (records[i].find ("\"file\":\"" + file + "\",\"line\":" + std::to_string (i + 1) + ","),
                 std::string::npos) << records[i];
    EXPECT_NE (records.back ().find ("\"file\":\"" + next + "\",\"line\":1,"), std::string::npos) << records.back ();
    std::vector<std::string> messages = split_lines (run.err);
    ASSERT_EQ (messages.size (), 1u) << run.err;
    EXPECT_EQ (messages[0].rfind ("url-option-parse: " + file + ": ", 0), 0u) << messages[0];
    EXPECT_NE (messages[0].find (file == cut || file == empty ? "truncated compressed file" : "corrupt compressed file"),
               std::string::npos) << messages[0];
  }

  // The suffix decides, not the contents: compressed bytes under a plain
  // name are lines like any other, and standard input is never decompressed.
  const std::string misnamed = dir.add ("misnamed.log", "fps=1\n");
  EXPECT_EQ (run_tool ({ "-q", "-f", misnamed }).status, 0);
  EXPECT_EQ (run_tool ({ "-q", "-f", "-" }, "fps=1\n").status, 0);
}

// --label names standard input in messages and records, as grep's does;
// the files named on the command line keep their names.
TEST (ToolLabel, NamesStandardInput)
{
  LogDir dir;
  const std::string file = dir.add ("b.log", "fps=abc\n");
  ToolRun run = run_tool ({ "--label", "access.log.2", "-", "-f", file }, "fps=1\n\nfps=xyz\n");
  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.err, "url-option-parse: access.log.2:3: fps=xyz: non-integer value for numerator in option fps: xyz\n"
                      "url-option-parse: " + file + ":1: fps=abc: non-integer value for numerator in option fps: abc\n");
  ToolRun json = run_tool ({ "--json", "--label", "access.log.2", "-f", "-" }, "fps=xyz\n");
  EXPECT_NE (json.out.find ("\"file\":\"access.log.2\",\"line\":1,"), std::string::npos) << json.out;
  ToolRun directory = run_shell ("\"$URL_OPTION_PARSE\" --label camera.log - < /");
  EXPECT_EQ (directory.status, 2);
  EXPECT_EQ (directory.err, "url-option-parse: camera.log: Is a directory\n");
}

// A log with requests of each kind of outcome.
const char *const SUMMARY_LOG = "fps=30\n"
                                "fps=abc\n"
                                "fps=xyz\n"
                                "videocodec=jpeg&compression=500\n"
                                "videocodec=jpeg&compression=-1\n"
                                "videocodec=mjpeg\n"
                                "videocodec=h264&videoframeskipmode=bad\n"
                                "videocodec=h264&videoframeskipmode=worse\n"
                                "resolutoin=1x2&fsp=3\n"
                                "fsp=4\n"
                                "resolution=640x480&fsp=5\n"
                                "gop=7\n";

// --summary counts the requests, those parsed and refused, --strict's
// among them, the refusals by their message with the value left out, and
// the unconverted options by name; by count, then by name.
TEST (ToolSummary, CountsTheRunAsText)
{
  ToolRun run = run_tool ({ "--summary", "-q", "--strict", "--video", "jpeg:jpeg,h264", "-f", "-" }, SUMMARY_LOG);
  EXPECT_EQ (run.status, 1);
  const std::string counts = run.err.substr (run.err.find ("\n12 requests") + 1);
  EXPECT_EQ (counts, "12 requests, 1 parsed, 11 refused (4 by --strict)\n"
                     "refusals:\n"
                     "  2  non-integer value for numerator in option fps\n"
                     "  2  not a valid value for option videoframeskipmode\n"
                     "  2  value out of range for option compression\n"
                     "  1  did not find media type in supported formats\n"
                     "unconverted options:\n"
                     "  3  fsp\n"
                     "  1  gop\n"
                     "  1  resolutoin\n");
  // Without --strict the same requests parse; the counts come last.
  ToolRun loose = run_tool ({ "--summary", "--unconverted", "-f", "-" }, SUMMARY_LOG);
  EXPECT_NE (loose.err.find ("12 requests, 5 parsed, 7 refused (0 by --strict)\n"), std::string::npos) << loose.err;
  EXPECT_TRUE (g_str_has_suffix (loose.err.c_str (), "\n  1  resolutoin\n")) << loose.err;
}

// With --json the summary is one JSON object on the last line of standard
// error: standard output stays records only. The counts are the same
// bytes whatever --jobs, and a line refused for its length is counted.
TEST (ToolSummary, JsonIsOneObjectTheSameForAnyJobs)
{
  std::string log;
  for (int i = 0; i < 600; i++)
    log += std::string (SUMMARY_LOG) + std::string (2000, 'x') + "\n";
  std::string first;
  for (const char *jobs : { "1", "3", "16" }) {
    const std::string input = temp_file (log);
    ToolRun run = run_tool_to_file (
        { "--summary", "--json", "--unconverted", "--max-line-length", "1000", "-j", jobs, "-f", input });
    g_unlink (input.c_str ());
    EXPECT_EQ (run.status, 1);
    for (const std::string &record : split_lines (run.out))
      ASSERT_EQ (record.rfind ("{\"request\":", 0), 0u) << record;
    std::vector<std::string> messages = split_lines (run.err);
    ASSERT_FALSE (messages.empty ());
    const std::string summary = messages.back ();
    if (first.empty ())
      first = summary;
    EXPECT_EQ (summary, first) << "-j " << jobs;
  }
  EXPECT_EQ (first, "{\"requests\":7800,\"parsed\":3000,\"refused\":4800,\"strict_refused\":0,"
                    "\"refusals\":[{\"message\":\"non-integer value for numerator in option fps\",\"count\":1200},"
                    "{\"message\":\"not a valid value for option videoframeskipmode\",\"count\":1200},"
                    "{\"message\":\"value out of range for option compression\",\"count\":1200},"
                    "{\"message\":\"did not find media type in supported formats\",\"count\":600},"
                    "{\"message\":\"line longer than 1000 bytes\",\"count\":600}],"
                    "\"unconverted\":[{\"option\":\"fsp\",\"count\":1800},{\"option\":\"gop\",\"count\":600},"
                    "{\"option\":\"resolutoin\",\"count\":600}]}");
  JsonParser *parser = json_parser_new ();
  JsonObject *object = parse_json_line (parser, first);
  ASSERT_NE (object, nullptr);
  EXPECT_EQ (json_object_get_int_member (object, "requests"), 7800);
  g_object_unref (parser);
}

// A refusal is counted by its text as the summary writes it. Text shows
// each byte that is not UTF-8 as itself, so such messages stay apart;
// JSON writes every one as U+FFFD, as the records do, so messages that
// differ only there are one entry.
TEST (ToolSummary, CountsRefusalsByTheTextItWrites)
{
  const std::string log = "camera\xff\ncamera\xfe\ncamera\xff\ncamera\xc3\xa9\n";
  ToolRun text = run_tool ({ "--summary", "-q", "-f", "-" }, log);
  EXPECT_EQ (text.status, 1);
  EXPECT_TRUE (g_str_has_suffix (text.err.c_str (), "\n4 requests, 0 parsed, 4 refused (0 by --strict)\n"
                                                    "refusals:\n"
                                                    "  2  option camera\\xff lacks =\n"
                                                    "  1  option camera\xc3\xa9 lacks =\n"
                                                    "  1  option camera\\xfe lacks =\n"))
      << text.err;

  for (const char *jobs : { "1", "4" }) {
    ToolRun json = run_tool ({ "--summary", "--json", "-j", jobs, "-f", "-" }, log);
    EXPECT_EQ (json.status, 1);
    std::vector<std::string> records = split_lines (json.out);
    ASSERT_EQ (records.size (), 4u) << json.out;
    EXPECT_NE (records[1].find ("\"message\":\"option camera\xef\xbf\xbd lacks =\""), std::string::npos) << records[1];
    EXPECT_EQ (split_lines (json.err).back (),
               "{\"requests\":4,\"parsed\":0,\"refused\":4,\"strict_refused\":0,"
               "\"refusals\":[{\"message\":\"option camera\xef\xbf\xbd lacks =\",\"count\":3},"
               "{\"message\":\"option camera\xc3\xa9 lacks =\",\"count\":1}],\"unconverted\":[]}")
        << "-j " << jobs;
  }
}

// What the tool writes to a terminal on its standard error, and its
// standard output, run over `args`: the terminal is a pseudo-terminal.
struct TerminalRun {
  int status;
  std::string out;
  std::string terminal;
};

TerminalRun
run_on_terminal (const std::vector<std::string> &args)
{
  int controller = posix_openpt (O_RDWR | O_NOCTTY);
  EXPECT_GE (controller, 0);
  EXPECT_EQ (grantpt (controller), 0);
  EXPECT_EQ (unlockpt (controller), 0);
  int terminal = open (ptsname (controller), O_RDWR | O_NOCTTY);
  EXPECT_GE (terminal, 0);

  // Standard output to a file, so that the terminal can be read first.
  const std::string out_path = temp_file ("");
  GSubprocessLauncher *launcher = g_subprocess_launcher_new (G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_set_stdout_file_path (launcher, out_path.c_str ());
  g_subprocess_launcher_take_stderr_fd (launcher, terminal);
  std::vector<const gchar *> argv = { g_getenv ("URL_OPTION_PARSE") };
  for (const std::string &arg : args)
    argv.push_back (arg.c_str ());
  argv.push_back (nullptr);
  GSubprocess *process = g_subprocess_launcher_spawnv (launcher, argv.data (), nullptr);
  g_object_unref (launcher); // closes the terminal's side here
  EXPECT_NE (process, nullptr);
  TerminalRun run{ -1, "", "" };
  if (!process)
    return run;
  // The terminal is read to its end, when the tool has closed it.
  char buffer[4096];
  ssize_t got;
  while ((got = read (controller, buffer, sizeof buffer)) > 0)
    run.terminal.append (buffer, (size_t) got);
  close (controller);
  EXPECT_TRUE (g_subprocess_wait (process, nullptr, nullptr));
  run.status = g_subprocess_get_if_exited (process) ? g_subprocess_get_exit_status (process) : -1;
  gchar *contents = nullptr;
  gsize size = 0;
  EXPECT_TRUE (g_file_get_contents (out_path.c_str (), &contents, &size, nullptr));
  run.out.assign (contents ? contents : "", size);
  g_free (contents);
  g_unlink (out_path.c_str ());
  g_object_unref (process);
  return run;
}

// What a terminal was given, its progress lines taken apart from the rest.
struct TerminalText {
  std::string rest;         // with each progress line and its removal taken out
  int progress_lines = 0;   // "\r" PROGRESS "\033[K"
  bool well_formed = true;  // each PROGRESS as the tool's is written
  bool written_over = false; // a message went on a progress line
};

TerminalText
take_apart (const std::string &terminal)
{
  static const std::string ERASE = "\033[K";
  TerminalText text;
  for (size_t i = 0; i < terminal.size ();) {
    size_t end = terminal[i] == '\r' ? terminal.find (ERASE, i) : std::string::npos;
    if (end == std::string::npos || terminal.find_first_of ("\r\n", i + 1) < end) {
      text.rest += terminal[i++];
      continue;
    }
    const std::string shown = terminal.substr (i + 1, end - i - 1);
    if (!shown.empty ()) {
      double read, total;
      char read_unit[8], total_unit[8];
      unsigned percent;
      unsigned long rate;
      int length = -1;
      text.progress_lines++;
      std::sscanf (shown.c_str (), "url-option-parse: %lf %7s of %lf %7s (%u%%), %lu lines/s%n", &read, read_unit,
                   &total, total_unit, &percent, &rate, &length);
      text.well_formed &= length == (int) shown.size () && read <= total && percent <= 100;
      i = end + ERASE.size ();
      text.written_over |= i < terminal.size () && terminal[i] != '\r';
    } else {
      i = end + ERASE.size ();
    }
  }
  return text;
}

// On a terminal a run over files shows the bytes read of the files' total
// and the lines a second, from a second into it, and takes the line off
// the terminal before each message and at the end: what is left is what a
// pipe would have been given. Standard output never holds it, and with
// --quiet there is none. The run is kept past the first second by a file
// that a shell writes one second late; the files after it show progress.
TEST (ToolProgress, ShowsOnATerminalOnly)
{
  LogDir dir;
  std::string log;
  for (int i = 1; i <= 20000; i++)
    log += i % 5000 == 0 ? "fps=abc\n" : "fps=" + std::to_string (i) + "\n";
  const std::string first = dir.add ("a.log", log), last = dir.add ("b.log", log);
  const std::string late = dir.path + "/late";
  ASSERT_EQ (mkfifo (late.c_str (), 0600), 0);
  dir.files.push_back (late);

  for (bool quiet : { false, true }) {
    GError *error = nullptr;
    const std::string writer = "sleep 1.2; echo fps=1 > '" + late + "'";
    const gchar *writer_argv[] = { "/bin/sh", "-c", writer.c_str (), nullptr };
    GSubprocess *late_writer = g_subprocess_newv (writer_argv, G_SUBPROCESS_FLAGS_NONE, &error);
    ASSERT_NE (late_writer, nullptr) << error->message;
    std::vector<std::string> args = { "--json", "-j", "1", "-f", first, "-f", late, "-f", last };
    if (quiet)
      args.insert (args.begin (), "--quiet");
    TerminalRun run = run_on_terminal (args);
    g_subprocess_wait (late_writer, nullptr, nullptr);
    g_object_unref (late_writer);
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.out.find_first_of ("\r\033"), std::string::npos);

    if (quiet) {
      EXPECT_EQ (run.terminal.find ('\r'), std::string::npos) << run.terminal;
      continue;
    }
    TerminalText text = take_apart (run.terminal);
    EXPECT_GT (text.progress_lines, 0) << run.terminal;
    EXPECT_TRUE (text.well_formed) << run.terminal;
    EXPECT_TRUE (g_str_has_suffix (run.terminal.c_str (), "\r\033[K")) << run.terminal;
    EXPECT_EQ (text.rest, "") << run.terminal;
  }
  // Refusals in text go to the terminal, each on a line of its own.
  GError *error = nullptr;
  const std::string writer = "sleep 1.2; echo fps=1 > '" + late + "'";
  const gchar *writer_argv[] = { "/bin/sh", "-c", writer.c_str (), nullptr };
  GSubprocess *late_writer = g_subprocess_newv (writer_argv, G_SUBPROCESS_FLAGS_NONE, &error);
  ASSERT_NE (late_writer, nullptr);
  TerminalRun text = run_on_terminal ({ "-j", "1", "-f", first, "-f", late, "-f", last });
  g_subprocess_wait (late_writer, nullptr, nullptr);
  g_object_unref (late_writer);
  TerminalText parts = take_apart (text.terminal);
  EXPECT_GT (parts.progress_lines, 0) << text.terminal;
  EXPECT_TRUE (parts.well_formed) << text.terminal;
  // A message never goes on the progress line: what follows a progress
  // line is its removal or the next one.
  EXPECT_FALSE (parts.written_over) << text.terminal;
  const std::string &messages = parts.rest;
  std::string expected;
  for (const std::string &file : { first, last })
    for (int line : { 5000, 10000, 15000, 20000 })
      expected += "url-option-parse: " + file + ":" + std::to_string (line) +
                  ": fps=abc: non-integer value for numerator in option fps: abc\r\n";
  EXPECT_EQ (messages, expected);
}

} // namespace
