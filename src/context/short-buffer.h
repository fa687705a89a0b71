// A scratch buffer of text for the length of one call: in the object
// itself, on the caller's stack, when the text fits, from the heap when it
// does not. A parse copies its option string, and its dispatch the names
// it reads, into one; typical requests fit, and then cost no allocation.
#pragma once

#include <glib.h>

#include <cstddef>

namespace uop {

template <std::size_t INLINE_SIZE>
class ShortBuffer {
public:
  explicit ShortBuffer (std::size_t size)
    : data_ (size <= INLINE_SIZE ? inline_ : static_cast<gchar *> (g_malloc (size)))
  {
  }
  ~ShortBuffer ()
  {
    if (data_ != inline_)
      g_free (data_);
  }
  ShortBuffer (const ShortBuffer &) = delete;
  ShortBuffer &operator= (const ShortBuffer &) = delete;

  gchar *data () const { return data_; }

private:
  gchar inline_[INLINE_SIZE];
  gchar *const data_;
};

// The size up to which the library's scratch buffers stay on the stack:
// more than a typical request, little enough for any stack.
inline constexpr std::size_t SHORT_TEXT_SIZE = 256;

} // namespace uop
