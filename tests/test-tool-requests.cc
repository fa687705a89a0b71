// url-option-parse's way from a request to its bytes, in-process: a
// configuration made from a command line as the tool makes it, a request
// as a line of a file, and exactly what its report writes. Exit statuses,
// signals, limits and I/O are tested on the tool as a process.
#include "command-line.h"
#include "report.h"
#include "request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Written {
  std::string out;
  std::string err;
  bool refused;
};

// The report of `line`, read from "-" line 1 when `from_file`, under the
// configuration that `args` give.
Written
write_request (const std::vector<std::string> &args, const std::string &line, bool from_file)
{
  std::vector<gchar *> argv = { g_strdup ("url-option-parse") };
  for (const std::string &arg : args)
    argv.push_back (g_strdup (arg.c_str ()));
  argv.push_back (nullptr);
  // GOption moves the pointers of the array that it reads: a copy of it,
  // which the parse may replace with an array of its own.
  gchar **args_copy = static_cast<gchar **> (g_memdup2 (argv.data (), argv.size () * sizeof (gchar *)));
  gchar **args_left = args_copy;
  gint argc = (gint) argv.size () - 1;
  CommandLine command_line = {};
  GError *error = nullptr;
  Written written = { "", "", false };

  EXPECT_TRUE (command_line_parse (&command_line, &argc, &args_left, &error) &&
               config_prepare (&command_line.config, &error))
      << (error ? error->message : "");
  if (!error) {
    std::string text = line;
    Request request = { text.data (), text.size (), from_file ? "-" : nullptr, from_file ? 1u : 0u };
    RequestOutcome outcome = request_run (&command_line.config, &request);
    GString *out = g_string_new (nullptr), *err = g_string_new (nullptr);
    report_write (&command_line.config, &outcome, out, err);
    written = { std::string (out->str, out->len), std::string (err->str, err->len),
                (bool) request_outcome_is_refused (&command_line.config, &outcome) };
    request_outcome_clear (&outcome);
    g_string_free (out, TRUE);
    g_string_free (err, TRUE);
  }
  g_clear_error (&error);
  command_line_clear (&command_line);
  g_free (args_copy);
  for (gchar *arg : argv)
    g_free (arg);
  return written;
}

struct RequestCase {
  const char *name;
  std::vector<std::string> args;
  std::string line;
  bool refused;
  std::string out;
  std::string err;
  bool from_file = true;
};

const std::string U = "url-option-parse: ";
const std::string FPS_1 = "  option  type       value\n  fps     GFraction  1/1\n";

const RequestCase REQUEST_CASES[] = {
  { "sorted_aligned_table", {}, "videocodec=jpeg&resolution=1920x1080&fps=30000/1001&croppos=10,20&cropsize=640x480&mirror=1",
    false,
    "videocodec=jpeg&resolution=1920x1080&fps=30000/1001&croppos=10,20&cropsize=640x480&mirror=1\n"
    "  option      type           value\n"
    "  croppos     GUnsignedPair  10,20\n"
    "  cropsize    GUnsignedPair  640x480\n"
    "  fps         GFraction      30000/1001\n"
    "  mirror      gboolean       true\n"
    "  resolution  gchararray     1920x1080\n"
    "  videocodec  gchararray     jpeg\n",
    "", false },
  { "refusal_names_request", {}, "fps=abc", true, "",
    U + "fps=abc: non-integer value for numerator in option fps: abc\n", false },
  { "refusal_names_line", {}, "fps=abc", true, "", U + "-:1: fps=abc: non-integer value for numerator in option fps: abc\n" },
  { "raw_shows_ignored", { "--raw" }, "/stream?compression=30&fps=5", false,
    "/stream?compression=30&fps=5\n"
    "  option       type       value  raw\n"
    "  compression  (ignored)         30\n"
    "  fps          GFraction  5/1    5\n",
    "" },
  { "quiet_parsed", { "--quiet" }, "fps=1", false, "", "" },
  { "request_line_target", { "--format", "request" }, "GET /s?fps=1 HTTP/1.1", false, "/s?fps=1\n" + FPS_1, "" },
  { "request_line_refused", { "--format", "request" }, "GET /s?fps=1", true, "",
    U + "-:1: GET /s?fps=1: request line is not METHOD TARGET PROTOCOL\n" },
  { "path_left_out", { "--format", "request", "--path", "/x/*" }, "GET /s?fps=abc HTTP/1.1", false, "", "" },
  { "nul_byte", {}, std::string ("a=\0b", 4), true, "", U + "-:1: a=\\x00b: request contains a NUL byte\n" },
  { "json_refusal", { "--json" }, "fps=abc", true,
    "{\"request\":\"fps=abc\",\"file\":\"-\",\"line\":1,\"parsed\":false,\"error\":{\"domain\":"
    "\"g-url-option-parser-error-quark\",\"code\":2,\"code_name\":\"URL_OPTION_PARSER_ERROR_INVALID_VALUE\","
    "\"message\":\"non-integer value for numerator in option fps: abc\"}}\n",
    "" },
  { "json_log_format_error", { "--json", "--format", "combined" }, "x", true,
    "{\"request\":\"x\",\"file\":\"-\",\"line\":1,\"parsed\":false,\"error\":{\"domain\":"
    "\"url-option-parse-error-quark\",\"code\":1,\"code_name\":\"URL_OPTION_PARSE_ERROR_FORMAT\","
    "\"message\":\"not a combined log line\"}}\n",
    "" },

  // --unconverted names what a request asks for and no table converts, in
  // the request's order, with what it may have meant; --strict refuses it.
  { "typo_and_other_media_type", { "--unconverted" }, "resolutoin=1280x720&compression=30&fps=1", false,
    "resolutoin=1280x720&compression=30&fps=1\n" + FPS_1,
    U + "-:1: resolutoin=1280x720&compression=30&fps=1: option resolutoin is not converted (did you mean resolution?)\n" +
        U + "-:1: resolutoin=1280x720&compression=30&fps=1: option compression is not converted (compression is a jpeg option; this request is h264)\n" },
  // The request's order, not the table's; a name given twice is named once.
  { "request_order", { "--unconverted", "--quiet" }, "zz=1&aa=2&zz=3&h264profle=main&videocodec=h265", false, "",
    U + "zz=1&aa=2&zz=3&h264profle=main&videocodec=h265: option zz is not converted\n" + U +
        "zz=1&aa=2&zz=3&h264profle=main&videocodec=h265: option aa is not converted\n" + U +
        "zz=1&aa=2&zz=3&h264profle=main&videocodec=h265: option h264profle is not converted (did you mean h264profile?)\n",
    false },
  // The media type is the request's: in a jpeg request h264profile is h264's.
  { "selected_media_type", { "--unconverted", "--quiet" }, "videocodec=jpeg&h264profile=main&rotaton=90", false, "",
    U + "videocodec=jpeg&h264profile=main&rotaton=90: option h264profile is not converted (h264profile is a h264 option; this request is jpeg)\n" +
        U + "videocodec=jpeg&h264profile=main&rotaton=90: option rotaton is not converted (did you mean rotation?)\n",
    false },
  // Of two options as close, the first in the list's order: "fpx" is one
  // edit from fps alone; "resolutio" one from resolution.
  { "closest_first", { "--unconverted", "--quiet" }, "fpx=1&resolutio=1", false, "",
    U + "fpx=1&resolutio=1: option fpx is not converted (did you mean fps?)\n" + U +
        "fpx=1&resolutio=1: option resolutio is not converted (did you mean resolution?)\n",
    false },
  // Two edits at most, a swap of neighbours being one: "rseolutoin" is two
  // swaps from resolution, four edits without swaps. "croppze" is two edits
  // from croppos and from cropsize, and croppos comes first in the list.
  { "two_edits_ties_in_list_order", { "--unconverted", "--quiet" }, "videocodec=jpeg&croppze=1&rseolutoin=1", false,
    "",
    U + "videocodec=jpeg&croppze=1&rseolutoin=1: option croppze is not converted (did you mean croppos?)\n" + U +
        "videocodec=jpeg&croppze=1&rseolutoin=1: option rseolutoin is not converted (did you mean resolution?)\n",
    false },
  // Only configured media types count; nothing within two edits, no suggestion.
  { "unconfigured_media_type", { "--unconverted", "--quiet", "--video", "h264:h264" }, "compression=1&qqqqqq=1", false, "",
    U + "compression=1&qqqqqq=1: option compression is not converted\n" + U +
        "compression=1&qqqqqq=1: option qqqqqq is not converted\n",
    false },
  // An audio option of another configured audio media type.
  { "audio_media_type", { "--unconverted", "--quiet", "--video", "h264:h264", "--audio", "g711:g711,jpeg" },
    "audiocodec=g711&compression=1", false, "",
    U + "audiocodec=g711&compression=1: option compression is not converted (compression is a jpeg option; this request is g711)\n",
    false },
  // Options that a stream profile brings in are named where it stands.
  { "stream_profile", { "--unconverted", "--quiet", "--profile", "p=fsp=5&fps=5" }, "a=1&streamprofile=p&b=1", false, "",
    U + "a=1&streamprofile=p&b=1: option a is not converted\n" + U +
        "a=1&streamprofile=p&b=1: option fsp is not converted (did you mean fps?)\n" + U +
        "a=1&streamprofile=p&b=1: option b is not converted\n",
    false },
  { "names_escaped", { "--unconverted", "--quiet" }, "a\x1b=1&fps=1", false, "",
    U + "-:1: a\\x1b=1&fps=1: option a\\x1b is not converted\n" },
  { "log_line_target", { "--unconverted", "--quiet", "--format", "request" }, "GET /s?fps=1&fsp=2 HTTP/1.1", false, "",
    U + "-:1: /s?fps=1&fsp=2: option fsp is not converted (did you mean fps?)\n" },
  { "refused_request_unchanged", { "--unconverted" }, "fps=abc&resolutoin=1", true, "",
    U + "fps=abc&resolutoin=1: non-integer value for numerator in option fps: abc\n", false },
  { "strict_refuses", { "--strict" }, "fps=1&x=1", true, "fps=1&x=1\n" + FPS_1, U + "fps=1&x=1: option x is not converted\n",
    false },
  { "strict_clean", { "--strict" }, "fps=1", false, "fps=1\n" + FPS_1, "", false },
  { "json", { "--unconverted", "--json" }, "videocodec=jpeg&resolutoin=1&h264profile=high&q=1", false,
    "{\"request\":\"videocodec=jpeg&resolutoin=1&h264profile=high&q=1\",\"parsed\":true,\"values\":{\"videocodec\":"
    "{\"type\":\"gchararray\",\"value\":\"jpeg\"}},\"unconverted\":[{\"option\":\"resolutoin\",\"suggestion\":"
    "\"resolution\"},{\"option\":\"h264profile\",\"media_type\":\"h264\"},{\"option\":\"q\"}]}\n",
    "", false },
  { "json_none", { "--unconverted", "--json" }, "fps=1", false,
    "{\"request\":\"fps=1\",\"parsed\":true,\"values\":{\"fps\":{\"type\":\"GFraction\",\"value\":{\"numerator\":1,"
    "\"denominator\":1}}},\"unconverted\":[]}\n",
    "", false },
  { "json_name_not_utf8", { "--unconverted", "--json", "--quiet" }, "a\xff=1", false,
    "{\"request\":\"a\xef\xbf\xbd=1\",\"parsed\":true,\"values\":{},\"unconverted\":[{\"option\":\"a=FF\"}]}\n", "",
    false },
  // The library parsed it, and --strict refused it: a field of its own.
  { "json_quiet_strict", { "--strict", "--json", "--quiet" }, "fps=1&x=1", true,
    "{\"request\":\"fps=1&x=1\",\"parsed\":true,\"strict_refused\":true,\"values\":{\"fps\":{\"type\":\"GFraction\",\"value\":{\"numerator\":1,"
    "\"denominator\":1}}},\"unconverted\":[{\"option\":\"x\"}]}\n",
    "", false },

  // A selector that chose its media type is used, even when that media
  // type has no table of its own that converts it; with no audio
  // configured, audiocodec chooses nothing.
  { "selector_of_type_without_table", { "--strict", "--video", "jpeg:jpeg,mjpeg" }, "videocodec=mjpeg", false,
    "videocodec=mjpeg\n  option  type  value\n", "", false },
  { "audio_selector_of_type_without_table", { "--strict", "--audio", "aac", "--json" }, "audiocodec=aac&fps=1", false,
    "{\"request\":\"audiocodec=aac&fps=1\",\"parsed\":true,\"values\":{\"fps\":{\"type\":\"GFraction\",\"value\":"
    "{\"numerator\":1,\"denominator\":1}}},\"unconverted\":[]}\n",
    "", false },
  { "audio_selector_without_audio", { "--strict", "--quiet", "--no-audio" }, "audiocodec=g711", true, "",
    U + "audiocodec=g711: option audiocodec is not converted\n", false },

  // Suggestions ignore case, and a short name needs a closer match: none
  // of these two- and three-letter names is a typo of fps.
  { "case_differs", { "--unconverted", "--quiet" }, "FPS=1&Resolution=1", false, "",
    U + "FPS=1&Resolution=1: option FPS is not converted (did you mean fps?)\n" + U +
        "FPS=1&Resolution=1: option Resolution is not converted (did you mean resolution?)\n",
    false },
  { "short_names_need_a_closer_match", { "--unconverted", "--quiet" }, "ts=1&fmt=1&fp=1&ps=1&fs=1&id=1", false, "",
    U + "ts=1&fmt=1&fp=1&ps=1&fs=1&id=1: option ts is not converted\n" + U +
        "ts=1&fmt=1&fp=1&ps=1&fs=1&id=1: option fmt is not converted\n" + U +
        "ts=1&fmt=1&fp=1&ps=1&fs=1&id=1: option fp is not converted\n" + U +
        "ts=1&fmt=1&fp=1&ps=1&fs=1&id=1: option ps is not converted\n" + U +
        "ts=1&fmt=1&fp=1&ps=1&fs=1&id=1: option fs is not converted\n" + U +
        "ts=1&fmt=1&fp=1&ps=1&fs=1&id=1: option id is not converted\n",
    false },
  // A near miss of another configured media type's option says whose it is.
  { "near_miss_of_other_media_type", { "--unconverted", "--quiet" }, "compresion=30&Rotation=90", false, "",
    U + "compresion=30&Rotation=90: option compresion is not converted (did you mean compression? compression is a jpeg "
        "option; this request is h264)\n" +
        U + "compresion=30&Rotation=90: option Rotation is not converted (did you mean rotation? rotation is a jpeg "
        "option; this request is h264)\n",
    false },
  { "json_near_miss_of_other_media_type", { "--unconverted", "--quiet", "--json" }, "compresion=30", false,
    "{\"request\":\"compresion=30\",\"parsed\":true,\"values\":{},\"unconverted\":[{\"option\":\"compresion\","
    "\"suggestion\":\"compression\",\"media_type\":\"jpeg\"}]}\n",
    "", false },

  // Columns are as wide as their cells on a screen: a wide character
  // takes two columns, a combining mark none.
  { "wide_characters", { "--raw" }, "videocodec=jpeg&palette=%E6%97%A5%E6%9C%AC&fps=1", false,
    "videocodec=jpeg&palette=%E6%97%A5%E6%9C%AC&fps=1\n"
    "  option      type        value  raw\n"
    "  fps         GFraction   1/1    1\n"
    "  palette     gchararray  \u65e5\u672c   \u65e5\u672c\n"
    "  videocodec  gchararray  jpeg   jpeg\n",
    "", false },
  { "combining_mark", { "--raw" }, "videocodec=jpeg&palette=e%CC%81&fps=1", false,
    "videocodec=jpeg&palette=e%CC%81&fps=1\n"
    "  option      type        value  raw\n"
    "  fps         GFraction   1/1    1\n"
    "  palette     gchararray  e\u0301      e\u0301\n"
    "  videocodec  gchararray  jpeg   jpeg\n",
    "", false },
};

void
PrintTo (const RequestCase &c, std::ostream *os)
{
  *os << c.name;
}

class RequestReport : public ::testing::TestWithParam<RequestCase> {};

TEST_P (RequestReport, WritesExactlyTheseBytes)
{
  const RequestCase &c = GetParam ();
  Written written = write_request (c.args, c.line, c.from_file);
  EXPECT_EQ (written.out, c.out);
  EXPECT_EQ (written.err, c.err);
  EXPECT_EQ (written.refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P (Requests, RequestReport, ::testing::ValuesIn (REQUEST_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// Each line of an unconverted option repeats the request: a request of
// many names gives the first ones a line each and counts the rest, as the
// lines would otherwise take its length times their number. JSON names
// every one, each once.
TEST (RequestReport, ManyUnconvertedOptionsAreCounted)
{
  for (const int n_names : { 16, 17, 40 }) {
    std::string request = "fps=1";
    for (int i = 1; i <= n_names; i++)
      request += "&q" + std::to_string (i) + "=1";
    std::string expected;
    for (int i = 1; i <= std::min (n_names, 16); i++)
      expected += U + request + ": option q" + std::to_string (i) + " is not converted\n";
    if (n_names == 17)
      expected += U + request + ": 1 more option is not converted\n";
    else if (n_names > 17)
      expected += U + request + ": " + std::to_string (n_names - 16) + " more options are not converted\n";
    Written text = write_request ({ "--strict", "--quiet" }, request, false);
    EXPECT_EQ (text.err, expected) << n_names;
    EXPECT_TRUE (text.refused) << n_names;
    Written json = write_request ({ "--unconverted", "--json" }, request, false);
    EXPECT_NE (json.out.find ("{\"option\":\"q" + std::to_string (n_names) + "\"}]}\n"), std::string::npos)
        << n_names;
  }
}

} // namespace
