/* Text as a terminal and a JSON reader may take it: text that a client
 * chose cannot end a line, move the cursor, forge another line or end a
 * JSON string. */
#include "escape.h"

#include <string.h>

/* What a byte needs: kept as it is, or looked at in text, in JSON, or in
 * both. Bytes from 0x80 on start a character that is checked: bytes that
 * are not UTF-8 and the C1 controls U+0080 to U+009F are escaped in all
 * modes, the format and separator characters in text, other characters
 * kept. */
enum { IN_TEXT = 1 << 0, IN_JSON = 1 << 1 };

static const guint8 escape_table[256] = {
  [0x00 ... 0x1f] = IN_TEXT | IN_JSON,
  ['"'] = IN_JSON,
  ['\\'] = IN_TEXT | IN_JSON,
  [0x7f] = IN_TEXT | IN_JSON,
  [0x80 ... 0xff] = IN_TEXT | IN_JSON,
};

/* The escape of a control byte that has a short one in the mode, or 0. */
static gchar
short_escape (guchar c, EscapeMode mode)
{
  switch (c) {
  case '\n': return 'n';
  case '\r': return 'r';
  case '\t': return 't';
  case '\\': return '\\';
  case '"': return '"';
  case '\b': return mode == ESCAPE_TEXT ? 0 : 'b';
  case '\f': return mode == ESCAPE_TEXT ? 0 : 'f';
  default: return 0;
  }
}

/* The length of the UTF-8 character at `p` (at most `left` bytes), or 0
 * when the bytes there are not one; its code point in `*c`. */
static gsize
utf8_char_length (const gchar *p, gsize left, gunichar *c)
{
  gsize length = (gsize) g_utf8_skip[(guchar) *p];
  gunichar ch;

  if (length < 2 || length > 4 || length > left)
    return 0;
  /* (gunichar) -1 or -2 for an overlong form, a surrogate, a code point
   * past U+10FFFF or a cut sequence. */
  ch = g_utf8_get_char_validated (p, (gssize) length);
  if (ch > 0x10ffff)
    return 0;
  *c = ch;
  return length;
}

/* The characters of Unicode's format class (the bidirectional marks and
 * isolates, zero-width spaces and joiners, the soft hyphen, the byte-order
 * mark, tag characters) and its separators: line and paragraph separators,
 * which some viewers show as a line break, and the spaces other than
 * U+0020, which look like one. In text they would let a client make a
 * request or a value read otherwise than it is, hide part of it or forge
 * a line. The classes are those of GLib's Unicode tables. */
static gboolean
hides_in_text (gunichar c)
{
  switch (g_unichar_type (c)) {
  case G_UNICODE_FORMAT:
  case G_UNICODE_LINE_SEPARATOR:
  case G_UNICODE_PARAGRAPH_SEPARATOR:
  case G_UNICODE_SPACE_SEPARATOR:
    return TRUE;
  default:
    return FALSE;
  }
}

/* One loop for all modes: runs of bytes that need nothing are copied as
 * they stand, and each other byte or character written escaped. */
void
escape_append (GString *out, const gchar *text, gsize length, EscapeMode mode)
{
  const guint8 mask = mode == ESCAPE_TEXT ? IN_TEXT : IN_JSON;
  gsize run = 0;
  gsize i = 0;

  while (i < length) {
    const guchar c = (guchar) text[i];
    gunichar ch = 0;
    gsize char_length;
    gchar letter;

    if (!(escape_table[c] & mask)) {
      i++;
      continue;
    }
    if (c >= 0x80 && (char_length = utf8_char_length (text + i, length - i, &ch)) && ch > 0x9f &&
        !(mode == ESCAPE_TEXT && hides_in_text (ch))) {
      i += char_length;
      continue;
    }
    g_string_append_len (out, text + run, (gssize) (i - run));
    if (c < 0x80 && (letter = short_escape (c, mode))) {
      g_string_append_c (out, '\\');
      g_string_append_c (out, letter);
    } else if (c >= 0x80 && ch != 0) {
      /* A C1 control, which a terminal takes as the start of a command,
       * or in text a character that hides in it; past U+FFFF (tag
       * characters) with eight digits. */
      g_string_append_printf (out, ch > 0xffff ? "\\U%08x" : "\\u%04x", ch);
      i += char_length - 1;
    } else if (c == '\0' && mode != ESCAPE_TEXT) {
      /* A NUL byte shows as U+FFFD, as bytes that are not UTF-8 do. */
      g_string_append (out, "\xef\xbf\xbd");
    } else if (c < 0x80 && mode != ESCAPE_TEXT) {
      g_string_append_printf (out, "\\u%04x", c);
    } else if (mode == ESCAPE_JSON) {
      g_string_append (out, "\xef\xbf\xbd");
    } else if (mode == ESCAPE_JSON_NAME) {
      /* No name holds "=", so this form cannot meet a name written as
       * it is. */
      g_string_append_printf (out, "=%02X", c);
    } else {
      g_string_append_printf (out, "\\x%02x", c);
    }
    i++;
    run = i;
  }
  g_string_append_len (out, text + run, (gssize) (length - run));
}

void
escape_append_text (GString *out, const gchar *text)
{
  escape_append (out, text, strlen (text), ESCAPE_TEXT);
}

void
escape_append_json (GString *out, const gchar *text)
{
  g_string_append_c (out, '"');
  escape_append (out, text, strlen (text), ESCAPE_JSON);
  g_string_append_c (out, '"');
}

/* A name in a JSON object: as it is when it is UTF-8, else with each byte
 * that is not part of a UTF-8 character as "=" and two hex digits. Names
 * never hold "=", so two names never give one key. */
void
escape_append_json_name (GString *out, const gchar *name)
{
  g_string_append_c (out, '"');
  escape_append (out, name, strlen (name), ESCAPE_JSON_NAME);
  g_string_append_c (out, '"');
}

/* What a JSON reader reads back from escape_append_json (out, text): the
 * text with each byte that is not part of a UTF-8 character as U+FFFD,
 * by the rule of escape_append(). Texts that it writes alike give one
 * string, by which they can be counted together. */
gchar *
escape_json_read_back (const gchar *text)
{
  const gsize length = strlen (text);
  GString *out = g_string_sized_new (length);
  gsize i = 0;

  while (i < length) {
    gunichar ch;
    const gsize char_length = (guchar) text[i] < 0x80 ? 1 : utf8_char_length (text + i, length - i, &ch);

    if (char_length) {
      g_string_append_len (out, text + i, (gssize) char_length);
      i += char_length;
    } else {
      g_string_append (out, "\xef\xbf\xbd");
      i++;
    }
  }
  return g_string_free (out, FALSE);
}
