// The hash of the tables that hold names a request chose (raw and parsed
// values): SipHash-1-3 under a random key of the process, so that nobody
// who does not know the key can pick names that share one hash, and a
// table of N request names costs O(N) to fill, whatever the names.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace uop {

struct SipHashKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

namespace siphash_steps {

constexpr std::uint64_t
rotate_left (std::uint64_t x, int bits)
{
  return (x << bits) | (x >> (64 - bits));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round ()
  {
    v0 += v1;
    v1 = rotate_left (v1, 13);
    v1 ^= v0;
    v0 = rotate_left (v0, 32);
    v2 += v3;
    v3 = rotate_left (v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotate_left (v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotate_left (v1, 17);
    v1 ^= v2;
    v2 = rotate_left (v2, 32);
  }

  template <int C> void compress (std::uint64_t m)
  {
    v3 ^= m;
    for (int i = 0; i < C; i++)
      round ();
    v0 ^= m;
  }
};

inline std::uint64_t
load_little_endian (const guchar *bytes)
{
  std::uint64_t m;
  memcpy (&m, bytes, sizeof m);
  return GUINT64_FROM_LE (m);
}

inline std::uint32_t
load_little_endian_32 (const guchar *bytes)
{
  std::uint32_t m;
  memcpy (&m, bytes, sizeof m);
  return GUINT32_FROM_LE (m);
}

// The `tail` (0 to 7) bytes at `bytes` as the low bytes of a word, read
// with a few loads that stay inside them. With `whole_blocks` before them
// the 8 bytes that end with the tail are read and shifted down.
inline std::uint64_t
load_tail (const guchar *bytes, std::size_t tail, std::size_t whole_blocks)
{
  if (tail == 0)
    return 0;
  if (whole_blocks > 0)
    return load_little_endian (bytes + tail - 8) >> (8 * (8 - tail));
  if (tail >= 4) // two loads of 4 that overlap where tail < 8
    return load_little_endian_32 (bytes)
           | std::uint64_t (load_little_endian_32 (bytes + tail - 4)) << (8 * (tail - 4));
  return std::uint64_t (bytes[0]) | std::uint64_t (bytes[tail / 2]) << (8 * (tail / 2))
         | std::uint64_t (bytes[tail - 1]) << (8 * (tail - 1));
}

} // namespace siphash_steps

// SipHash-c-d of `length` bytes, as its designers specify it: `C`
// compression rounds per 8-byte block, `D` finalisation rounds.
template <int C, int D>
inline std::uint64_t
siphash (const SipHashKey &key, const void *data, std::size_t length)
{
  siphash_steps::SipState s = {
    key.k0 ^ 0x736f6d6570736575ULL,
    key.k1 ^ 0x646f72616e646f6dULL,
    key.k0 ^ 0x6c7967656e657261ULL,
    key.k1 ^ 0x7465646279746573ULL,
  };
  const auto *bytes = static_cast<const guchar *> (data);
  const std::size_t whole_blocks = length & ~std::size_t (7);
  for (std::size_t i = 0; i < whole_blocks; i += 8)
    s.compress<C> (siphash_steps::load_little_endian (bytes + i));

  // The last block: the bytes left over, and the length's low byte on top.
  s.compress<C> (siphash_steps::load_tail (bytes + whole_blocks, length - whole_blocks, whole_blocks)
                 | std::uint64_t (length) << 56);

  s.v2 ^= 0xff;
  for (int i = 0; i < D; i++)
    s.round ();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}


// A GHashFunc for NUL-terminated names: SipHash-1-3 under the process key.
guint request_name_hash (gconstpointer name);

// A new table from request names (owned copies, freed with g_free) to
// values freed with `value_destroy`, hashed with request_name_hash.
GHashTable *request_name_table_new (GDestroyNotify value_destroy);

} // namespace uop
