/* option-rows.h: the list of url_option_parser_list_options() as rows for
 * people: option, media types, stored type, accepted values, summary. The
 * tool's --list-options prints these rows, and the table of the reference's
 * page on the built-in options and the man page's list of request options
 * are made from them. Plain C on the
 * library's public interface only. */
#ifndef OPTION_ROWS_H
#define OPTION_ROWS_H

#include <url-option-parser.h>

G_BEGIN_DECLS

typedef struct {
  GPtrArray *options;  /* option names (gchar *), in list order */
  GString *media_types; /* "h264, h265, jpeg"; "all" for the generic options */
  gchar *type;          /* the stored type, or "" for a caller's parser */
  gchar *accepted;      /* the accepted values, literal text in backquotes */
  gchar *summary;       /* what the option asks of the stream, or "" */
} OptionRow;

/* One row for each option and what it accepts: the entries of one option
 * that agree in type, accepted values and summary share a row, with their
 * media types in list order. With `merge_options`, rows that agree in all
 * but the option are merged too, as a table of options for people reads
 * best. Rows are in the order of their first option's name. Free the
 * array with g_ptr_array_unref(). */
GPtrArray *option_rows_new (GVariant *list, gboolean merge_options);

G_END_DECLS

#endif /* OPTION_ROWS_H */
