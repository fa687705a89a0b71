// The order in which names entered the raw values table: the order in
// which a parse dispatches its options. The table's own order follows the
// hash of its names, which is keyed anew in every process.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace uop {

// The names are copies of the table's keys, NUL-terminated one after the
// other in one buffer: a caller, or a caller's parser, may remove or
// replace the table's entries through url_option_parser_get_raw_values(),
// which frees the keys. The buffer is first the object's own room, which
// the names of a typical request fit, so that a fresh context's parse
// allocates none; longer lists move to the heap.
class NameOrder {
public:
  NameOrder () = default;
  ~NameOrder ();
  NameOrder (const NameOrder &) = delete;
  NameOrder &operator= (const NameOrder &) = delete;

  // Brings the list in line with `raw_values`, so that it holds each of the
  // table's names once. Names that left the table leave the list; names
  // that entered the table through its accessor go last, in strcmp order.
  // Called by a parse before it stores anything.
  void reconcile (GHashTable *raw_values);

  // Makes room for the names of an option string of `size` bytes, so that
  // a parse grows the list at most once.
  void reserve (std::size_t size);

  // `name` has just entered the table, in a parse after reconcile(): it
  // goes after every name listed.
  void append (std::string_view name);

  // The listed names, each ended by a NUL, one after the other.
  std::string_view names () const { return { data_, size_ }; }

private:
  gchar own_room_[128];
  gchar *data_ = own_room_;
  std::size_t size_ = 0;
  std::size_t capacity_ = sizeof own_room_;
  guint count_ = 0;
};

} // namespace uop
