/* url-option-parse: what the command line configures. command-line.c
 * builds one Config, the request mode completes it once, and each step
 * takes it const; the program's name and its exit statuses. */
#pragma once

#include <url-option-parser.h>

G_BEGIN_DECLS

#define PROGRAM "url-option-parse"

/* 2 also for an input or output error. */
enum { EXIT_PARSED = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2 };

/* What --max-line-length is without one: more than any request a server
 * takes (most refuse a request line of some kilobytes), small enough that
 * one bad line cannot take the memory of a machine. */
#define DEFAULT_MAX_LINE_LENGTH 1048576

/* The most threads --jobs takes. */
#define MAX_JOBS 1024

/* How a request is written. */
typedef enum {
  INPUT_FORMAT_QUERY,    /* a query string, or a URL whose query is taken */
  INPUT_FORMAT_REQUEST,  /* a request line: METHOD TARGET PROTOCOL */
  INPUT_FORMAT_COMBINED, /* a line of the common or combined log format */
} InputFormat;

typedef struct {
  gchar *default_type;
  gchar **types; /* NULL-terminated, includes what the caller listed */
} MediaTypeConfig;

/* The options that the configured media types' tables hold, made once
 * for --unconverted (unconverted.h). */
typedef struct _KnownOptions KnownOptions;

typedef struct {
  MediaTypeConfig video;
  MediaTypeConfig audio;
  gboolean audio_enabled;
  GHashTable *profiles; /* NULL when none was given */
  gboolean show_raw;
  gboolean json;
  gboolean quiet;
  gint jobs; /* 0: the number of processors when lines are read */
  InputFormat format;
  GPtrArray *paths; /* of GPatternSpec; NULL: every request target is checked */
  gsize max_line_length; /* of a line read from a file; 0: no limit */
  gboolean unconverted; /* report the options that no table converts */
  gboolean strict;      /* and refuse the requests that have them */
  KnownOptions *known_options; /* with `unconverted` */
  gchar *stdin_label;  /* what messages and records call standard input; NULL: "-" */
  guint64 first_line;  /* the number of standard input's first line; 0: 1 */
  gboolean summary; /* counts of the run at its end */
} Config;

G_END_DECLS
