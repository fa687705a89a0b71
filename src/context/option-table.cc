#include "context/option-table.h"

#include <cstring>

namespace uop {

namespace {

// Option name (owned copy) -> parser (not owned).
GHashTable *
option_table_new ()
{
  return g_hash_table_new_full (g_str_hash, g_str_equal, g_free, nullptr);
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

UrlOptionParserFunc
OptionTables::Table::find (const gchar *option_name) const
{
  if (own_)
    return reinterpret_cast<UrlOptionParserFunc> (g_hash_table_lookup (own_, option_name));
  if (!builtin_)
    return nullptr;
  // A binary search: the catalogue's lists are sorted by name.
  std::size_t low = 0, high = builtin_->n_options;
  while (low < high) {
    std::size_t middle = (low + high) / 2;
    const UrlOptionEntry &entry = builtin_->option_entries[middle];
    int order = strcmp (option_name, entry.option_name);
    if (order == 0)
      return entry.func;
    if (order < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return nullptr;
}

bool
OptionTables::register_option (const gchar *media_type, const gchar *option_name,
                               UrlOptionParserFunc func)
{
  GHashTable *options;
  if (!media_type) {
    if (!generic_options_)
      generic_options_ = option_table_new ();
    options = generic_options_;
  } else if (!(options = own_table (media_type))) {
    const MediaTypeEntry *builtin = find_catalogue_entry (media_type);
    if (!builtin)
      return false;
    options = make_own_table (media_type);
    for (const UrlOptionEntry *entry = builtin->option_entries; entry->option_name; entry++)
      g_hash_table_insert (options, g_strdup (entry->option_name),
                           reinterpret_cast<gpointer> (entry->func));
  }
  g_hash_table_insert (options, g_strdup (option_name), reinterpret_cast<gpointer> (func));
  has_registrations_ = true;
  return true;
}

std::vector<OptionTables::Option>
OptionTables::all_options () const
{
  std::vector<Option> options;
  auto add_table = [&options] (const gchar *media_type, GHashTable *table) {
    GHashTableIter iter;
    gpointer name, func;
    g_hash_table_iter_init (&iter, table);
    while (g_hash_table_iter_next (&iter, &name, &func))
      options.push_back ({ media_type, static_cast<const gchar *> (name),
                           reinterpret_cast<UrlOptionParserFunc> (func) });
  };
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
