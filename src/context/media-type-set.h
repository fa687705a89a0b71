// The supported media types of one kind, video or audio, and the default.
#pragma once

#include <glib.h>

#include <span>

namespace uop {

// The names are copies, sorted by strcmp, in one block with their
// pointers; the default is the list's own copy of the name the caller
// chose. The block is the set's own room when it fits there, as a
// server's few short names do, so that configuring a fresh context
// allocates nothing; else it is on the heap. Safe: the names the set
// hands out (find(), the default, the chosen media type) serve only until
// the set is configured again, which configurations() tells a parse under
// way and which forgets the chosen one; and assign() lets the earlier list
// go before it writes the new one, whose names it reads from the caller's
// strings.
class MediaTypeSet {
public:
  MediaTypeSet () = default;
  ~MediaTypeSet () { clear (); }
  MediaTypeSet (const MediaTypeSet &) = delete;
  MediaTypeSet &operator= (const MediaTypeSet &) = delete;

  // Takes copies of the `n` names of `media_types` in place of the set's
  // list; `default_name` is one of those `n` pointers.
  void assign (const gchar *const *media_types, gsize n, const gchar *default_name);

  bool configured () const { return default_media_type_ != nullptr; }
  bool supports (const gchar *media_type) const { return find (media_type) != nullptr; }

  // The set's own copy of `media_type`, or NULL when it is not supported.
  const gchar *find (const gchar *media_type) const;

  // NULL until configured.
  const gchar *default_media_type () const { return default_media_type_; }

  // Sorted by strcmp; empty until configured.
  std::span<const gchar *const> media_types () const { return { media_types_, n_media_types_ }; }

  // The media type that the last successful parse used, the set's own
  // copy: NULL before one, after a failed one and once the set is
  // configured again.
  const gchar *chosen_media_type () const { return chosen_media_type_; }
  void choose (const gchar *own_copy) { chosen_media_type_ = own_copy; }

  // Moves whenever the list is replaced or freed, so that a parse can tell
  // that its copies of the names went with it.
  guint configurations () const { return configurations_; }

private:
  void clear ();

  const gchar *default_media_type_ = nullptr;
  const gchar **media_types_ = nullptr; // own_room_, one g_malloc block, or NULL
  gsize n_media_types_ = 0;
  const gchar *chosen_media_type_ = nullptr;
  guint configurations_ = 0;
  alignas (const gchar *) gchar own_room_[96];
};

} // namespace uop
