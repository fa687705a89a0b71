// Second stage of a parse: the request's video and audio media types are
// resolved, and every raw option goes to the parser that the first table
// naming it holds: the video media type's, the audio media type's, then
// the generic options. The options go in the order in which their names
// entered the raw values table, so that of several bad options the first
// of the request is the one reported, in every process.
#include "context/context-private.h"

#include "context/short-buffer.h"
#include "context/stored-keys.h"

#include <cstring>

namespace uop {

namespace {

// The name of the set's media type for this request, the set's own copy:
// NULL when the set is not configured. FALSE when the request names a
// media type the set does not support.
gboolean
resolve_media_type (const UrlOptionParserContextPrivate *priv,
                    const StoredKeys &stored_keys,
                    gsize index,
                    const gchar **media_type,
                    GError **error)
{
  const Selector &selector = SELECTORS[index];
  const MediaTypeSet &set = priv->media_type_sets[selector.set];
  *media_type = nullptr;
  if (!set.configured ())
    return TRUE;

  const gchar *requested = stored_keys.selector_value (index, priv->raw_values);
  *media_type = requested ? set.find (requested) : set.default_media_type ();
  if (!*media_type) {
    g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                 "did not find media type %s in supported formats", requested);
    return FALSE;
  }
  return TRUE;
}

// What the dispatch reads while the parsers run, copied into one block
// before the first of them: the request's media type names and the names
// of the raw values table in the order in which they entered it. A parser
// may replace or remove entries of the table, which frees the strings
// these came from, or parse again, which changes the order.
class DispatchNames {
public:
  DispatchNames (const NameOrder &order, const gchar *const (&media_types)[N_SELECTORS])
    : block_ (block_size (order, media_types))
  {
    std::string_view names = order.names ();
    gchar *text = block_.data ();
    for (gsize i = 0; i < N_SELECTORS; i++) {
      media_types_[i] = nullptr;
      if (media_types[i]) {
        gsize length = strlen (media_types[i]) + 1;
        media_types_[i] = static_cast<const gchar *> (memcpy (text, media_types[i], length));
        text += length;
      }
    }
    names_ = text;
    end_ = static_cast<const gchar *> (memcpy (text, names.data (), names.size ())) + names.size ();
  }

  // NULL when that pass has no media type.
  const gchar *media_type (gsize pass) const { return media_types_[pass]; }

  // The names, each ended by a NUL, from first () up to end ().
  const gchar *first () const { return names_; }
  const gchar *end () const { return end_; }

private:
  static gsize block_size (const NameOrder &order, const gchar *const (&media_types)[N_SELECTORS])
  {
    gsize size = order.names ().size ();
    for (const gchar *media_type : media_types)
      size += media_type ? strlen (media_type) + 1 : 0;
    return size;
  }

  ShortBuffer<SHORT_TEXT_SIZE> block_;
  const gchar *media_types_[N_SELECTORS];
  const gchar *names_ = nullptr;
  const gchar *end_ = nullptr;
};

// The media types that a parse uses, as the sets' own copies, for its
// parsers and, once they have run, for its caller. A parser may parse
// again, which chooses media types of its own, or configure a set again,
// which frees the copies: the set's new copy of the name then serves.
class ChosenMediaTypes {
public:
  ChosenMediaTypes (UrlOptionParserContextPrivate *priv, const gchar *const (&media_types)[N_SELECTORS])
    : priv_ (priv)
  {
    for (gsize i = 0; i < N_SELECTORS; i++) {
      MediaTypeSet &set = priv_->media_type_sets[SELECTORS[i].set];
      set.choose (media_types[i]);
      media_types_[i] = media_types[i];
      configurations_[i] = set.configurations ();
    }
  }

  void set_again (const DispatchNames &names) const
  {
    for (gsize i = 0; i < N_SELECTORS; i++) {
      MediaTypeSet &set = priv_->media_type_sets[SELECTORS[i].set];
      if (set.configurations () == configurations_[i])
        set.choose (media_types_[i]);
      else
        set.choose (names.media_type (i) ? set.find (names.media_type (i)) : nullptr);
    }
  }

private:
  UrlOptionParserContextPrivate *priv_;
  const gchar *media_types_[N_SELECTORS];
  guint configurations_[N_SELECTORS];
};

// The parser of an option: the first of the request's media types' option
// tables, then the generic options, that names the option decides. The
// tables are found once when they stay as they are for the whole dispatch
// (StoredKeys::serve_dispatch()), else for every option, since a caller's
// parser may register options, which can give a media type another table.
class ParserFinder {
public:
  ParserFinder (const OptionTables &tables, const DispatchNames &names, bool tables_fixed)
    : tables_ (tables), names_ (names), n_tables_ (0)
  {
    if (!tables_fixed)
      return;
    for (gsize pass = 0; pass < N_SELECTORS; pass++)
      if (const gchar *media_type = names_.media_type (pass))
        fixed_tables_[n_tables_++] = tables_.table (media_type);
    fixed_tables_[n_tables_++] = tables_.table (nullptr);
  }

  Parser find (const gchar *option_name) const
  {
    if (n_tables_ > 0) {
      for (gsize i = 0; i < n_tables_; i++)
        if (Parser parser = fixed_tables_[i].find_parser (option_name))
          return parser;
      return {};
    }
    for (gsize pass = 0; pass < N_SELECTORS; pass++)
      if (const gchar *media_type = names_.media_type (pass))
        if (Parser parser = tables_.table (media_type).find_parser (option_name))
          return parser;
    return tables_.table (nullptr).find_parser (option_name);
  }

private:
  const OptionTables &tables_;
  const DispatchNames &names_;
  OptionTables::Table fixed_tables_[N_SELECTORS + 1]; // the first n_tables_, when fixed
  gsize n_tables_;
};

} // namespace

gboolean
dispatch_options (UrlOptionParserContext *context, const StoredKeys &stored_keys,
                  GHashTable **result, GError **error)
{
  UrlOptionParserContextPrivate *priv = context->priv;

  const gchar *media_types[N_SELECTORS];
  for (gsize i = 0; i < N_SELECTORS; i++)
    if (!resolve_media_type (priv, stored_keys, i, &media_types[i], error))
      return FALSE;

  const DispatchNames names (priv->raw_order, media_types);
  const ChosenMediaTypes chosen (priv, media_types);
  const bool keys_serve = stored_keys.serve_dispatch (priv);
  ParserFinder parsers (priv->option_tables, names, keys_serve);
  gsize index = 0;
  for (const gchar *name = names.first (); name != names.end (); name += strlen (name) + 1, index++) {
    // An option that a parser removed before its turn is no longer part of
    // the request. The parser gets the table's own key.
    gpointer key;
    if (keys_serve)
      key = const_cast<gchar *> (stored_keys.key (index));
    else if (!g_hash_table_lookup_extended (priv->raw_values, name, &key, nullptr))
      continue;
    Parser parser = parsers.find (name);
    if (!parser)
      continue;
    if (!parser.call (context, static_cast<const gchar *> (key), error)) {
      // A binding's parser may refuse without an error to hand on. `name`
      // is the dispatch's copy: the parser may have freed `key`.
      if (parser.with_data && error && !*error)
        g_set_error (error, URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                     "value refused for option %s", name);
      return FALSE;
    }
  }
  chosen.set_again (names);

  *result = g_hash_table_ref (priv->parsed_values);
  return TRUE;
}

} // namespace uop
