// What the first stage of a fresh context's parse knows of what it stored,
// handed to the second so that it need not look it up again: the values of
// the selectors, and the raw values table's keys in the order in which
// they entered it.
//
// Why the dispatch may use them: only the caller's code can remove or
// replace an entry of the raw values table (through its accessor, from a
// parser of its own, or from the destroy function of a value of its own
// type that a store replaces). begin() takes the table as known only when
// it and its list of names are empty once the stream profiles are read
// (the profile table's hash and equal functions are the caller's code and
// run before that): from there every entry is one that the first stage
// stored, under a key that it allocated. The keys then serve the dispatch
// when no code of the caller's can run there: the caller has
// registered no option on the context, so that every parser is one of the
// catalogue's (which read the raw values and store into the parsed ones),
// and the parsed values table began empty, so that a store replaces no
// value of the caller's. Otherwise the dispatch looks every name up. (For
// the same reason the dispatch then finds the request's option tables once:
// only a registration, which is the caller's code, changes them.)
#pragma once

#include "context/context-private.h"

#include <string_view>

namespace uop {

class StoredKeys {
public:
  // The keys of a request of up to this many names are kept, on the
  // stack; a longer request is looked up as any other parse is.
  static constexpr gsize MAX_KEYS = 32;

  // Called by the first stage after the stream profiles are read, before
  // it stores anything.
  void begin (GHashTable *raw_values, const NameOrder &order)
  {
    known_ = g_hash_table_size (raw_values) == 0 && order.names ().empty ();
  }

  // The first stage stored `value` under `name`; `new_key` is the table's
  // key when the name was new to the table, else NULL.
  void stored (std::string_view name, const gchar *new_key, const gchar *value)
  {
    if (!known_)
      return;
    if (new_key) {
      if (n_keys_ == MAX_KEYS) {
        known_ = false;
        return;
      }
      keys_[n_keys_++] = new_key;
    }
    for (gsize i = 0; i < N_SELECTORS; i++)
      if (name == SELECTORS[i].option_name)
        selector_values_[i] = value;
  }

  // The raw value of SELECTORS[index], or NULL when the request has none.
  const gchar *selector_value (gsize index, GHashTable *raw_values) const
  {
    if (known_)
      return selector_values_[index];
    return static_cast<const gchar *> (g_hash_table_lookup (raw_values, SELECTORS[index].option_name));
  }

  // Whether no code of the caller's can run in the dispatch, so that it
  // may hand the parser of the index-th name of the order key (index)
  // without looking it up, and keep the option tables it found first.
  bool serve_dispatch (const UrlOptionParserContextPrivate *priv) const
  {
    return known_ && g_hash_table_size (priv->parsed_values) == 0 &&
           !priv->option_tables.has_registrations ();
  }

  const gchar *key (gsize index) const { return keys_[index]; }

private:
  bool known_ = false;
  const gchar *selector_values_[N_SELECTORS] = {};
  const gchar *keys_[MAX_KEYS];
  gsize n_keys_ = 0;
};

} // namespace uop
