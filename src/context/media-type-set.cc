/*
 * Assigning empties the set, lays the pointer array and its text in one block, sorts the pointers
 * and publishes them last; lookup is a binary search over the result.
 */
#include "context/media-type-set.h"

#include "context/context-private.h"

#include <algorithm>
#include <cstring>

namespace uop {

void
MediaTypeSet::clear ()
{
  if (media_types_ != reinterpret_cast<const gchar **> (own_room_))
    g_free (media_types_);
  default_media_type_ = nullptr;
  chosen_media_type_ = nullptr;
  configurations_++;
  media_types_ = nullptr;
  n_media_types_ = 0;
}

void
MediaTypeSet::assign (const gchar *const *media_types, gsize n, const gchar *default_name)
{
  clear ();
  gsize text_size = 0;
  for (gsize i = 0; i < n; i++)
    text_size += strlen (media_types[i]) + 1;
  // The pointers come first, which keeps them aligned. With 8-byte pointers, "mp4" and "webm" need
  // 16 + 9 = 25 bytes and stay in the 96-byte room.
  gsize block_size = n * sizeof (gchar *) + text_size;
  auto *names = static_cast<const gchar **> (
      block_size <= sizeof own_room_ ? static_cast<void *> (own_room_) : g_malloc (block_size));
  auto *text = reinterpret_cast<gchar *> (names + n);
  for (gsize i = 0; i < n; i++) {
    gsize size = strlen (media_types[i]) + 1;
    names[i] = static_cast<const gchar *> (memcpy (text, media_types[i], size));
    // Matched by address, not by text. The sort below moves only pointers, so this copy stays put.
    if (media_types[i] == default_name)
      default_name = names[i];
    text += size;
  }
  std::sort (names, names + n, name_less);

  media_types_ = names;
  n_media_types_ = n;
  default_media_type_ = default_name;
}

const gchar *
MediaTypeSet::find (const gchar *media_type) const
{
  const gchar **end = media_types_ + n_media_types_;
  const gchar **found = std::lower_bound (media_types_, end, media_type, name_less);
  // lower_bound may stop at a greater name, hence the comparison.
  return found != end && strcmp (*found, media_type) == 0 ? *found : nullptr;
}

} // namespace uop
