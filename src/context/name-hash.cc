#include "context/name-hash.h"

#include <cstring>
#include <sys/random.h>

namespace uop {

namespace {

// 16 bytes from the kernel's random source, read once per process.
// getrandom() blocks only until the kernel's pool is first seeded, at
// boot; should it fail, GLib's generator, which seeds itself from
// /dev/urandom, stands in.
SipHashKey
make_process_key ()
{
  SipHashKey key;
  if (getrandom (&key, sizeof key, 0) != ssize_t (sizeof key)) {
    key.k0 = (std::uint64_t (g_random_int ()) << 32) | g_random_int ();
    key.k1 = (std::uint64_t (g_random_int ()) << 32) | g_random_int ();
  }
  return key;
}

} // namespace

guint
request_name_hash (gconstpointer name)
{
  static const SipHashKey process_key = make_process_key ();
  const auto *text = static_cast<const gchar *> (name);
  return guint (siphash<1, 3> (process_key, text, strlen (text)));
}

GHashTable *
request_name_table_new (GDestroyNotify value_destroy)
{
  return g_hash_table_new_full (request_name_hash, g_str_equal, g_free, value_destroy);
}

} // namespace uop
