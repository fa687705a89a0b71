// url-option-parse's line reader and log formats, on their own.
#include "input.h"
#include "log-format.h"
#include "request.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// One row of LOG_CASES, holding either a refusal or a target. A row that expects a refusal leaves
// `target` empty, and the test does not compare it.
struct LogCase {
  const char *name;
  InputFormat format;
  // A std::string and not a C string, so that a row can hold a NUL byte. Such rows give the length
  // themselves: the request part of "nul_byte_kept" is 29 bytes, where a plain literal would end
  // at the NUL after 11.
  std::string line;
  const char *refusal; // nullptr: the line is read
  std::string target = {};
};

// Must stay above HOST and LOG_CASES: the constants of one source file are initialized in the
// order in which they are defined, and both are built from this one.
const std::string TIME = "[24/Dec/2026:06:00:00 +0000]";
// Everything before the request field, with the space that separates them, so that a row appends
// its opening quote directly. Rows that test the address, the user or the time write out their own
// prefix.
const std::string HOST = "192.0.2.10 - - " + TIME + " ";

// Combined and common lines: the target as the client sent it, log escapes
// undone, or what the format expected.
const LogCase LOG_CASES[] = {
  { "combined", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 512 \"-\" \"curl/7.88.1\"", nullptr, "/s?fps=1" },
  { "common", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.0\" 200 512", nullptr, "/s?fps=1" },
  { "no_bytes", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 304 -", nullptr, "/s?fps=1" },
  { "user_and_ident", INPUT_FORMAT_COMBINED, "192.0.2.10 ident bob " + TIME + " \"GET /s?a=1 HTTP/1.1\" 200 1", nullptr, "/s?a=1" },
  { "ipv6", INPUT_FORMAT_COMBINED, "2001:db8::17 - - " + TIME + " \"GET /s?fps=1 HTTP/1.1\" 200 1 \"-\" \"-\"", nullptr, "/s?fps=1" },
  { "ipv4_mapped", INPUT_FORMAT_COMBINED, "::ffff:192.0.2.1 - - " + TIME + " \"GET /s?fps=1 HTTP/2.0\" 200 1", nullptr, "/s?fps=1" },
  { "rtsp", INPUT_FORMAT_COMBINED, HOST + "\"DESCRIBE rtsp://cam.example/media?fps=30 RTSP/1.0\" 200 1", nullptr,
    "rtsp://cam.example/media?fps=30" },
  { "escaped_quote", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?p=a\\\"b HTTP/1.1\" 200 1 \"-\" \"-\"", nullptr, "/s?p=a\"b" },
  { "hex_quote", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?p=\\x22x\\x22 HTTP/1.1\" 200 1", nullptr, "/s?p=\"x\"" },
  { "escaped_backslash", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?p=a\\\\b HTTP/1.1\" 200 1", nullptr, "/s?p=a\\b" },
  { "escaped_tab", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?p=a\\tb HTTP/1.1\" 200 1", nullptr, "/s?p=a\tb" },
  { "escaped_nul", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?p=\\x00 HTTP/1.1\" 200 1", nullptr, std::string ("/s?p=\0", 6) },
  { "nul_byte_kept", INPUT_FORMAT_COMBINED, HOST + std::string ("\"GET /s?p=a\0b HTTP/1.1\" 200 1", 29), nullptr,
    std::string ("/s?p=a\0b", 8) },
  { "unknown_escape_kept", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?p=\\q\\x2 HTTP/1.1\" 200 1", nullptr, "/s?p=\\q\\x2" },
  { "quote_in_agent", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?a=1 HTTP/1.1\" 200 1 \"-\" \"Cam \\\"viewer\\\"\"", nullptr, "/s?a=1" },
  { "dash_request", INPUT_FORMAT_COMBINED, HOST + "\"-\" 408 0 \"-\" \"-\"", "request field is not METHOD TARGET PROTOCOL" },
  { "tls_handshake", INPUT_FORMAT_COMBINED, HOST + "\"\\x16\\x03\\x01\\x02\\x00\\x01\" 400 157 \"-\" \"-\"",
    "request field is not METHOD TARGET PROTOCOL" },
  { "no_protocol", INPUT_FORMAT_COMBINED, HOST + "\"GET /\" 400 0", "request field is not METHOD TARGET PROTOCOL" },
  { "space_in_target", INPUT_FORMAT_COMBINED, HOST + "\"GET /a b HTTP/1.1\" 400 0", "request field is not METHOD TARGET PROTOCOL" },
  { "cut_in_time", INPUT_FORMAT_COMBINED, "192.0.2.10 - - [24/Dec/2026:06", "not a combined log line" },
  { "cut_in_request", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1", "not a combined log line" },
  { "cut_after_escape", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\\\" 200 1", "not a combined log line" },
  { "cut_in_status", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 20", "not a combined log line" },
  { "cut_in_agent", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 1 \"-\" \"Mozilla/5.0 (X11;",
    "not a combined log line" },
  { "referer_alone", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 1 \"-\"", "not a combined log line" },
  // Fields that servers add after the agent are not read.
  { "extra_field", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 1 \"-\" \"-\" \"x\"", nullptr, "/s?fps=1" },
  { "nginx_fields", INPUT_FORMAT_COMBINED,
    HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 1 \"-\" \"curl/7.88.1\" 0.005 \"192.0.2.99:8080\" \"a b\"", nullptr, "/s?fps=1" },
  { "extra_after_bytes", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 1 0.005", "not a combined log line" },
  { "agent_run_on", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 1 \"-\" \"-\"x", "not a combined log line" },
  { "trailing_space", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 1 ", "not a combined log line" },
  { "two_spaces", INPUT_FORMAT_COMBINED, "192.0.2.10  - - " + TIME + " \"GET /s?fps=1 HTTP/1.1\" 200 1", "not a combined log line" },
  { "no_time", INPUT_FORMAT_COMBINED, "192.0.2.10 - - \"GET /s?fps=1 HTTP/1.1\" 200 1", "not a combined log line" },
  { "bad_bytes", INPUT_FORMAT_COMBINED, HOST + "\"GET /s?fps=1 HTTP/1.1\" 200 1k", "not a combined log line" },
  { "query_string", INPUT_FORMAT_COMBINED, "fps=1", "not a combined log line" },
  { "empty_combined", INPUT_FORMAT_COMBINED, "", "not a combined log line" },

  // Request lines, as sent: no log escapes to undo.
  { "get", INPUT_FORMAT_REQUEST, "GET /stream/video.cgi?fps=30 HTTP/1.1", nullptr, "/stream/video.cgi?fps=30" },
  { "describe", INPUT_FORMAT_REQUEST, "DESCRIBE rtsp://cam.example/media?fps=30 RTSP/1.0", nullptr,
    "rtsp://cam.example/media?fps=30" },
  { "options_star", INPUT_FORMAT_REQUEST, "OPTIONS * RTSP/1.0", nullptr, "*" },
  { "http2", INPUT_FORMAT_REQUEST, "GET /s?a=1 HTTP/2", nullptr, "/s?a=1" },
  { "nul_byte_as_sent", INPUT_FORMAT_REQUEST, std::string ("GET /s?p=a\0b HTTP/1.1", 21), nullptr,
    std::string ("/s?p=a\0b", 8) },
  { "backslash_as_sent", INPUT_FORMAT_REQUEST, "GET /s?p=\\x22 HTTP/1.1", nullptr, "/s?p=\\x22" },
  { "two_words", INPUT_FORMAT_REQUEST, "GET /s?fps=1", "request line is not METHOD TARGET PROTOCOL" },
  { "four_words", INPUT_FORMAT_REQUEST, "GET /s?fps=1 HTTP/1.1 x", "request line is not METHOD TARGET PROTOCOL" },
  { "leading_space", INPUT_FORMAT_REQUEST, " GET /s?fps=1 HTTP/1.1", "request line is not METHOD TARGET PROTOCOL" },
  { "double_space", INPUT_FORMAT_REQUEST, "GET  /s?fps=1 HTTP/1.1", "request line is not METHOD TARGET PROTOCOL" },
  { "method_not_token", INPUT_FORMAT_REQUEST, "G(T /s?fps=1 HTTP/1.1", "request line is not METHOD TARGET PROTOCOL" },
  { "protocol_without_version", INPUT_FORMAT_REQUEST, "GET /s?fps=1 HTTP/", "request line is not METHOD TARGET PROTOCOL" },
  { "protocol_cut_version", INPUT_FORMAT_REQUEST, "GET /s?fps=1 HTTP/1.", "request line is not METHOD TARGET PROTOCOL" },
  { "protocol_not_a_name", INPUT_FORMAT_REQUEST, "GET /s?fps=1 1.1", "request line is not METHOD TARGET PROTOCOL" },
  { "empty_request", INPUT_FORMAT_REQUEST, "", "request line is not METHOD TARGET PROTOCOL" },
};

// GoogleTest would print a case's bytes, padding included.
void
PrintTo (const LogCase &c, std::ostream *os)
{
  *os << c.name;
}

class LogFormatTest : public ::testing::TestWithParam<LogCase> {};

// Runs once for each row. A refusal must give the exact message and no target; a line that is read
// must give the target byte for byte.
TEST_P (LogFormatTest, ReadsTheTargetOrSaysWhatWasExpected)
{
  const LogCase &c = GetParam ();
  // Starts as nullptr so that the refusal branch can see that no target was given, and so that
  // g_free below is valid on either branch.
  gchar *target = nullptr;
  gsize length = 0;
  LogFields fields = {};
  GError *error = nullptr;
  // The line goes in as pointer and size, so a NUL byte in it does not cut it short.
  const gboolean read = log_format_read (c.format, c.line.data (), c.line.size (), &fields, &target, &length, &error);
  if (c.refusal) {
    EXPECT_FALSE (read);
    // An assertion and not an expectation: g_error_matches is false for a null error, so the test
    // returns here before the next line reads the message.
    ASSERT_TRUE (g_error_matches (error, URL_OPTION_PARSE_ERROR, URL_OPTION_PARSE_ERROR_FORMAT));
    EXPECT_STREQ (error->message, c.refusal);
    EXPECT_EQ (target, nullptr);
    g_clear_error (&error);
  } else {
    // GoogleTest evaluates the streamed message only when the check fails, so `error` is not
    // dereferenced after a successful read.
    EXPECT_TRUE (read) << error->message;
    ASSERT_NE (target, nullptr);
    // Built from `length`, as a target may contain a NUL: "escaped_nul" expects six bytes, and a C
    // string comparison would stop after five.
    EXPECT_EQ (std::string (target, length), c.target);
    // The terminator lies just past the counted bytes and is not part of `length`.
    EXPECT_EQ (target[length], '\0');
  }
  g_free (target);
}

// The row's name becomes the end of the test's name, so names must be unique within the table and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Lines, LogFormatTest, ::testing::ValuesIn (LOG_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

TEST (LogFormat, FormatNames)
{
  // Each accepted name below differs from the value held before it, so a call that returned TRUE
  // without storing the format would fail the next check.
  InputFormat format = INPUT_FORMAT_QUERY;
  EXPECT_TRUE (input_format_from_name ("combined", &format));
  EXPECT_EQ (format, INPUT_FORMAT_COMBINED);
  EXPECT_TRUE (input_format_from_name ("request", &format));
  EXPECT_EQ (format, INPUT_FORMAT_REQUEST);
  EXPECT_TRUE (input_format_from_name ("query", &format));
  EXPECT_EQ (format, INPUT_FORMAT_QUERY);
  // Names match by exact case. "common" is no format name, although the combined format reads
  // common lines too. The last check shows that neither refused name changed `format`.
  EXPECT_FALSE (input_format_from_name ("Combined", &format));
  EXPECT_FALSE (input_format_from_name ("common", &format));
  EXPECT_EQ (format, INPUT_FORMAT_QUERY);
}

// What a reader gives for `input`, one event a line: "N:TEXT" for a
// line, "N:long" for one longer than the limit, "end" at the end; or the
// error's message.
std::string
read_all (const std::string &input, gsize max_length, gboolean skip_comments, guint64 first_line = 1)
{
  // A file, not a pipe, which would take only its buffer's size.
  FILE *file = tmpfile ();
  // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in a
  // function that returns void.
  EXPECT_NE (file, nullptr);
  EXPECT_EQ (fwrite (input.data (), 1, input.size (), file), input.size ());
  // The reader works on the descriptor and not on the FILE: the buffered bytes must reach the file
  // first, and the offset must go back to the start, or the reader would find nothing.
  fflush (file);
  rewind (file);
  LineReader *reader = line_reader_new (fileno (file), max_length, skip_comments);
  if (first_line != 1)
    line_reader_set_first_line (reader, first_line);
  std::string events;
  LineReaderResult result;
  Line line = {};
  GError *error = nullptr;
  // Ends on a failed read or at the end of the input. The loop passes TRUE and has no branch for
  // LINE_READER_WOULD_BLOCK, the result that the pipe test below gets with FALSE.
  while (line_reader_next (reader, TRUE, &result, &line, &error) && result != LINE_READER_END) {
    events += std::to_string (line.number) + ":";
    if (result == LINE_READER_LONG_LINE) {
      events += "long\n";
    } else {
      EXPECT_EQ (line.text[line.length], '\0');
      events += std::string (line.text, line.length) + "\n";
    }
  }
  // The last event has no newline after it. A read error takes the place of "end", so it can't
  // pass for a complete read.
  events += error ? error->message : "end";
  g_clear_error (&error);
  line_reader_free (reader);
  fclose (file);
  return events;
}

// One row of LINE_CASES: an input, the reader's two settings, and the events expected from
// read_all.
struct LineCase {
  const char *name;
  std::string input;
  // In bytes; 0 sets no limit. With 8, "12345678" before CR LF fits, but before CR CR LF it is
  // long: only the last CR is dropped, which leaves nine bytes.
  gsize max_length;
  // Skipped comments still count in the numbering. Only a "#" at the very start makes a comment,
  // so " #b=1" is given as a line, and a comment over the limit is still reported as long.
  gboolean skip_comments;
  std::string events;
};

// What counts as a line: its end, the lines skipped, the byte-order mark,
// and the limit on its length, a CR before its LF not counted.
const LineCase LINE_CASES[] = {
  { "lines_as_written", "a=1\n b=2 \nc=3", 0, TRUE, "1:a=1\n2: b=2 \n3:c=3\nend" },
  { "cr_before_lf_dropped", "a=1\r\nb=2\r\r\nc\rd=3\n", 0, TRUE, "1:a=1\n2:b=2\r\n3:c\rd=3\nend" },
  { "blank_lines_counted", "\n \t\n\r\na=1\n", 0, TRUE, "4:a=1\nend" },
  { "comments_skipped", "# x\na=1\n #b=1\n", 0, TRUE, "2:a=1\n3: #b=1\nend" },
  { "comments_kept", "#a=1\n", 0, FALSE, "1:#a=1\nend" },
  { "byte_order_mark_first", "\xef\xbb\xbf#c\n\xef\xbb\xbf" "a=1\n", 0, TRUE, "2:\xef\xbb\xbf" "a=1\nend" },
  { "byte_order_mark_alone", "\xef\xbb\xbf\na=1", 0, TRUE, "2:a=1\nend" },
  { "nul_byte_kept", std::string ("a=\0b\n", 5), 0, TRUE, std::string ("1:a=\0b\nend", 10) },
  { "within_limit", "12345678\n12345678\r\n", 8, TRUE, "1:12345678\n2:12345678\nend" },
  { "over_limit", "123456789\nfps=1\n123456789\r\n12345678\r\r\n", 8, TRUE,
    "1:long\n2:fps=1\n3:long\n4:long\nend" },
  { "last_line_over_limit", "a=1\n123456789", 8, TRUE, "1:a=1\n2:long\nend" },
  { "comment_over_limit", "#23456789\n", 8, TRUE, "1:long\nend" },
  { "no_limit", std::string (100000, 'x') + "\n", 0, TRUE, "1:" + std::string (100000, 'x') + "\nend" },
  { "limit_over_blocks", std::string (200000, 'x') + "\na=1\n", 1000, TRUE, "1:long\n2:a=1\nend" },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. Without it, a failure could print inputs of up to 200,000 bytes.
void
PrintTo (const LineCase &c, std::ostream *os)
{
  *os << c.name;
}

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P (LineReaderTest, GivesTheLinesOfRequests)
{
  const LineCase &c = GetParam ();
  // Comparing the whole transcript checks text, numbers and order at once, and also that no extra
  // line was given.
  EXPECT_EQ (read_all (c.input, c.max_length, c.skip_comments), c.events);
}

INSTANTIATE_TEST_SUITE_P (Inputs, LineReaderTest, ::testing::ValuesIn (LINE_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// A part of a file that starts at a later line: numbered from it, blank
// lines and long lines counted, and a byte-order mark there is text.
TEST (LineReader, NumbersAPartOfAFileFromItsFirstLine)
{
  EXPECT_EQ (read_all ("\xef\xbb\xbf" "a=1\n\n123456789\nb=2", 8, TRUE, 41),
             "41:\xef\xbb\xbf" "a=1\n43:long\n44:b=2\nend");
}

// A line longer than a pipe's buffer arrives in many reads. The reader
// looks at each byte once: a reader that scanned the partial line again on
// each read would look at about 1 GB here (a 200 MB line once took 7 s).
TEST (LineReader, LongLineFromAPipeIsScannedOnce)
{
  // 4096 * 512 makes a line of 2,097,152 bytes.
  const std::size_t chunk = 4096, chunks = 512;
  // The first LF ends the long line; the rest is a second, short line, which shows that the reader
  // goes on correctly after it.
  const std::string tail = "\nfps=1\n";
  int fds[2];
  ASSERT_EQ (pipe (fds), 0);
  // No limit, so the line has to be kept whole and not reported as long.
  LineReader *reader = line_reader_new (fds[0], 0, TRUE);
  const std::string block (chunk, 'x');
  LineReaderResult result;
  Line line = {};

  // Writer and reader share this thread, so each chunk is read before the next is written;
  // otherwise the pipe would fill and write would block. With no LF yet, each call must return
  // without a line.
  for (std::size_t i = 0; i < chunks; i++) {
    ASSERT_EQ (write (fds[1], block.data (), chunk), (ssize_t) chunk);
    ASSERT_TRUE (line_reader_next (reader, FALSE, &result, &line, nullptr));
    ASSERT_EQ (result, LINE_READER_WOULD_BLOCK) << "chunk " << i;
  }
  ASSERT_EQ (write (fds[1], tail.data (), tail.size ()), (ssize_t) tail.size ());
  // A pipe reports its end only once its write end is closed. Left open, the blocking reads below
  // would wait forever after "fps=1".
  close (fds[1]);

  std::vector<std::string> lines;
  while (line_reader_next (reader, TRUE, &result, &line, nullptr) && result == LINE_READER_LINE)
    lines.emplace_back (line.text, line.length);
  // A long-line result would stop the loop too, so the reason for stopping is checked.
  EXPECT_EQ (result, LINE_READER_END);
  // Asserted because the checks below index both lines.
  ASSERT_EQ (lines.size (), 2u);
  // Size and content are checked apart, so a failure does not print two million characters.
  EXPECT_EQ (lines[0].size (), chunk * chunks);
  EXPECT_EQ (lines[0].find_first_not_of ('x'), std::string::npos);
  EXPECT_EQ (lines[1], "fps=1");
  // 2,097,152 bytes and the 7 of the tail, both LFs included: 2,097,159 exactly. Any byte looked
  // at twice would raise the count.
  EXPECT_EQ (line_reader_bytes_scanned (reader), chunk * chunks + tail.size ());
  line_reader_free (reader);
  close (fds[0]);
}

} // namespace
