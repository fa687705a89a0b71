// The keyed hash of the tables that hold the names a request chose.
#include "context/name-hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// The bytes 0, 1, ..., length - 1: the messages of the published vectors.
std::vector<guchar>
counting_bytes (std::size_t length)
{
  std::vector<guchar> bytes (length);
  for (std::size_t i = 0; i < length; i++)
    bytes[i] = guchar (i);
  return bytes;
}

// SipHash-2-4 with the key 00 01 ... 0f, as its designers publish it, checks
// the rounds, the block loop and the tail that SipHash-1-3 shares; the
// SipHash-1-3 rows, under the zero key, come from another implementation
// (CPython's bytes hash with hashing randomisation off): empty, short, one
// block, a block and a tail, and several blocks.
TEST (NameHash, SipHashMatchesKnownVectors)
{
  const uop::SipHashKey published_key = { 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL };
  const uop::SipHashKey zero_key = { 0, 0 };
  using Hash = std::uint64_t (*) (const uop::SipHashKey &, const void *, std::size_t);
  const struct {
    const char *name;
    Hash hash;
    const uop::SipHashKey &key;
    std::size_t length;
    std::uint64_t expected;
  } cases[] = {
    { "SipHash-2-4", uop::siphash<2, 4>, published_key, 0, 0x726fdb47dd0e0e31ULL },
    { "SipHash-2-4", uop::siphash<2, 4>, published_key, 15, 0xa129ca6149be45e5ULL },
    { "SipHash-1-3", uop::siphash<1, 3>, zero_key, 1, 0x68a914128e01e473ULL },
    { "SipHash-1-3", uop::siphash<1, 3>, zero_key, 7, 0x2f098ab0c751325aULL },
    { "SipHash-1-3", uop::siphash<1, 3>, zero_key, 8, 0xead411e67ebe2eeaULL },
    { "SipHash-1-3", uop::siphash<1, 3>, zero_key, 15, 0xf30eb725bb91c9eaULL },
    { "SipHash-1-3", uop::siphash<1, 3>, zero_key, 16, 0x8972188433a5c5b7ULL },
    { "SipHash-1-3", uop::siphash<1, 3>, zero_key, 17, 0x4883c49a2c009c1dULL },
    { "SipHash-1-3", uop::siphash<1, 3>, zero_key, 64, 0x75e05fd5bbc870c6ULL },
  };
  for (const auto &c : cases) {
    std::vector<guchar> message = counting_bytes (c.length);
    EXPECT_EQ (c.hash (c.key, message.data (), message.size ()), c.expected)
        << c.name << ", length " << c.length;
  }
}

// Names built of the blocks "ab" and "bA" all share one g_str_hash; under
// the keyed hash they spread like any other names.
TEST (NameHash, NamesThatCollideInGStrHashSpread)
{
  std::set<guint> str_hashes, keyed_hashes;
  constexpr int BLOCKS = 12;
  for (int bits = 0; bits < 1 << BLOCKS; bits++) {
    std::string name;
    for (int b = 0; b < BLOCKS; b++)
      name += bits & (1 << b) ? "bA" : "ab";
    str_hashes.insert (g_str_hash (name.c_str ()));
    keyed_hashes.insert (uop::request_name_hash (name.c_str ()));
  }
  EXPECT_EQ (str_hashes.size (), 1u) << "the names must collide in g_str_hash";
  // 4096 random 32-bit values: a repeated one is already unlikely.
  EXPECT_GE (keyed_hashes.size (), 4090u);
}

} // namespace
