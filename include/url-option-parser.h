/* url-option-parser.h: typed parsing of media stream request options.
 *
 * One public header, plain C. Every declaration below is part of the
 * shared library liburl-option-parser.so.0; nothing else is exported.
 */
#ifndef URL_OPTION_PARSER_H
#define URL_OPTION_PARSER_H

#include <glib.h>
#include <glib-object.h>

#include "url-option-parser-version.h"

G_BEGIN_DECLS

#if defined(__GNUC__) || defined(__clang__)
#define URL_OPTION_PARSER_EXPORT __attribute__ ((visibility ("default"))) extern
#else
#define URL_OPTION_PARSER_EXPORT extern
#endif

/* ------------------------------------------------------------------------
 * Version
 * ------------------------------------------------------------------------ */

/**
 * url_option_parser_get_major_version:
 *
 * The major version of the library that the program runs with, which may
 * be later than %URL_OPTION_PARSER_MAJOR_VERSION, that of the headers it
 * was compiled against.
 *
 * Returns: the major version, e.g. 0 in version 0.1.2
 */
URL_OPTION_PARSER_EXPORT
guint url_option_parser_get_major_version (void);

/**
 * url_option_parser_get_minor_version:
 *
 * The minor version of the library that the program runs with; compare
 * %URL_OPTION_PARSER_MINOR_VERSION.
 *
 * Returns: the minor version, e.g. 1 in version 0.1.2
 */
URL_OPTION_PARSER_EXPORT
guint url_option_parser_get_minor_version (void);

/**
 * url_option_parser_get_micro_version:
 *
 * The micro version of the library that the program runs with; compare
 * %URL_OPTION_PARSER_MICRO_VERSION.
 *
 * Returns: the micro version, e.g. 2 in version 0.1.2
 */
URL_OPTION_PARSER_EXPORT
guint url_option_parser_get_micro_version (void);

/* ------------------------------------------------------------------------
 * Errors
 * ------------------------------------------------------------------------ */

/**
 * URL_OPTION_PARSER_ERROR:
 *
 * Error domain of every #GError that the library sets. Its codes are those
 * of #UrlOptionParserError.
 */
#define URL_OPTION_PARSER_ERROR (url_option_parser_error_quark ())

/**
 * UrlOptionParserError:
 * @URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT: a parser was called without a
 *   context or without an option name
 * @URL_OPTION_PARSER_ERROR_INVALID_OPTION: an option as a whole is wrong:
 *   empty name, no "=", no raw value, a keyword the option does not accept
 * @URL_OPTION_PARSER_ERROR_INVALID_VALUE: the option's value cannot be
 *   converted
 * @URL_OPTION_PARSER_ERROR_NO_OPTIONS: a parse found no options at all
 * @URL_OPTION_PARSER_ERROR_MEDIA_TYPE: the media type configuration or the
 *   media type of a request is wrong
 *
 * Codes of the #URL_OPTION_PARSER_ERROR domain.
 */
typedef enum {
  URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT = 0,
  URL_OPTION_PARSER_ERROR_INVALID_OPTION = 1,
  URL_OPTION_PARSER_ERROR_INVALID_VALUE = 2,
  URL_OPTION_PARSER_ERROR_NO_OPTIONS = 3,
  URL_OPTION_PARSER_ERROR_MEDIA_TYPE = 4
} UrlOptionParserError;

/**
 * url_option_parser_error_quark:
 *
 * The quark of the library's error domain; use %URL_OPTION_PARSER_ERROR.
 *
 * Returns: the #GQuark of the string "g-url-option-parser-error-quark"
 */
URL_OPTION_PARSER_EXPORT
GQuark url_option_parser_error_quark (void);

/* ------------------------------------------------------------------------
 * The parser context
 * ------------------------------------------------------------------------ */

#define URL_OPTION_PARSER_TYPE_CONTEXT (url_option_parser_context_get_type ())
#define URL_OPTION_PARSER_CONTEXT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST ((obj), URL_OPTION_PARSER_TYPE_CONTEXT, UrlOptionParserContext))
#define URL_OPTION_PARSER_IS_CONTEXT(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE ((obj), URL_OPTION_PARSER_TYPE_CONTEXT))
#define URL_OPTION_PARSER_CONTEXT_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST ((klass), URL_OPTION_PARSER_TYPE_CONTEXT, UrlOptionParserContextClass))
#define URL_OPTION_PARSER_IS_CONTEXT_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_TYPE ((klass), URL_OPTION_PARSER_TYPE_CONTEXT))
#define URL_OPTION_PARSER_CONTEXT_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS ((obj), URL_OPTION_PARSER_TYPE_CONTEXT, UrlOptionParserContextClass))

typedef struct _UrlOptionParserContext UrlOptionParserContext;
typedef struct _UrlOptionParserContextClass UrlOptionParserContextClass;
typedef struct _UrlOptionParserContextPrivate UrlOptionParserContextPrivate;

/**
 * UrlOptionParserContext:
 *
 * The parser context: its configuration, its option tables and the tables
 * in which parses leave their results. All fields are private.
 */
struct _UrlOptionParserContext {
  GObject parent_instance;

  /*< private >*/
  UrlOptionParserContextPrivate *priv;
};

/**
 * UrlOptionParserContextClass:
 * @parent_class: the parent class
 *
 * The class of #UrlOptionParserContext; it adds nothing to #GObjectClass.
 */
struct _UrlOptionParserContextClass {
  GObjectClass parent_class;
};

/**
 * UrlOptionParserFunc: (skip)
 * @context: the context whose tables are read and written
 * @option_name: the option whose raw value is converted: the raw values
 *   table's own key, valid until that entry is replaced or removed
 * @error: (nullable): return location for a #GError
 *
 * An option value parser: converts the raw value of @option_name, read with
 * url_option_parser_get_raw_values(), and stores a newly allocated #GValue
 * under a copy of @option_name in url_option_parser_get_parsed_values(),
 * or stores it with url_option_parser_store_value(), which copies both.
 * A parser that replaces or removes its own raw entry frees @option_name,
 * and copies it first if it needs it after that.
 *
 * Returns: %TRUE when the value was stored; %FALSE with @error set and both
 *   tables unchanged otherwise
 */
typedef gboolean (*UrlOptionParserFunc) (UrlOptionParserContext *context,
                                         const gchar *option_name,
                                         GError **error);

/**
 * UrlOptionParserDataFunc:
 * @context: the context whose tables are read and written
 * @option_name: the option whose raw value is converted: the raw values
 *   table's own key, valid until that entry is replaced or removed
 * @user_data: (closure): the data given at registration
 * @error: (nullable): return location for a #GError
 *
 * An option value parser that carries state, registered with
 * url_option_parser_add_option_with_data(). It converts the raw value of
 * @option_name, read with url_option_parser_get_raw_value(), and stores
 * the result with url_option_parser_store_value().
 *
 * A parser that refuses the value sets @error, in the
 * %URL_OPTION_PARSER_ERROR domain with
 * %URL_OPTION_PARSER_ERROR_INVALID_VALUE as the library's parsers do, and
 * returns %FALSE; the parse then fails with that error. A parser that
 * returns %FALSE without setting @error fails the parse with
 * %URL_OPTION_PARSER_ERROR_INVALID_VALUE and the message "value refused
 * for option NAME".
 *
 * From Python, the parser is called as `parser (context, option_name)`,
 * or with the user data given to the registration as a third argument; it
 * refuses by raising a `GLib.Error`, which the parse raises in turn:
 * `raise GLib.Error.new_literal (UrlOptionParser.error_quark (), message,
 * UrlOptionParser.Error.INVALID_VALUE)`. Another exception is printed by
 * PyGObject and counts as a return of %FALSE. From JavaScript, a thrown
 * `new GLib.Error (UrlOptionParser.error_quark (),
 * UrlOptionParser.Error.INVALID_VALUE, message)` comes out of the parse as
 * that error, and any other exception as itself. Either stores its value
 * with url_option_parser_store_value(), such as `GObject.Value
 * (GObject.TYPE_UINT, zoom)` in Python.
 *
 * @option_name is the raw values table's key: a parser that replaces or
 * removes its own raw entry frees it, and copies it first if it needs it
 * after that.
 *
 * Returns: %TRUE when the value was stored; %FALSE with @error set
 *   otherwise
 *
 * Since: 0.3
 */
typedef gboolean (*UrlOptionParserDataFunc) (UrlOptionParserContext *context,
                                             const gchar            *option_name,
                                             gpointer                user_data,
                                             GError                **error);

/**
 * url_option_parser_context_get_type:
 *
 * Registers the context type on the first call, from any thread.
 *
 * Returns: the #GType of #UrlOptionParserContext
 */
URL_OPTION_PARSER_EXPORT
GType url_option_parser_context_get_type (void);

/**
 * url_option_parser_context_new:
 *
 * Creates a context that knows the built-in media types and their options,
 * with no media type set configured yet.
 *
 * Returns: (transfer full): a new context; release it with g_object_unref()
 */
URL_OPTION_PARSER_EXPORT
UrlOptionParserContext *url_option_parser_context_new (void);

/**
 * url_option_parser_set_supported_video_media_types: (method)
 * @context: a context
 * @default_media_type: the media type used when a request names none
 * @media_types: (array zero-terminated=1) (transfer none): the supported
 *   media types; the context keeps copies, so the strings may be freed
 *   once the call returns
 * @error: (nullable): return location for a #GError
 *
 * Configures the video media types. A request chooses one with its
 * "videocodec" option. An option table is created for every listed name
 * that has none yet.
 *
 * Returns: %TRUE on success; %FALSE with %URL_OPTION_PARSER_ERROR_MEDIA_TYPE
 *   when @media_types does not contain @default_media_type, or with a
 *   critical warning and no error for a %NULL argument
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_set_supported_video_media_types (UrlOptionParserContext *context,
                                                            const gchar *default_media_type,
                                                            const gchar **media_types,
                                                            GError **error);

/**
 * url_option_parser_set_supported_audio_media_types: (method)
 * @context: a context
 * @default_media_type: the media type used when a request names none
 * @media_types: (array zero-terminated=1) (transfer none): the supported
 *   media types, copied as by the video call
 * @error: (nullable): return location for a #GError
 *
 * Configures the audio media types, chosen by the "audiocodec" option.
 *
 * Returns: %TRUE on success; %FALSE with %URL_OPTION_PARSER_ERROR_MEDIA_TYPE
 *   when @media_types does not contain @default_media_type, or with a
 *   critical warning and no error for a %NULL argument
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_set_supported_audio_media_types (UrlOptionParserContext *context,
                                                            const gchar *default_media_type,
                                                            const gchar **media_types,
                                                            GError **error);

/**
 * url_option_parser_add_option: (method) (skip)
 * @context: a context
 * @media_type: (nullable): the media type whose options gain @option_name,
 *   or %NULL for the generic options that serve every media type
 * @option_name: the option name
 * @func: (scope forever): the parser that converts the option; the context
 *   calls it for as long as the context lives
 *
 * Registers @func for @option_name in this context only, replacing any
 * parser registered for it before, built-in ones included. A media type
 * other than a built-in one must first be listed by a set-supported call.
 * The option keeps the summary that url_option_parser_list_options()
 * gives it: a built-in option the catalogue's, an option of one's own
 * none, unless url_option_parser_add_option_full() gave it one.
 *
 * This call is for C callers and is left out of the introspection data:
 * PyGObject 3.42 cannot call a function registered for the life of the
 * context. Bindings register their parsers with
 * url_option_parser_add_option_with_data(), whose function the context
 * keeps until it calls the destroy function.
 *
 * A parser of one's own, registered for every media type:
 *
 * |[<!-- language="C" -->
 * static gboolean
 * parse_zoom (UrlOptionParserContext *context, const gchar *option_name, GError **error)
 * {
 *   const gchar *text = g_hash_table_lookup (url_option_parser_get_raw_values (context),
 *                                            option_name);
 *   guint64 zoom;
 *   GValue *value;
 *
 *   if (!g_ascii_string_to_unsigned (text, 10, 1, 10, &zoom, NULL)) {
 *     g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
 *                  "zoom out of range for option %s: %s", option_name, text);
 *     return FALSE;
 *   }
 *   value = g_new0 (GValue, 1);
 *   g_value_init (value, G_TYPE_UINT);
 *   g_value_set_uint (value, (guint) zoom);
 *   g_hash_table_insert (url_option_parser_get_parsed_values (context),
 *                        g_strdup (option_name), value);
 *   return TRUE;
 * }
 *
 * url_option_parser_add_option (context, NULL, "zoom", parse_zoom);
 * ]|
 *
 * Returns: %TRUE when registered; %FALSE when an argument is %NULL or
 *   @media_type has no option table
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_add_option (UrlOptionParserContext *context,
                                       const gchar *media_type,
                                       const gchar *option_name,
                                       UrlOptionParserFunc func);

/**
 * url_option_parser_add_option_full: (method) (skip)
 * @context: a context
 * @media_type: (nullable): the media type whose options gain @option_name,
 *   or %NULL for the generic options that serve every media type
 * @option_name: the option name
 * @func: (scope forever): the parser that converts the option; the context
 *   calls it for as long as the context lives
 * @summary: (nullable): what the option asks of the stream, in one line
 *   for people, in UTF-8; "" for none; %NULL to keep the option's summary
 *
 * Registers @func for @option_name as url_option_parser_add_option() does,
 * with a summary that url_option_parser_list_options() gives as the
 * option's `summary`, as the built-in options have theirs. The library
 * keeps a copy of @summary. Like a property's blurb, a summary reads best
 * as one line of at most 80 characters without a final full stop.
 *
 * A summary replaces the one the option had, a built-in option's
 * included; "" leaves the option without one. With %NULL the call is
 * url_option_parser_add_option(), and the option keeps its summary: a
 * parser of one's own in place of a built-in one serves the same option.
 *
 * Like url_option_parser_add_option(), this call is for C callers and is
 * left out of the introspection data.
 *
 * |[<!-- language="C" -->
 * url_option_parser_add_option_full (context, NULL, "zoom", parse_zoom,
 *                                    "Optical zoom, from 1 (wide) to 10 (close)");
 * ]|
 *
 * Returns: %TRUE when registered; %FALSE when an argument is %NULL,
 *   @summary is not UTF-8 or @media_type has no option table
 *
 * Since: 0.2
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_add_option_full (UrlOptionParserContext *context,
                                            const gchar *media_type,
                                            const gchar *option_name,
                                            UrlOptionParserFunc func,
                                            const gchar *summary);

/**
 * url_option_parser_add_option_with_data: (method)
 * @context: a context
 * @media_type: (nullable): the media type whose options gain @option_name,
 *   or %NULL for the generic options that serve every media type
 * @option_name: the option name
 * @summary: (nullable): what the option asks of the stream, in one line
 *   for people, in UTF-8; "" for none; %NULL to keep the option's summary
 * @func: (scope notified) (closure user_data) (destroy destroy): the
 *   parser that converts the option
 * @user_data: data handed to every call of @func
 * @destroy: (nullable): called with @user_data when the context no longer
 *   needs it
 *
 * Registers @func for @option_name, with @user_data, as
 * url_option_parser_add_option_full() registers a parser without data:
 * in this context only, replacing any parser registered for it before,
 * with or without data, built-in ones included, and with @summary as
 * that call takes it. url_option_parser_list_options() names the
 * option's parser `caller`.
 *
 * @destroy runs exactly once with @user_data: when a later registration
 * replaces this one, when the context is finalised, or, when this call
 * refuses the registration, before it returns. A registration replaced
 * while @func runs (by @func itself, say) keeps @user_data until @func
 * returns, and @destroy runs then.
 *
 * This is the registration that language bindings see: a parser written
 * in Python or JavaScript is a closure that the context keeps until
 * @destroy runs.
 *
 * |[<!-- language="C" -->
 * static gboolean
 * parse_zoom (UrlOptionParserContext *context, const gchar *option_name,
 *             gpointer user_data, GError **error)
 * {
 *   const guint *limit = user_data;
 *   const gchar *text = url_option_parser_get_raw_value (context, option_name);
 *   guint64 zoom;
 *   GValue value = G_VALUE_INIT;
 *
 *   if (!g_ascii_string_to_unsigned (text, 10, 1, *limit, &zoom, NULL)) {
 *     g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
 *                  "zoom out of range for option %s: %s", option_name, text);
 *     return FALSE;
 *   }
 *   g_value_init (&value, G_TYPE_UINT);
 *   g_value_set_uint (&value, (guint) zoom);
 *   url_option_parser_store_value (context, option_name, &value);
 *   g_value_unset (&value);
 *   return TRUE;
 * }
 *
 * guint *limit = g_new (guint, 1);
 *
 * *limit = 4;   // this camera's lens
 * url_option_parser_add_option_with_data (context, NULL, "zoom", "Optical zoom",
 *                                         parse_zoom, limit, g_free);
 * ]|
 *
 * Returns: %TRUE when registered; %FALSE, with a critical warning and
 *   @destroy run, when @context, @option_name or @func is %NULL, @summary
 *   is not UTF-8 or @media_type has no option table
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_add_option_with_data (UrlOptionParserContext *context,
                                                 const gchar            *media_type,
                                                 const gchar            *option_name,
                                                 const gchar            *summary,
                                                 UrlOptionParserDataFunc func,
                                                 gpointer                user_data,
                                                 GDestroyNotify          destroy);

/**
 * url_option_parser_set_stream_profiles: (method) (skip)
 * @context: a context
 * @stream_profiles: (nullable) (element-type utf8 utf8): table from profile
 *   name to option string;
 *   the context keeps a reference and sees later changes to it
 *
 * Installs the stream profiles that "streamprofile=NAME" tokens expand to.
 *
 * The context shares the caller's table rather than copying it, which a
 * language binding cannot keep alive: the table it builds for the call is
 * freed when the call returns. Bindings call
 * url_option_parser_set_stream_profiles_from_variant() instead, which
 * they see under this function's name, `set_stream_profiles`.
 *
 * |[<!-- language="C" -->
 * GHashTable *profiles = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
 *
 * g_hash_table_insert (profiles, g_strdup ("hd"), g_strdup ("resolution=1920x1080&fps=30"));
 * url_option_parser_set_stream_profiles (context, profiles);
 * g_hash_table_unref (profiles);   // the context keeps its own reference
 *
 * // "streamprofile=hd&fps=25" now parses as "resolution=1920x1080&fps=30&fps=25":
 * // a later option replaces the profile's.
 * ]|
 *
 * Returns: %TRUE when installed; %FALSE for a %NULL table, which leaves the
 *   installed table in place
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_set_stream_profiles (UrlOptionParserContext *context,
                                                GHashTable *stream_profiles);

/**
 * url_option_parser_set_stream_profiles_from_variant: (method) (rename-to url_option_parser_set_stream_profiles)
 * @context: a context
 * @stream_profiles: an `a{ss}` #GVariant from profile name to option
 *   string; a floating reference is taken over
 *
 * Installs copies of the stream profiles that "streamprofile=NAME" tokens
 * expand to, replacing the installed ones as
 * url_option_parser_set_stream_profiles() does. The context keeps its own
 * table, so @stream_profiles may be released once the call returns, and
 * later changes to it are not seen. When a name occurs more than once,
 * its last entry counts. Bindings see this function as the context's
 * `set_stream_profiles` method.
 *
 * Profile names and option strings are UTF-8, as every string of a
 * #GVariant is; a C caller with names of other bytes uses
 * url_option_parser_set_stream_profiles().
 *
 * Returns: %TRUE when installed; %FALSE, with a critical warning and the
 *   installed profiles unchanged, when @stream_profiles is not of type
 *   `a{ss}`
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_set_stream_profiles_from_variant (UrlOptionParserContext *context,
                                                             GVariant *stream_profiles);

/**
 * url_option_parser_set_capabilites:
 * @context: (nullable): a context; not read
 * @capabilities: (nullable): not read
 *
 * Kept for callers written against earlier releases; it has no effect.
 * The compiler warns of its calls only in a program that asks for the
 * warnings of version 0.3 with %URL_OPTION_PARSER_VERSION_MIN_REQUIRED.
 *
 * Returns: %TRUE
 *
 * Deprecated: 0.3: It has no effect; leave the call out.
 */
URL_OPTION_PARSER_DEPRECATED_IN_0_3
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_set_capabilites (UrlOptionParserContext *context,
                                            gpointer capabilities);

/**
 * url_option_parser_get_raw_values: (method)
 * @context: a context
 *
 * The table of raw values that the parses of this context collected: each
 * option name with its decoded value, ignored options included.
 *
 * Returns: (transfer none) (element-type utf8 utf8): the raw values table,
 *   option name to decoded UTF-8 value
 */
URL_OPTION_PARSER_EXPORT
GHashTable *url_option_parser_get_raw_values (UrlOptionParserContext *context);

/**
 * url_option_parser_get_parsed_values: (method) (skip)
 * @context: a context
 *
 * The table of typed values that the parses of this context stored. When
 * one of the library's parsers converts an option again, to a value of the
 * type stored under its name already, it sets that #GValue in place: a
 * #GValue pointer read from the table stays valid and reads the new value,
 * while a string read from the #GValue before is freed. A parser of the
 * caller's own that inserts a new #GValue replaces, and frees, the old one.
 *
 * This call is for C callers and is left out of the introspection data:
 * bindings cannot read the #GFraction and #GUnsignedPair values in the
 * table. They call url_option_parser_get_parsed_variant(), or parse with
 * url_option_parser_parse_values(), which they see as `parse`.
 *
 * Returns: (transfer none) (element-type utf8 GValue): the parsed values
 *   table, option name to #GValue
 */
URL_OPTION_PARSER_EXPORT
GHashTable *url_option_parser_get_parsed_values (UrlOptionParserContext *context);

/**
 * url_option_parser_get_raw_value: (method)
 * @context: a context
 * @option_name: an option name
 *
 * The decoded raw value of @option_name in the raw values table: what a
 * parser converts. The string belongs to the table and stays valid until
 * its entry is replaced or removed, by a later parse that gives the option
 * again, say, or the context is finalised.
 *
 * Returns: (nullable) (transfer none): the raw value, or %NULL when the
 *   table holds no such option, or, with a critical warning, when an
 *   argument is %NULL
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
const gchar *url_option_parser_get_raw_value (UrlOptionParserContext *context,
                                              const gchar            *option_name);

/**
 * url_option_parser_store_value: (method)
 * @context: a context
 * @option_name: the option name
 * @value: the value to store; the context keeps a copy
 *
 * Stores a copy of @value under a copy of @option_name in the parsed
 * values table, replacing and freeing the value stored there before: what
 * a parser does with the value it converted. @option_name may be the raw
 * values table's key that the parser was handed, and @value may be the
 * very #GValue stored under the name.
 *
 * Returns: %TRUE when stored; %FALSE, with a critical warning and the
 *   table unchanged, when an argument is %NULL or @value is not
 *   initialised
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_store_value (UrlOptionParserContext *context,
                                        const gchar            *option_name,
                                        const GValue           *value);

/**
 * url_option_parser_parse: (method)
 * @context: a configured context
 * @options: the query string, with or without its leading "?"
 * @result: (out) (transfer full) (element-type utf8 GValue): must point to
 *   %NULL; receives a new reference to the parsed values table on success
 * @error: (nullable): return location for a #GError
 *
 * Decodes @options into the raw values table, chooses the request's media
 * types and converts every option that their option tables or the generic
 * options name. The tables keep what earlier parses left in them.
 *
 * A reused context keeps every raw option it was ever given and converts
 * all of them again on each parse, so the cost of a parse grows with all
 * that the context has seen: a server uses a fresh context per request.
 *
 * The options are converted in the order in which their names first
 * entered the raw values table: those that earlier parses of the context
 * left come first, then the new ones of @options from left to right, the
 * options of a stream profile standing where its token stood. A name given
 * again keeps its place. So when several options are malformed, the error
 * names the first of them, in every process. Names that a caller puts into
 * the raw values table itself follow, at the next parse, the names the
 * table held, in strcmp() order; a name taken out of the table loses its
 * place, and an option taken out before its turn is not converted.
 *
 * |[<!-- language="C" -->
 * g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
 * const gchar *video[] = { "jpeg", "h264", "h265", NULL };
 * g_autoptr (GError) error = NULL;
 * GHashTable *values = NULL;
 * gint num, denom;
 *
 * url_option_parser_set_supported_video_media_types (context, "h264", video, NULL);
 * if (!url_option_parser_parse (context, "videocodec=h264&fps=30000/1001", &values, &error)) {
 *   g_printerr ("refused: %s\n", error->message);
 *   return;
 * }
 * if (g_value_get_fraction (g_hash_table_lookup (values, "fps"), &num, &denom))
 *   g_print ("%d/%d frames a second\n", num, denom);
 * g_hash_table_unref (values);
 * ]|
 *
 * The errors, all of the %URL_OPTION_PARSER_ERROR domain:
 *
 * - %URL_OPTION_PARSER_ERROR_MEDIA_TYPE: neither set of media types is
 *   configured, or the request names a media type that its set does not
 *   list;
 * - %URL_OPTION_PARSER_ERROR_INVALID_OPTION: an option with an empty name
 *   or without "=", or a word outside the list of an option whose words
 *   are compared in any case (such as "h264profile");
 * - %URL_OPTION_PARSER_ERROR_INVALID_VALUE: a value that the option's
 *   parser does not accept;
 * - %URL_OPTION_PARSER_ERROR_NO_OPTIONS: the raw values table is empty
 *   once @options is read, as for "" or "&";
 * - any error that a parser of the caller's own sets.
 *
 * Returns: %TRUE on success; %FALSE with @error set, or with a critical
 *   warning and no error for a %NULL argument or a @result that does not
 *   point to %NULL
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse (UrlOptionParserContext *context,
                                  const gchar *options,
                                  GHashTable **result,
                                  GError **error);

/**
 * url_option_parser_get_chosen_video_media_type: (method)
 * @context: a context
 *
 * The video media type that the last successful parse of @context used:
 * the one its "videocodec" option named or, without that option, the
 * default of url_option_parser_set_supported_video_media_types(). A
 * server reads it instead of working the default out itself: the parsed
 * values hold a "videocodec" entry only when the request named one.
 *
 * The string is the context's copy of a name of the configured set. It
 * stays valid, and the call gives the same, until the next parse of
 * @context begins, the video media types are configured again or the
 * context is finalised. While a parse runs, its parsers read the media
 * type of that parse.
 *
 * Returns: (nullable) (transfer none): the video media type; %NULL before
 *   the first parse, after a failed one, when the video media types are
 *   not configured or were configured again since, or, with a critical
 *   warning, for a %NULL @context
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
const gchar *url_option_parser_get_chosen_video_media_type (UrlOptionParserContext *context);

/**
 * url_option_parser_get_chosen_audio_media_type: (method)
 * @context: a context
 *
 * The audio media type that the last successful parse of @context used,
 * named by its "audiocodec" option or defaulted, as
 * url_option_parser_get_chosen_video_media_type() gives the video one and
 * for as long.
 *
 * |[<!-- language="C" -->
 * if (url_option_parser_parse (context, "fps=25", &values, &error)) {
 *   const gchar *audio = url_option_parser_get_chosen_audio_media_type (context);
 *
 *   g_print ("video %s, audio %s\n",
 *            url_option_parser_get_chosen_video_media_type (context),
 *            audio ? audio : "none");
 * }
 * ]|
 *
 * Returns: (nullable) (transfer none): the audio media type; %NULL before
 *   the first parse, after a failed one, when the audio media types are
 *   not configured or were configured again since, or, with a critical
 *   warning, for a %NULL @context
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
const gchar *url_option_parser_get_chosen_audio_media_type (UrlOptionParserContext *context);

/**
 * url_option_parser_get_parsed_variant: (method)
 * @context: a context
 *
 * The parsed values table as a #GVariant of type `a{sv}`, for callers that
 * cannot read #GValues of the library's own types, such as language
 * bindings. A string is stored as `s`, a `guint` as `u`, a `gint` as `i`,
 * a `gboolean` as `b`, a `GFraction` as `(ii)` (numerator, denominator)
 * and a `GUnsignedPair` as `(uu)`. Values of any other type, which only a parser
 * of the caller's own can store, are left out. The entries are in the
 * order of their names.
 *
 * A #GVariant holds UTF-8 strings only. The library's own options have
 * ASCII names and UTF-8 values, but a parser of the caller's own may be
 * registered under a name, or store a string, of other bytes: such an
 * entry is left out too, without a warning.
 *
 * |[<!-- language="C" -->
 * g_autoptr (GVariant) values = url_option_parser_get_parsed_variant (context);
 * const gchar *codec;
 * guint width, height;
 *
 * if (g_variant_lookup (values, "videocodec", "&s", &codec))
 *   g_print ("codec %s\n", codec);
 * if (g_variant_lookup (values, "cropsize", "(uu)", &width, &height))
 *   g_print ("crop to %ux%u\n", width, height);
 * ]|
 *
 * Returns: (transfer full): a new non-floating #GVariant
 */
URL_OPTION_PARSER_EXPORT
GVariant *url_option_parser_get_parsed_variant (UrlOptionParserContext *context);

/**
 * url_option_parser_parse_values: (method) (rename-to url_option_parser_parse)
 * @context: a configured context
 * @options: the query string, with or without its leading "?"
 * @error: (nullable): return location for a #GError
 *
 * Parses @options as url_option_parser_parse() does and returns the parsed
 * values as url_option_parser_get_parsed_variant() gives them, leaving out
 * the entries whose name or string value is not UTF-8. Bindings see this
 * function as the context's `parse` method.
 *
 * Returns: (transfer full) (nullable): the parsed values, or %NULL with
 *   @error set, to one of the codes that url_option_parser_parse() gives,
 *   when the request is refused
 */
URL_OPTION_PARSER_EXPORT
GVariant *url_option_parser_parse_values (UrlOptionParserContext *context,
                                          const gchar *options,
                                          GError **error);

/**
 * url_option_parser_list_options: (method)
 * @context: a context
 *
 * The options that @context converts, with what each accepts: one
 * dictionary for every entry of every option table of the context, the
 * built-in media types, those that the set-supported calls added and the
 * generic options (media type ""), ordered by media type name and then by
 * option name. The list is made from the same rules that the parsers
 * apply, so it says exactly what they accept; a server can send it to its
 * clients, or a client can check a request before it sends it.
 *
 * A #GVariant holds UTF-8 strings only. The library's own options and
 * media types have ASCII names, but a C caller may register an option, or
 * list a media type, under a name of other bytes: such an entry, and such
 * a media type among a selector's `values`, is left out, without a
 * warning.
 *
 * Each dictionary holds:
 *
 * - `option` (`s`) and `media_type` (`s`);
 * - `summary` (`s`): what the option asks of the stream, in one line for
 *   people, such as "Frames per second": every built-in option has one, an
 *   option of the caller's own has the one that
 *   url_option_parser_add_option_full() gave it, or none;
 * - `parser` (`s`): the library parser's name, such as `parse_compression`,
 *   or `caller` for a parser of the caller's own, of which nothing more is
 *   known and nothing more is listed;
 * - `type` (`s`): the GType name of the stored value: `gchararray`,
 *   `gboolean`, `guint`, `gint`, `GFraction` or `GUnsignedPair`;
 * - `accepted` (`s`): the accepted values in words, literal text in
 *   backquotes: "0 to 100", "`baseline`, `main`, `high` (any case)";
 * - `minimum` and `maximum`, where a number has bounds: `u` for a `guint`
 *   and for each number of a `GUnsignedPair`, `i` for a `gint` and for
 *   each part of a `GFraction`; both bounds are accepted;
 * - `separator` (`s`): for a `GUnsignedPair`, the text between its numbers;
 * - `values` (`as`): the accepted keywords, the accepted numbers (0, 90,
 *   180, 270) or, for the selector of a configured media type set, its
 *   media types, with `case_sensitive` (`b`) for keywords and media types;
 * - `selects` (`s`): `video` for "videocodec" and `audio` for
 *   "audiocodec", the options that choose the request's media types.
 *
 * For example, a context configured with the video media types jpeg, h264
 * and h265 lists, among others:
 *
 * |[
 * {'option': <'compression'>, 'media_type': <'jpeg'>,
 *  'summary': <'JPEG compression, from 0 (least) to 100 (most)'>,
 *  'parser': <'parse_compression'>, 'type': <'guint'>,
 *  'accepted': <'0 to 100'>, 'minimum': <uint32 0>, 'maximum': <uint32 100>}
 * {'option': <'h264profile'>, 'media_type': <'h264'>,
 *  'summary': <'Encoder profile: the features a decoder needs'>,
 *  'parser': <'parse_h264profile'>, 'type': <'gchararray'>,
 *  'accepted': <'`baseline`, `main`, `high` (any case)'>,
 *  'values': <['baseline', 'main', 'high']>, 'case_sensitive': <false>}
 * ]|
 *
 * and from Python:
 *
 * |[
 * for entry in context.list_options().unpack():
 *     print(entry["option"], entry["media_type"], entry.get("summary", ""))
 * ]|
 *
 * Returns: (transfer full): a new non-floating #GVariant of type `aa{sv}`
 */
URL_OPTION_PARSER_EXPORT
GVariant *url_option_parser_list_options (UrlOptionParserContext *context);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (UrlOptionParserContext, g_object_unref)

/* The parsers and the two value types are for C callers: a parser is a
 * function that the context calls, and no language binding can hold a
 * value of a fundamental type of this library's own. Bindings read the
 * parsed values with url_option_parser_get_parsed_variant(). Marked
 * (skip), the parsers and the value-type calls are left out of the
 * introspection data as url_option_parser_add_option() is: the GIR holds
 * them as not introspectable, so that the API reference documents them.
 * The scanner does not see the two type getters at all: it would call them
 * to describe the types, which are not of its namespace. */

/* ------------------------------------------------------------------------
 * Option value parsers
 * ------------------------------------------------------------------------ */

/* Each parser has two names: url_option_parser_parse_uint() and parse_uint()
 * are one function, at one address, and url_option_parser_list_options()
 * names it `parse_uint` under either. The short names came first and stay;
 * a program that has functions of its own under them (its own
 * parse_string(), say) defines URL_OPTION_PARSER_NO_SHORT_NAMES before it
 * includes this header, which then declares the prefixed names only. The
 * library exports the short names in any case, and calls its own
 * functions, not the program's, whatever the program defines. */

/**
 * url_option_parser_parse_string: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores the raw value as a %G_TYPE_STRING.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_string (UrlOptionParserContext *context, const gchar *option_name,
                                         GError **error);

/**
 * url_option_parser_parse_bool: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores "1" as %TRUE and "0" as %FALSE, as a %G_TYPE_BOOLEAN.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_bool (UrlOptionParserContext *context, const gchar *option_name,
                                       GError **error);

/**
 * url_option_parser_parse_int: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores a decimal number within the `gint` range as a %G_TYPE_INT.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_int (UrlOptionParserContext *context, const gchar *option_name,
                                      GError **error);

/**
 * url_option_parser_parse_uint: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores a decimal number within the `guint` range as a %G_TYPE_UINT.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_uint (UrlOptionParserContext *context, const gchar *option_name,
                                       GError **error);

/**
 * url_option_parser_parse_compression: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores a decimal number from 0 to 100 as a %G_TYPE_UINT.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_compression (UrlOptionParserContext *context, const gchar *option_name,
                                              GError **error);

/**
 * url_option_parser_parse_rotation: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores a decimal 0, 90, 180 or 270 as a %G_TYPE_UINT.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_rotation (UrlOptionParserContext *context, const gchar *option_name,
                                           GError **error);

/**
 * url_option_parser_parse_videozmaxgoplength: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores a decimal number from 1 to 1200 as a %G_TYPE_UINT.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_videozmaxgoplength (UrlOptionParserContext *context, const gchar *option_name,
                                                     GError **error);

/**
 * url_option_parser_parse_fixed_dynamic: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores "fixed" or "dynamic", in any ASCII case, as a %G_TYPE_STRING
 * holding the raw value as received.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name or its value is none of the
 *   words
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_fixed_dynamic (UrlOptionParserContext *context, const gchar *option_name,
                                                GError **error);

/**
 * url_option_parser_parse_h264profile: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores "baseline", "main" or "high", in any ASCII case, as a
 * %G_TYPE_STRING holding the raw value as received.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name or its value is none of the
 *   words
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_h264profile (UrlOptionParserContext *context, const gchar *option_name,
                                              GError **error);

/**
 * url_option_parser_parse_videoframeskipmode: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores "drop" or "empty", in any ASCII case, as a %G_TYPE_STRING
 * holding the raw value as received.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name or its value is none of the
 *   words
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_videoframeskipmode (UrlOptionParserContext *context, const gchar *option_name,
                                                     GError **error);

/**
 * url_option_parser_parse_videozstrength: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores "off" (in any ASCII case) or one of the texts "10", "20", "25",
 * "30", "40", "50", "60", "70", "80", "90" and "100" as a %G_TYPE_STRING
 * holding the raw value as received.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name or its value is none of the
 *   words
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_videozstrength (UrlOptionParserContext *context, const gchar *option_name,
                                                 GError **error);

/**
 * url_option_parser_parse_overlays: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores exactly "all", "off", "application", "text" or "image" as a
 * %G_TYPE_STRING.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_overlays (UrlOptionParserContext *context, const gchar *option_name,
                                           GError **error);

/**
 * url_option_parser_parse_fraction: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores "NUM" or "NUM/DENOM", each part a decimal number within
 * -%G_MAXINT to %G_MAXINT and the denominator not 0, as a #GFraction
 * reduced to lowest terms.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_fraction (UrlOptionParserContext *context, const gchar *option_name,
                                           GError **error);

/**
 * url_option_parser_parse_framerate: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * As url_option_parser_parse_fraction(), but refuses a negative fraction.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_framerate (UrlOptionParserContext *context, const gchar *option_name,
                                            GError **error);

/**
 * url_option_parser_parse_croppos: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores a position "X,Y" of two `guint` numbers as a #GUnsignedPair.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_croppos (UrlOptionParserContext *context, const gchar *option_name,
                                          GError **error);

/**
 * url_option_parser_parse_cropsize: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Stores a size "WIDTHxHEIGHT" of two `guint` numbers as a #GUnsignedPair.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_cropsize (UrlOptionParserContext *context, const gchar *option_name,
                                           GError **error);

/**
 * url_option_parser_parse_resolution: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * Checks a resolution, "WIDTHxHEIGHT" or a named format such as "D1", and
 * stores the raw value unchanged as a %G_TYPE_STRING. A bare number is
 * refused.
 *
 * Returns: %TRUE when stored; %FALSE with @error set otherwise:
 *   %URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT for a %NULL @context or
 *   @option_name, %URL_OPTION_PARSER_ERROR_INVALID_OPTION when the raw
 *   values table holds no @option_name,
 *   %URL_OPTION_PARSER_ERROR_INVALID_VALUE for a value it does not accept
 *
 * Since: 0.3
 */
URL_OPTION_PARSER_EXPORT
gboolean url_option_parser_parse_resolution (UrlOptionParserContext *context, const gchar *option_name,
                                             GError **error);

#ifndef URL_OPTION_PARSER_NO_SHORT_NAMES

/**
 * parse_string: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_string(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_string (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_bool: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_bool(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_bool (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_int: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_int(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_int (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_uint: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_uint(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_uint (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_compression: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_compression(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_compression (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_rotation: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_rotation(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_rotation (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_videozmaxgoplength: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_videozmaxgoplength(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_videozmaxgoplength (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_fixed_dynamic: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_fixed_dynamic(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_fixed_dynamic (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_h264profile: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_h264profile(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_h264profile (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_videoframeskipmode: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_videoframeskipmode(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_videoframeskipmode (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_videozstrength: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_videozstrength(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_videozstrength (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_overlays: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_overlays(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_overlays (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_fraction: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_fraction(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_fraction (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_framerate: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_framerate(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_framerate (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_croppos: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_croppos(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_croppos (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_cropsize: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_cropsize(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_cropsize (UrlOptionParserContext *context, const gchar *option_name, GError **error);

/**
 * parse_resolution: (skip)
 * @context: a context
 * @option_name: the option
 * @error: (nullable): return location for a #GError
 *
 * The short name of url_option_parser_parse_resolution(): the same function.
 *
 * Returns: %TRUE when stored
 */
URL_OPTION_PARSER_EXPORT
gboolean parse_resolution (UrlOptionParserContext *context, const gchar *option_name, GError **error);

#endif /* URL_OPTION_PARSER_NO_SHORT_NAMES */

/* ------------------------------------------------------------------------
 * Value types
 * ------------------------------------------------------------------------ */

/**
 * G_TYPE_FRACTION:
 *
 * The #GType of fraction values, registered on first use.
 */
#define G_TYPE_FRACTION (g_fraction_get_type ())

/**
 * _g_fraction_type:
 *
 * The #GType of fraction values once g_fraction_get_type() has registered
 * it; 0 before. Written once, atomically; read by G_VALUE_HOLDS_FRACTION()
 * with an atomic load, so any thread may use the macro.
 */
URL_OPTION_PARSER_EXPORT
GType _g_fraction_type;

/**
 * G_VALUE_HOLDS_FRACTION:
 * @value: (nullable): a #GValue
 *
 * Checks whether @value holds a #GFraction, comparing its type with
 * `_g_fraction_type`; it does not register the type.
 *
 * Returns: whether @value is a fraction value. False for every value while
 *   the type is not registered.
 */
#define G_VALUE_HOLDS_FRACTION(value)                \
  ((value) != NULL && G_VALUE_TYPE (value) != 0 && \
   G_VALUE_TYPE (value) == (GType) g_atomic_pointer_get (&_g_fraction_type))

#ifndef __GI_SCANNER__
/**
 * g_fraction_get_type:
 *
 * Registers the fundamental type "GFraction" on the first call: a numerator
 * over a positive denominator, both `gint`, kept in lowest terms. A new
 * value reads 0/1.
 *
 * Returns: the #GType of fraction values, or %G_TYPE_INVALID when it
 *   could not be registered
 */
URL_OPTION_PARSER_EXPORT
GType g_fraction_get_type (void);
#endif

/**
 * g_value_set_fraction: (skip)
 * @value: a fraction value
 * @num: the numerator, -%G_MAXINT to %G_MAXINT
 * @denom: the denominator, -%G_MAXINT to %G_MAXINT but not 0
 *
 * Stores @num/@denom reduced to lowest terms with a positive denominator.
 *
 * Returns: %TRUE when stored; %FALSE, with a critical warning and @value
 *   unchanged, for a wrong argument
 */
URL_OPTION_PARSER_EXPORT
gboolean g_value_set_fraction (GValue *value, gint num, gint denom);

/**
 * g_value_get_fraction: (skip)
 * @value: a fraction value
 * @num: (out): receives the numerator
 * @denom: (out): receives the denominator
 *
 * Reads the fraction that @value holds, as stored: in lowest terms, the
 * denominator positive.
 *
 * Returns: %TRUE when both numbers were written; %FALSE, with a critical
 *   warning and nothing written, when @value is not a fraction value
 */
URL_OPTION_PARSER_EXPORT
gboolean g_value_get_fraction (const GValue *value, gint *num, gint *denom);

/**
 * G_TYPE_UNSIGNED_PAIR:
 *
 * The #GType of unsigned pair values, registered on first use.
 */
#define G_TYPE_UNSIGNED_PAIR (g_unsigned_pair_get_type ())

/**
 * _g_unsigned_pair_type:
 *
 * The #GType of unsigned pair values once g_unsigned_pair_get_type() has
 * registered it; 0 before. Written once, atomically; read by
 * G_VALUE_HOLDS_UNSIGNED_PAIR() with an atomic load, so any thread may use
 * the macro.
 */
URL_OPTION_PARSER_EXPORT
GType _g_unsigned_pair_type;

/**
 * G_VALUE_HOLDS_UNSIGNED_PAIR:
 * @value: (nullable): a #GValue
 *
 * Checks whether @value holds a #GUnsignedPair, comparing its type with
 * `_g_unsigned_pair_type`; it does not register the type.
 *
 * Returns: whether @value is an unsigned pair value. False for every value
 *   while the type is not registered.
 */
#define G_VALUE_HOLDS_UNSIGNED_PAIR(value)           \
  ((value) != NULL && G_VALUE_TYPE (value) != 0 && \
   G_VALUE_TYPE (value) == (GType) g_atomic_pointer_get (&_g_unsigned_pair_type))

#ifndef __GI_SCANNER__
/**
 * g_unsigned_pair_get_type:
 *
 * Registers the fundamental type "GUnsignedPair" on the first call: two
 * `guint` numbers a and b, stored as given. A new value reads (0, 1).
 *
 * Returns: the #GType of unsigned pair values, or %G_TYPE_INVALID when it
 *   could not be registered
 */
URL_OPTION_PARSER_EXPORT
GType g_unsigned_pair_get_type (void);
#endif

/**
 * g_value_set_unsigned_pair: (skip)
 * @value: an unsigned pair value
 * @a: the first number
 * @b: the second number
 *
 * Stores the two numbers as given; a pair imposes no relation between them.
 *
 * Returns: %TRUE when stored; %FALSE, with a critical warning and @value
 *   unchanged, when @value is not an unsigned pair value
 */
URL_OPTION_PARSER_EXPORT
gboolean g_value_set_unsigned_pair (GValue *value, guint a, guint b);

/**
 * g_value_get_unsigned_pair: (skip)
 * @value: an unsigned pair value
 * @a: (out): receives the first number
 * @b: (out): receives the second number
 *
 * Reads the two numbers that @value holds.
 *
 * Returns: %TRUE when both numbers were written; %FALSE, with a critical
 *   warning and nothing written, when @value is not an unsigned pair value
 */
URL_OPTION_PARSER_EXPORT
gboolean g_value_get_unsigned_pair (const GValue *value, guint *a, guint *b);


G_END_DECLS

#endif /* URL_OPTION_PARSER_H */
