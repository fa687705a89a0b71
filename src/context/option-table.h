// The option tables of one context: for every media type the parsers of
// its options, and the generic options that serve every media type.
//
// The built-in catalogue's lists serve in place, shared by every context,
// until a context registers an option of its own for one of their media
// types: that first registration copies the list into a table of the
// context's own. Callers cannot tell the two apart.
#pragma once

#include "url-option-parser.h"

#include <cstring>
#include <span>
#include <vector>

namespace uop {

// One option of the built-in catalogue, its parser and its summary: what
// it asks of the stream, in one line for people.
struct UrlOptionEntry {
  const gchar *option_name;
  UrlOptionParserFunc func;
  const gchar *summary;
};

// One media type of the built-in catalogue. Its options are sorted by
// name in strcmp order, so that a lookup is a binary search.
struct MediaTypeEntry {
  const gchar *media_type;
  const UrlOptionEntry *option_entries; // ends with a NULL option_name
  std::size_t n_options;                // before that end
};

std::span<const MediaTypeEntry> builtin_catalogue ();

// A parser with data, as url_option_parser_add_option_with_data()
// registered it. Held by its option table, and by each call of `func`
// under way, so that a registration replaced while its parser runs keeps
// its data until the parser returns; `destroy` runs when the last hold
// goes.
struct DataParser {
  UrlOptionParserDataFunc func;
  gpointer user_data;
  GDestroyNotify destroy;
  guint holds;
};

// A parser as a table names it: a function without data (the library's
// or the caller's), or a parser with data.
struct Parser {
  UrlOptionParserFunc func = nullptr;
  DataParser *with_data = nullptr;

  explicit operator bool () const { return func || with_data; }

  gboolean call (UrlOptionParserContext *context, const gchar *option_name, GError **error) const
  {
    return func ? func (context, option_name, error) : call_with_data (context, option_name, error);
  }

private:
  gboolean call_with_data (UrlOptionParserContext *context, const gchar *option_name,
                           GError **error) const;
};

// The catalogue's summary of `option_name` in the list of `media_type`, or
// NULL when the catalogue has no such option.
const gchar *builtin_summary (const gchar *media_type, const gchar *option_name);

class OptionTables {
public:
  OptionTables () = default;
  ~OptionTables ();
  OptionTables (const OptionTables &) = delete;
  OptionTables &operator= (const OptionTables &) = delete;

  // Whether `media_type` has an option table: it is built in, or
  // add_media_type() gave it one.
  bool has_media_type (const gchar *media_type) const;

  // Gives `media_type` an empty option table unless it has one.
  void add_media_type (const gchar *media_type);

  // The option table of one media type, or of the generic options, as
  // lookups read it: a table of the context's own, a catalogue list, or
  // none. It stays valid until the next registration.
  class Table {
  public:
    // The parser of `option_name`; none when the table does not name the
    // option, or there is no such table.
    Parser find_parser (const gchar *option_name) const
    {
      if (own_) {
        auto *parser = static_cast<const Parser *> (g_hash_table_lookup (own_, option_name));
        return parser ? *parser : Parser{};
      }
      if (!builtin_)
        return {};
      // A binary search: the catalogue's lists are sorted by name.
      std::size_t low = 0, high = builtin_->n_options;
      while (low < high) {
        std::size_t middle = (low + high) / 2;
        const UrlOptionEntry &entry = builtin_->option_entries[middle];
        // Most steps differ in the first byte, which needs no call.
        int order = static_cast<guchar> (option_name[0]) - static_cast<guchar> (entry.option_name[0]);
        if (order == 0)
          order = strcmp (option_name, entry.option_name);
        if (order == 0)
          return { entry.func };
        if (order < 0)
          high = middle;
        else
          low = middle + 1;
      }
      return {};
    }

    // The function of find_parser(): NULL for a parser with data too.
    UrlOptionParserFunc find (const gchar *option_name) const { return find_parser (option_name).func; }

  private:
    friend class OptionTables;
    GHashTable *own_ = nullptr;
    const MediaTypeEntry *builtin_ = nullptr;
  };

  // The table of `media_type`, or the generic options when it is NULL.
  Table table (const gchar *media_type) const;

  // The parser of `option_name` in the table of `media_type`, or in the
  // generic options when `media_type` is NULL: table (media_type).find ().
  UrlOptionParserFunc find (const gchar *media_type, const gchar *option_name) const
  {
    return table (media_type).find (option_name);
  }

  // Registers `func` for `option_name` in the table of `media_type`, or in
  // the generic options when `media_type` is NULL, replacing an earlier
  // parser. FALSE, with nothing registered, when `media_type` has no table.
  bool register_option (const gchar *media_type, const gchar *option_name, UrlOptionParserFunc func);

  // The same for a parser with data. The tables hold `with_data`, a new
  // DataParser with no holds, from here on; when this returns FALSE it
  // runs its destroy function and frees it.
  bool register_option (const gchar *media_type, const gchar *option_name, DataParser *with_data);

  // Whether an option, with data or without, was ever registered here.
  // Until then every parser of every table is one of the catalogue's, the
  // library's own.
  bool has_registrations () const { return has_registrations_; }

  // One option of one table; the generic options have the media type "".
  struct Option {
    const gchar *media_type;
    const gchar *option_name;
    UrlOptionParserFunc func; // NULL for a parser with data
  };

  // Every option of every table, in no particular order. The names belong
  // to the tables and the catalogue.
  std::vector<Option> all_options () const;

  // For tests: whether `media_type` reads a table of this context's own
  // rather than a catalogue list, and the generic options (NULL while no
  // option was registered there).
  bool has_own_table (const gchar *media_type) const;
  GHashTable *generic_options () const { return generic_options_; }

private:
  GHashTable *own_table (const gchar *media_type) const;
  GHashTable *make_own_table (const gchar *media_type);
  GHashTable *table_to_register (const gchar *media_type);

  GHashTable *media_type_options_ = nullptr; // media type -> option table, made on first use
  GHashTable *generic_options_ = nullptr;
  bool has_registrations_ = false;
};

} // namespace uop
