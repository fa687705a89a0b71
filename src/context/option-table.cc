/*
 * Resolves option names to parsers over two layers: hash tables that one context owns, and the
 * catalogue lists, which are only read. Lookups take the own table of a media type first and fall
 * back to its catalogue list, never merging the two. Registration therefore goes through
 * table_to_register(), which creates the table and fills it from the catalogue before the new
 * parser goes in. Parsers with data are counted by holds, one for the table and one for each call
 * under way, and the release of the last hold runs the caller's destroy function.
 */
#include "context/option-table.h"

#include <cstring>

namespace uop {

namespace {

void
release_data_parser (DataParser *with_data)
{
  if (--with_data->holds != 0)
    return;
  if (with_data->destroy)
    with_data->destroy (with_data->user_data);
  g_free (with_data);
}

void
parser_free (gpointer data)
{
  // Runs when a registration replaces an entry as well as when the table goes. The DataParser may
  // outlive this Parser if a call still holds it.
  auto *parser = static_cast<Parser *> (data);
  if (parser->with_data)
    release_data_parser (parser->with_data);
  g_free (parser);
}

gpointer
parser_new (UrlOptionParserFunc func, DataParser *with_data)
{
  // g_new() does not run the member initializers of Parser, so both fields must be set here.
  auto *parser = g_new (Parser, 1);
  parser->func = func;
  parser->with_data = with_data;
  return parser;
}

// Option name (owned copy) -> Parser (owned, and so the table's hold on
// its DataParser).
GHashTable *
option_table_new ()
{
  return g_hash_table_new_full (g_str_hash, g_str_equal, g_free, parser_free);
}

const MediaTypeEntry *
find_catalogue_entry (const gchar *media_type)
{
  for (const MediaTypeEntry &entry : builtin_catalogue ())
    if (strcmp (entry.media_type, media_type) == 0)
      return &entry;
  return nullptr;
}

} // namespace

OptionTables::~OptionTables ()
{
  // Destroying the tables can run callers' destroy functions through parser_free().
  // g_clear_pointer() sets the field to NULL before that, so no field points to a table being torn
  // down.
  g_clear_pointer (&media_type_options_, g_hash_table_destroy);
  g_clear_pointer (&generic_options_, g_hash_table_destroy);
}

GHashTable *
OptionTables::own_table (const gchar *media_type) const
{
  if (!media_type_options_)
    return nullptr;
  return static_cast<GHashTable *> (g_hash_table_lookup (media_type_options_, media_type));
}

GHashTable *
OptionTables::make_own_table (const gchar *media_type)
{
  if (!media_type_options_)
    media_type_options_ = g_hash_table_new_full (g_str_hash, g_str_equal, g_free,
                                                 reinterpret_cast<GDestroyNotify> (g_hash_table_destroy));
  // Callers first check that the media type has no own table: inserting over one would destroy it
  // with its parsers.
  GHashTable *options = option_table_new ();
  g_hash_table_insert (media_type_options_, g_strdup (media_type), options);
  return options;
}

bool
OptionTables::has_media_type (const gchar *media_type) const
{
  return own_table (media_type) || find_catalogue_entry (media_type);
}

void
OptionTables::add_media_type (const gchar *media_type)
{
  // The check covers the catalogue too, since an empty own table would hide the built-in options
  // from table().
  if (!has_media_type (media_type))
    make_own_table (media_type);
}

OptionTables::Table
OptionTables::table (const gchar *media_type) const
{
  Table table;
  if (!media_type)
    table.own_ = generic_options_;
  else if (!(table.own_ = own_table (media_type)))
    table.builtin_ = find_catalogue_entry (media_type);
  return table;
}

gboolean
Parser::call_with_data (UrlOptionParserContext *context, const gchar *option_name,
                        GError **error) const
{
  DataParser *parser = with_data;
  // The parser may register over its own option, which drops the table's hold. Holds then go 1, 2,
  // 1 and reach 0 only after `func` returns. The local pointer avoids reading this Parser again,
  // which that registration may have freed.
  parser->holds++;
  gboolean stored = parser->func (context, option_name, parser->user_data, error);
  release_data_parser (parser);
  return stored;
}

// The table that a registration for `media_type` goes into, made when it
// is needed; NULL when `media_type` has none.
GHashTable *
OptionTables::table_to_register (const gchar *media_type)
{
  GHashTable *options;
  if (!media_type) {
    if (!generic_options_)
      generic_options_ = option_table_new ();
    options = generic_options_;
  } else if (!(options = own_table (media_type))) {
    const MediaTypeEntry *builtin = find_catalogue_entry (media_type);
    if (!builtin)
      return nullptr;
    options = make_own_table (media_type);
    // The whole list is copied, because lookups stop reading the catalogue once an own table
    // exists. Replacing one of three listed options leaves three in the table, two still the
    // catalogue's. Names are duplicated because the table frees its keys.
    for (const UrlOptionEntry *entry = builtin->option_entries; entry->option_name; entry++)
      g_hash_table_insert (options, g_strdup (entry->option_name), parser_new (entry->func, nullptr));
  }
  return options;
}

bool
OptionTables::register_option (const gchar *media_type, const gchar *option_name,
                               UrlOptionParserFunc func)
{
  GHashTable *options = table_to_register (media_type);
  if (!options)
    return false;
  // For a name already present, the table frees this new key, keeps the old one, and frees the old
  // parser.
  g_hash_table_insert (options, g_strdup (option_name), parser_new (func, nullptr));
  has_registrations_ = true;
  return true;
}

bool
OptionTables::register_option (const gchar *media_type, const gchar *option_name,
                               DataParser *with_data)
{
  // This first hold is the table's. If there is no table, releasing it brings the count to 0, so
  // the data is destroyed at once.
  with_data->holds = 1;
  GHashTable *options = table_to_register (media_type);
  if (!options) {
    release_data_parser (with_data);
    return false;
  }
  g_hash_table_insert (options, g_strdup (option_name), parser_new (nullptr, with_data));
  has_registrations_ = true;
  return true;
}

std::vector<OptionTables::Option>
OptionTables::all_options () const
{
  std::vector<Option> options;
  auto add_table = [&options] (const gchar *media_type, GHashTable *table) {
    GHashTableIter iter;
    gpointer name, parser;
    g_hash_table_iter_init (&iter, table);
    while (g_hash_table_iter_next (&iter, &name, &parser))
      options.push_back ({ media_type, static_cast<const gchar *> (name),
                           static_cast<const Parser *> (parser)->func });
  };
  // A list that an own table has replaced is skipped, as its options would otherwise appear twice.
  for (const MediaTypeEntry &builtin : builtin_catalogue ())
    if (!own_table (builtin.media_type))
      for (const UrlOptionEntry *entry = builtin.option_entries; entry->option_name; entry++)
        options.push_back ({ builtin.media_type, entry->option_name, entry->func });
  if (media_type_options_) {
    GHashTableIter iter;
    gpointer media_type, table;
    g_hash_table_iter_init (&iter, media_type_options_);
    while (g_hash_table_iter_next (&iter, &media_type, &table))
      add_table (static_cast<const gchar *> (media_type), static_cast<GHashTable *> (table));
  }
  if (generic_options_)
    add_table ("", generic_options_);
  return options;
}

bool
OptionTables::has_own_table (const gchar *media_type) const
{
  return own_table (media_type) != nullptr;
}

} // namespace uop
