/* check-option-docs: the table of the reference's page on the built-in
 * options and the man page's list of request options are made from
 * url_option_parser_list_options() on a new context. Between its begin and
 * end marker lines, each file must hold exactly what this program makes.
 *
 *   check-option-docs docs/options.md tools/url-option-parse.1
 *       fails, showing what the text should be, when a file differs
 *   check-option-docs --update docs/options.md tools/url-option-parse.1
 *       writes the made text into the files
 *
 * A file ending in ".md" gets Markdown table rows, any other roff. */
#include "option-rows.h"

#include <string.h>

#define BEGIN_MARK "begin: made from url_option_parser_list_options ()"
#define END_MARK "end: made from url_option_parser_list_options ()"

static gchar *
joined_options (const OptionRow *row, const gchar *before, const gchar *after)
{
  GString *text = g_string_new (NULL);
  guint i;
  for (i = 0; i < row->options->len; i++)
    g_string_append_printf (text, "%s%s%s%s", i > 0 ? ", " : "", before,
                            (const gchar *) g_ptr_array_index (row->options, i), after);
  return g_string_free (text, FALSE);
}

/* One row as a Markdown table row, without a line end. */
static gchar *
option_row_markdown (const OptionRow *row)
{
  gchar *options = joined_options (row, "`", "`");
  gchar *line = g_strdup_printf ("| %s | %s | %s | %s%s%s | %s |", options, row->summary,
                                 row->media_types->str, *row->type ? "`" : "", *row->type ? row->type : "-",
                                 *row->type ? "`" : "", row->accepted);
  g_free (options);
  return line;
}

/* Text for roff: the backslash and the hyphen escaped, text in backquotes
 * set in bold. */
static void
append_roff (GString *out, const gchar *text)
{
  gboolean bold = FALSE;
  for (; *text; text++) {
    if (*text == '`') {
      g_string_append (out, bold ? "\\fR" : "\\fB");
      bold = !bold;
    } else if (*text == '\\') {
      g_string_append (out, "\\e");
    } else if (*text == '-') {
      g_string_append (out, "\\-");
    } else {
      g_string_append_c (out, *text);
    }
  }
  if (bold)
    g_string_append (out, "\\fR");
}

/* One row as a roff .TP paragraph, ending with a line end: the options
 * and their media types, the summary, then the type and the accepted
 * values. */
static gchar *
option_row_roff (const OptionRow *row)
{
  GString *out = g_string_new (".TP\n");
  guint i;
  for (i = 0; i < row->options->len; i++) {
    g_string_append (out, i > 0 ? ", \\fB" : "\\fB");
    append_roff (out, g_ptr_array_index (row->options, i));
    g_string_append (out, "\\fR");
  }
  g_string_append (out, " (");
  append_roff (out, row->media_types->str);
  g_string_append (out, ")\n");
  if (*row->summary) {
    append_roff (out, row->summary);
    g_string_append (out, "\n.br\n");
  }
  if (*row->type) {
    append_roff (out, row->type);
    g_string_append (out, ": ");
  }
  append_roff (out, row->accepted);
  g_string_append_c (out, '\n');
  return g_string_free (out, FALSE);
}

static gchar *
made_text (gboolean markdown)
{
  UrlOptionParserContext *context = url_option_parser_context_new ();
  GVariant *list = url_option_parser_list_options (context);
  GPtrArray *rows = option_rows_new (list, TRUE);
  GString *text = g_string_new (NULL);
  guint i;

  if (markdown)
    g_string_append (text, "| Option | Summary | Media types | Stored as | Accepted values |\n"
                           "|---|---|---|---|---|\n");
  for (i = 0; i < rows->len; i++) {
    gchar *row = markdown ? option_row_markdown (g_ptr_array_index (rows, i))
                          : option_row_roff (g_ptr_array_index (rows, i));
    g_string_append (text, row);
    if (markdown)
      g_string_append_c (text, '\n');
    g_free (row);
  }
  g_ptr_array_unref (rows);
  g_variant_unref (list);
  g_object_unref (context);
  return g_string_free (text, FALSE);
}

/* The offsets of the text between the marker lines: after the line that
 * holds BEGIN_MARK, up to the start of the line that holds END_MARK. */
static gboolean
find_made_part (const gchar *contents, gsize *start, gsize *end)
{
  const gchar *begin = strstr (contents, BEGIN_MARK);
  const gchar *finish = begin ? strstr (begin, END_MARK) : NULL;
  const gchar *after_begin = begin ? strchr (begin, '\n') : NULL;
  if (!begin || !finish || !after_begin || after_begin > finish)
    return FALSE;
  while (finish > contents && finish[-1] != '\n')
    finish--;
  *start = (gsize) (after_begin + 1 - contents);
  *end = (gsize) (finish - contents);
  return TRUE;
}

static gboolean
check_file (const gchar *path, gboolean update)
{
  gchar *contents = NULL;
  GError *error = NULL;
  gsize start, end;
  gboolean ok = TRUE;

  if (!g_file_get_contents (path, &contents, NULL, &error)) {
    g_printerr ("%s\n", error->message);
    g_error_free (error);
    return FALSE;
  }
  if (!find_made_part (contents, &start, &end)) {
    g_printerr ("%s: no lines marked \"%s\" and \"%s\"\n", path, BEGIN_MARK, END_MARK);
    g_free (contents);
    return FALSE;
  }

  gchar *made = made_text (g_str_has_suffix (path, ".md"));
  gboolean same = strlen (made) == end - start && memcmp (contents + start, made, end - start) == 0;
  if (!same && update) {
    GString *updated = g_string_new_len (contents, (gssize) start);
    g_string_append (updated, made);
    g_string_append (updated, contents + end);
    if (!g_file_set_contents (path, updated->str, (gssize) updated->len, &error)) {
      g_printerr ("%s\n", error->message);
      g_error_free (error);
      ok = FALSE;
    } else {
      g_print ("%s: updated\n", path);
    }
    g_string_free (updated, TRUE);
  } else if (!same) {
    g_printerr ("%s: the options between the marker lines differ from the list; they should "
                "read (check-option-docs --update %s writes them):\n%s",
                path, path, made);
    ok = FALSE;
  } else {
    g_print ("%s: as listed\n", path);
  }
  g_free (made);
  g_free (contents);
  return ok;
}

int
main (int argc, char **argv)
{
  gboolean update = argc > 1 && strcmp (argv[1], "--update") == 0;
  int first = update ? 2 : 1;
  int status = 0;
  int i;

  if (first >= argc) {
    g_printerr ("usage: check-option-docs [--update] FILE...\n");
    return 2;
  }
  for (i = first; i < argc; i++)
    if (!check_file (argv[i], update))
      status = 1;
  return status;
}
