#include "context/name-order.h"

#include "context/context-private.h"
#include "context/name-hash.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace uop {

NameOrder::~NameOrder ()
{
  if (data_ != own_room_)
    g_free (data_);
}

void
NameOrder::reserve (std::size_t size)
{
  if (size <= capacity_ - size_)
    return;
  capacity_ = std::max (size_ + size, 2 * capacity_);
  auto *data = static_cast<gchar *> (g_malloc (capacity_));
  memcpy (data, data_, size_);
  if (data_ != own_room_)
    g_free (data_);
  data_ = data;
}

void
NameOrder::append (std::string_view name)
{
  reserve (name.size () + 1);
  memcpy (data_ + size_, name.data (), name.size ());
  size_ += name.size ();
  data_[size_++] = '\0';
  count_++;
}

void
NameOrder::reconcile (GHashTable *raw_values)
{
  // Between one reconcile() and the next only the parse adds names, and
  // each once, when it enters the table: the names listed are distinct.
  // When all of them are still in the table and the counts agree, the
  // list holds the table's names exactly.
  const gchar *end = data_ + size_;
  bool exact = count_ == g_hash_table_size (raw_values);
  for (const gchar *name = data_; exact && name < end; name += strlen (name) + 1)
    exact = g_hash_table_contains (raw_values, name);
  if (exact)
    return;

  // The table was changed through its accessor. Its keys are request
  // names, so the set of names kept is hashed as the table is.
  std::string previous (names ());
  size_ = 0;
  count_ = 0;
  GHashTable *kept = g_hash_table_new (request_name_hash, g_str_equal);
  end = previous.data () + previous.size ();
  for (const gchar *name = previous.data (); name < end; name += strlen (name) + 1)
    if (g_hash_table_contains (raw_values, name) && g_hash_table_add (kept, const_cast<gchar *> (name)))
      append (name);

  std::vector<const gchar *> others;
  GHashTableIter iter;
  gpointer key;
  g_hash_table_iter_init (&iter, raw_values);
  while (g_hash_table_iter_next (&iter, &key, nullptr))
    if (!g_hash_table_contains (kept, key))
      others.push_back (static_cast<const gchar *> (key));
  std::sort (others.begin (), others.end (), name_less);
  for (const gchar *name : others)
    append (name);

  g_hash_table_unref (kept);
}

} // namespace uop
