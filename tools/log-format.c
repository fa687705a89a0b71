/* The request target of a log line: a request line as HTTP and RTSP send
 * it, or the request field of the common and combined log formats that
 * web servers write. Only the shape of the line is read here; what the
 * target holds is for the caller. */
#include "log-format.h"

#include "request.h"

#include <string.h>

static const struct {
  const gchar *name;
  InputFormat format;
} FORMAT_NAMES[] = {
  { "query", INPUT_FORMAT_QUERY },
  { "request", INPUT_FORMAT_REQUEST },
  { "combined", INPUT_FORMAT_COMBINED },
};

gboolean
input_format_from_name (const gchar *name, InputFormat *format)
{
  for (gsize i = 0; i < G_N_ELEMENTS (FORMAT_NAMES); i++) {
    if (strcmp (name, FORMAT_NAMES[i].name) == 0) {
      *format = FORMAT_NAMES[i].format;
      return TRUE;
    }
  }
  return FALSE;
}

/* A token character of RFC 9110, of which a method is made. */
static gboolean
is_token_char (guchar c)
{
  return g_ascii_isalnum (c) || (c && strchr ("!#$%&'*+-.^_`|~", c));
}

/* "HTTP/1.1", "RTSP/1.0", "HTTP/2": letters, "/", a version. */
static gboolean
is_protocol (const gchar *p, const gchar *end)
{
  const gchar *letters = p;

  while (p < end && g_ascii_isalpha (*p))
    p++;
  if (p == letters || p == end || *p++ != '/' || p == end || !g_ascii_isdigit (*p))
    return FALSE;
  while (p < end && g_ascii_isdigit (*p))
    p++;
  if (p < end && *p == '.') {
    if (++p == end || !g_ascii_isdigit (*p))
      return FALSE;
    while (p < end && g_ascii_isdigit (*p))
      p++;
  }
  return p == end;
}

/* The byte that a backslash and `c` stand for in a quoted field, or -1. */
static gint
short_escape (gchar c)
{
  switch (c) {
  case '"': return '"';
  case '\\': return '\\';
  case 'b': return '\b';
  case 'n': return '\n';
  case 'r': return '\r';
  case 't': return '\t';
  case 'v': return '\v';
  default: return -1;
  }
}

/* Undoes the escapes that servers write in a quoted field: \" and \\, \xHH
 * for any byte, and \b \n \r \t \v; any other backslash stays as written. */
gchar *
unescape_field (const gchar *text, gsize length, gsize *unescaped_length)
{
  gchar *out = g_malloc (length + 1);
  gsize n = 0, i = 0;

  while (i < length) {
    if (text[i] != '\\' || i + 1 == length) {
      out[n++] = text[i++];
    } else if (text[i + 1] == 'x' && i + 3 < length && g_ascii_isxdigit (text[i + 2]) &&
               g_ascii_isxdigit (text[i + 3])) {
      out[n++] = (gchar) (g_ascii_xdigit_value (text[i + 2]) << 4 | g_ascii_xdigit_value (text[i + 3]));
      i += 4;
    } else if (short_escape (text[i + 1]) >= 0) {
      out[n++] = (gchar) short_escape (text[i + 1]);
      i += 2;
    } else {
      out[n++] = text[i++];
    }
  }
  out[n] = '\0';
  *unescaped_length = n;
  return out;
}

/* METHOD SP TARGET SP PROTOCOL, each part non-empty: the method and the
 * protocol, and the target with the field's escapes undone when
 * `escaped`. */
static gboolean
read_request_line (const gchar *text, gsize length, gboolean escaped, LogFields *fields,
                   gchar **target, gsize *target_length)
{
  const gchar *end = text + length;
  const gchar *method_end = memchr (text, ' ', length);
  const gchar *target_start, *target_end;

  if (!method_end || method_end == text)
    return FALSE;
  for (const gchar *p = text; p < method_end; p++)
    if (!is_token_char ((guchar) *p))
      return FALSE;
  target_start = method_end + 1;
  target_end = memchr (target_start, ' ', (gsize) (end - target_start));
  if (!target_end || target_end == target_start || !is_protocol (target_end + 1, end))
    return FALSE;
  fields->method = (LogField){ text, (gsize) (method_end - text) };
  fields->protocol = (LogField){ target_end + 1, (gsize) (end - target_end - 1) };
  length = (gsize) (target_end - target_start);
  if (escaped && memchr (target_start, '\\', length)) {
    *target = unescape_field (target_start, length, target_length);
  } else {
    /* Not g_strndup, which stops at a NUL byte: the target is all of its
     * bytes, and the caller decides about a NUL. */
    *target = g_malloc (length + 1);
    memcpy (*target, target_start, length);
    (*target)[length] = '\0';
    *target_length = length;
  }
  return TRUE;
}

/* A run of bytes other than a space, at least one. */
static gboolean
skip_word (const gchar **p, const gchar *end, LogField *word)
{
  const gchar *start = *p;

  while (*p < end && **p != ' ')
    (*p)++;
  *word = (LogField){ start, (gsize) (*p - start) };
  return *p > start;
}

static gboolean
skip_char (const gchar **p, const gchar *end, gchar c)
{
  if (*p == end || **p != c)
    return FALSE;
  (*p)++;
  return TRUE;
}

/* "[TIME]": anything but "]" between the brackets, which `time` leaves
 * out. */
static gboolean
skip_time (const gchar **p, const gchar *end, LogField *time)
{
  const gchar *close;

  if (!skip_char (p, end, '['))
    return FALSE;
  close = memchr (*p, ']', (gsize) (end - *p));
  if (!close || close == *p)
    return FALSE;
  *time = (LogField){ *p, (gsize) (close - *p) };
  *p = close + 1;
  return TRUE;
}

/* A quoted field, in which a backslash escapes the byte after it: its
 * contents, without the quotes and with the escapes. */
static gboolean
skip_quoted (const gchar **p, const gchar *end, LogField *field)
{
  const gchar *q;

  if (!skip_char (p, end, '"'))
    return FALSE;
  for (q = *p; q < end && *q != '"'; q++)
    if (*q == '\\' && q + 1 < end)
      q++;
  if (q == end)
    return FALSE;
  *field = (LogField){ *p, (gsize) (q - *p) };
  *p = q + 1;
  return TRUE;
}

/* A status of three digits; a byte count, or "-" for none. */
static gboolean
skip_status_and_bytes (const gchar **p, const gchar *end, LogField *status, LogField *bytes)
{
  const gchar *digits = *p;

  for (gint i = 0; i < 3; i++)
    if (*p == end || !g_ascii_isdigit (*(*p)++))
      return FALSE;
  *status = (LogField){ digits, 3 };
  if (!skip_char (p, end, ' '))
    return FALSE;
  digits = *p;
  if (!skip_char (p, end, '-'))
    while (*p < end && g_ascii_isdigit (**p))
      (*p)++;
  *bytes = (LogField){ digits, (gsize) (*p - digits) };
  return *p > digits;
}

/* HOST IDENT USER [TIME] "REQUEST" STATUS BYTES, then "REFERER" "AGENT"
 * and any further fields, or nothing: the fields, the request with its
 * escapes still in it. */
static gboolean
read_combined (const gchar *line, gsize length, LogFields *fields, LogField *request)
{
  const gchar *p = line, *end = line + length;
  LogField ident;

  if (!(skip_word (&p, end, &fields->host) && skip_char (&p, end, ' ') &&
        skip_word (&p, end, &ident) && skip_char (&p, end, ' ') &&
        skip_word (&p, end, &fields->user) && skip_char (&p, end, ' ') &&
        skip_time (&p, end, &fields->time) && skip_char (&p, end, ' ') &&
        skip_quoted (&p, end, request) && skip_char (&p, end, ' ') &&
        skip_status_and_bytes (&p, end, &fields->status, &fields->bytes)))
    return FALSE;
  if (p == end)
    return TRUE;
  /* Servers often add their own fields after the agent, such as the time
   * the request took or the upstream address: they are not read. */
  return skip_char (&p, end, ' ') && skip_quoted (&p, end, &fields->referer) &&
         skip_char (&p, end, ' ') && skip_quoted (&p, end, &fields->agent) &&
         (p == end || *p == ' ');
}

/* The request target of a line of `format` (request or combined), as the
 * client sent it: NUL-terminated, and `*target_length` long, since an
 * escape may have put a NUL byte in it; and the line's other fields in
 * `*fields`, which point into the line. FALSE, with an error of
 * URL_OPTION_PARSE_ERROR_FORMAT that says what the format expected, when
 * the line cannot be read; `*target` and `*fields` are then left alone. */
gboolean
log_format_read (InputFormat format, const gchar *line, gsize length, LogFields *fields,
                 gchar **target, gsize *target_length, GError **error)
{
  LogFields read = { 0 };
  LogField request;
  const gchar *expected = NULL;

  g_return_val_if_fail (format == INPUT_FORMAT_REQUEST || format == INPUT_FORMAT_COMBINED, FALSE);
  if (format == INPUT_FORMAT_REQUEST) {
    if (!read_request_line (line, length, FALSE, &read, target, target_length))
      expected = "request line is not METHOD TARGET PROTOCOL";
  } else if (!read_combined (line, length, &read, &request)) {
    expected = "not a combined log line";
  } else if (!read_request_line (request.text, request.length, TRUE, &read, target, target_length)) {
    expected = "request field is not METHOD TARGET PROTOCOL";
  }
  if (expected) {
    g_set_error_literal (error, URL_OPTION_PARSE_ERROR, URL_OPTION_PARSE_ERROR_FORMAT, expected);
    return FALSE;
  }
  *fields = read;
  return TRUE;
}
