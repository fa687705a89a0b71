// url-option-parse's log formats on untrusted lines. The input is one line
// of a log, read three ways:
//
// 1. By log_format_read in the request and the combined format. A refusal
//    is one of the reader's messages and leaves the target and the fields
//    alone; a target read is NUL-terminated at its length and no longer
//    than the line, and each field read lies within the line. A
//    request line is read as a plain split at its two spaces says it
//    should be, its target the bytes between them; a combined line without
//    a backslash has its target among the line's bytes.
// 2. As a request line that a client sent and a server wrote into its
//    combined log with its escapes, in two escaping styles: the combined
//    line reads back to what the request format reads from the line as
//    sent, target and refusal alike.
// 3. Through request_run and report_write as the tool runs them with
//    --path, in both formats, as a table and as JSON: what it prints is
//    UTF-8 without any control character but the line ends, a JSON record
//    is one line, a request left out prints nothing, and a target that is
//    a path is checked exactly when the path matches, with the result that
//    the library gives for the query after its "?".
#include "fuzz-checks.h"

#include "log-format.h"
#include "report.h"
#include "request.h"

#include <string>

namespace {

// The configuration that the requests are run with, made once.
Config config;

const char *const PATH_PATTERN = "/stream/*";
const std::string PATH_PREFIX = "/stream/";

const char *const REQUEST_REFUSAL = "request line is not METHOD TARGET PROTOCOL";
const char *const COMBINED_REFUSALS[] = {
  "not a combined log line",
  "request field is not METHOD TARGET PROTOCOL",
};

struct Read {
  const gchar *refusal;
  std::string target;
};

// Reads the line with log_format_read and checks what holds for any line.
Read
read_line (InputFormat format, const std::string &line)
{
  gchar untouched = '\0';
  gchar *target = &untouched;
  gsize length = G_MAXSIZE;
  // A copy of its own length, so that a read past the end is seen; not
  // NULL when empty, as no line of the tool is.
  auto *bytes = new gchar[line.size ()];
  memcpy (bytes, line.data (), line.size ());
  LogFields fields;
  memset (&fields, 0xff, sizeof fields);
  const LogFields unread = fields;
  GError *error = nullptr;
  const gboolean was_read = log_format_read (format, bytes, line.size (), &fields, &target, &length, &error);
  // The message is one of the constants below, which outlive the error.
  const gchar *refusal = nullptr;
  if (!was_read) {
    fuzz::require (g_error_matches (error, URL_OPTION_PARSE_ERROR, URL_OPTION_PARSE_ERROR_FORMAT),
                   "a refusal not of the format error", error ? error->message : "no error");
    for (const gchar *known : { REQUEST_REFUSAL, COMBINED_REFUSALS[0], COMBINED_REFUSALS[1] })
      if (strcmp (error->message, known) == 0)
        refusal = known;
    fuzz::require (refusal != nullptr, "unknown refusal", error->message);
    g_clear_error (&error);
  }
  Read read = { refusal, {} };

  if (refusal) {
    fuzz::require (target == &untouched && length == G_MAXSIZE, "a refusal set the target", refusal);
    fuzz::require (memcmp (&fields, &unread, sizeof fields) == 0, "a refusal set the fields", refusal);
    if (format == INPUT_FORMAT_REQUEST)
      fuzz::require (strcmp (refusal, REQUEST_REFUSAL) == 0, "unknown refusal", refusal);
    else
      fuzz::require (strcmp (refusal, COMBINED_REFUSALS[0]) == 0 ||
                         strcmp (refusal, COMBINED_REFUSALS[1]) == 0,
                     "unknown refusal", refusal);
  } else {
    fuzz::require (target != &untouched && target != nullptr, "a line read without a target");
    fuzz::require (length <= line.size (), "a target longer than its line");
    fuzz::require (length > 0, "an empty target");
    fuzz::require (target[length] == '\0', "a target not NUL-terminated at its length");
    read.target.assign (target, length);
    g_free (target);
    // Each field the line has lies within it.
    for (const LogField *field : { &fields.host, &fields.user, &fields.time, &fields.method, &fields.protocol,
                                   &fields.status, &fields.bytes, &fields.referer, &fields.agent })
      fuzz::require (!field->text || (field->text >= bytes && field->length <= line.size () &&
                                      field->text + field->length <= bytes + line.size ()),
                     "a field outside its line");
    fuzz::require (fields.method.text && fields.protocol.text, "a line read without a method or a protocol");
  }
  delete[] bytes;
  return read;
}

bool
is_token (const std::string &word)
{
  static const std::string TOKEN_CHARS = "!#$%&'*+-.^_`|~0123456789"
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  return !word.empty () && word.find_first_not_of (TOKEN_CHARS) == std::string::npos;
}

// NAME "/" DIGITS, then "." DIGITS or nothing.
bool
is_protocol (const std::string &word)
{
  static const std::string LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static const std::string DIGITS = "0123456789";
  const std::size_t slash = word.find ('/');
  if (slash == 0 || slash == std::string::npos ||
      word.find_first_not_of (LETTERS) != slash)
    return false;
  const std::string version = word.substr (slash + 1);
  const std::size_t dot = version.find ('.');
  const std::string major = version.substr (0, dot);
  const std::string minor = dot == std::string::npos ? "0" : version.substr (dot + 1);
  return !major.empty () && major.find_first_not_of (DIGITS) == std::string::npos &&
         !minor.empty () && minor.find_first_not_of (DIGITS) == std::string::npos;
}

// A request line as its grammar has it: three words at the two spaces.
void
check_request_line (const std::string &line, const Read &read)
{
  const std::size_t first = line.find (' ');
  const std::size_t second = first == std::string::npos ? first : line.find (' ', first + 1);
  const bool three_words = second != std::string::npos && line.find (' ', second + 1) == std::string::npos;
  const std::string target = three_words ? line.substr (first + 1, second - first - 1) : "";
  const bool expected = three_words && is_token (line.substr (0, first)) && !target.empty () &&
                        is_protocol (line.substr (second + 1));

  fuzz::require (expected == (read.refusal == nullptr),
                 expected ? "a request line refused" : "a malformed request line read", line);
  if (expected)
    fuzz::require (read.target == target, "a request line's target is not its middle word",
                   read.target);
}

void
check_combined_line (const std::string &line, const Read &read)
{
  if (!read.refusal && line.find ('\\') == std::string::npos)
    fuzz::require (line.find (read.target) != std::string::npos,
                   "a target without escapes that is not in its line", read.target);
}

// The request field as servers write it: a quote and a backslash escaped,
// control bytes and bytes from 0x7f on as \xHH; in the short style, the
// controls that have a letter by their letter.
std::string
escape_field (const std::string &text, bool short_style)
{
  static const char SHORT[][2] = { { '\b', 'b' }, { '\n', 'n' }, { '\r', 'r' },
                                   { '\t', 't' }, { '\v', 'v' } };
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char> (ch);
    const char *letter = nullptr;
    for (const auto &pair : SHORT)
      if (pair[0] == ch)
        letter = &pair[1];
    if (c == '"' || c == '\\') {
      if (short_style) {
        out += '\\';
        out += ch;
      } else {
        out += c == '"' ? "\\x22" : "\\x5C";
      }
    } else if (short_style && letter) {
      out += '\\';
      out += *letter;
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[5];
      snprintf (hex, sizeof hex, short_style ? "\\x%02x" : "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// A client's request line, written into a combined and a common log line.
void
check_logged_request (const std::string &sent, const Read &as_sent)
{
  for (bool short_style : { true, false }) {
    const std::string common =
        "192.0.2.10 - - [24/Dec/2026:06:00:00 +0000] \"" + escape_field (sent, short_style) + "\" 200 512";
    for (const std::string &line : { common, common + " \"-\" \"curl/7.88.1\"" }) {
      const Read logged = read_line (INPUT_FORMAT_COMBINED, line);
      if (as_sent.refusal) {
        fuzz::require (logged.refusal && strcmp (logged.refusal, COMBINED_REFUSALS[1]) == 0,
                       "a logged request line that was refused as sent is read otherwise", line);
      } else {
        fuzz::require (logged.refusal == nullptr, "a logged request line refused", line);
        fuzz::require (logged.target == as_sent.target, "a logged target reads back otherwise",
                       as_sent.target + " / " + logged.target);
      }
    }
  }
}

// UTF-8 in which the only control character is the LF that ends a line.
void
check_printable (const GString *text)
{
  const gchar *end = nullptr;
  fuzz::require (g_utf8_validate (text->str, (gssize) text->len, &end), "output that is not UTF-8",
                 text->str);
  for (const gchar *p = text->str; p < text->str + text->len; p = g_utf8_next_char (p)) {
    const gunichar c = g_utf8_get_char (p);
    fuzz::require (c == '\n' || !(c < 0x20 || (c >= 0x7f && c <= 0x9f)),
                   "output with a control character", text->str);
  }
}

gboolean
library_parses (const std::string &query)
{
  g_autoptr (GError) error = nullptr;
  UrlOptionParserContext *context = configured_context (&config, &error);
  fuzz::require (context != nullptr, "configuration refused");
  GHashTable *values = nullptr;
  const gboolean parsed = url_option_parser_parse (context, query.c_str (), &values, nullptr);
  if (values)
    g_hash_table_unref (values);
  g_object_unref (context);
  return parsed;
}

void
check_request_run (InputFormat format, const std::string &line, const Read &read)
{
  Request request = { static_cast<gchar *> (g_malloc (line.size () + 1)), line.size (), "access.log", 7 };
  // What the tool does with a target that is a path, from the path alone.
  const bool path_target = !read.refusal && read.target[0] == '/' &&
                           read.target.find ('\0') == std::string::npos &&
                           line.find ('\0') == std::string::npos;
  const std::size_t path_end = path_target ? read.target.find_first_of ("?#") : 0;
  const bool checked = path_target && read.target.compare (0, PATH_PREFIX.size (), PATH_PREFIX) == 0;
  const std::string query = checked && path_end != std::string::npos && read.target[path_end] == '?'
                                ? read.target.substr (path_end + 1, read.target.find ('#', path_end) - path_end - 1)
                                : "";
  const bool query_parses = checked && library_parses (query);

  memcpy (request.text, line.data (), line.size ());
  request.text[line.size ()] = '\0';
  config.format = format;
  for (bool json : { false, true }) {
    GString *out = g_string_new (nullptr), *err = g_string_new (nullptr);
    config.json = json;
    RequestOutcome outcome = request_run (&config, &request);
    report_write (&config, &outcome, out, err);
    const bool parsed = outcome.error == nullptr;
    const bool skipped = outcome.skipped;
    request_outcome_clear (&outcome);

    fuzz::require (!skipped || (parsed && out->len == 0 && err->len == 0),
                   "a request left out printed something", out->str);

    check_printable (out);
    check_printable (err);
    if (json && !skipped) {
      fuzz::require (err->len == 0, "JSON output on standard error");
      fuzz::require (strchr (out->str, '\n') == out->str + out->len - 1,
                     "a JSON record that is not one line", out->str);
    } else if (!parsed) {
      fuzz::require (out->len == 0, "a refusal printed a table", out->str);
      fuzz::require (strchr (err->str, '\n') == err->str + err->len - 1,
                     "a refusal that is not one line", err->str);
    }
    if (path_target) {
      fuzz::require (skipped == !checked, checked ? "a target under the path skipped"
                                                  : "a target outside the path checked",
                     read.target);
      if (checked)
        fuzz::require (parsed == query_parses,
                       "a target's query parsed otherwise than by the library", query);
    }
    g_string_free (out, TRUE);
    g_string_free (err, TRUE);
  }
  g_free (request.text);
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  static gchar *video[] = { g_strdup ("jpeg"), g_strdup ("h264"), g_strdup ("h265"), nullptr };
  static gchar *audio[] = { g_strdup ("g711"), nullptr };

  g_log_set_default_handler (fuzz::abort_on_any_message, nullptr);
  config.video = { g_strdup ("h264"), video };
  config.audio = { g_strdup ("g711"), audio };
  config.audio_enabled = TRUE;
  config.profiles = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert (config.profiles, g_strdup ("hd"), g_strdup ("resolution=1920x1080&fps=30"));
  config.paths = g_ptr_array_new_with_free_func ((GDestroyNotify) g_pattern_spec_free);
  g_ptr_array_add (config.paths, g_pattern_spec_new (PATH_PATTERN));
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  const std::string line (reinterpret_cast<const char *> (data), size);

  const Read request = read_line (INPUT_FORMAT_REQUEST, line);
  check_request_line (line, request);
  check_logged_request (line, request);
  check_request_run (INPUT_FORMAT_REQUEST, line, request);

  const Read combined = read_line (INPUT_FORMAT_COMBINED, line);
  check_combined_line (line, combined);
  check_request_run (INPUT_FORMAT_COMBINED, line, combined);
  return 0;
}
