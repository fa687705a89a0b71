// The group that the example servers count a client address in: the
// shares and the log bounds of one address hold for a whole IPv6 /64,
// and an IPv4 client seen on an IPv6 socket counts as its IPv4 address;
// and the size of a share of one address beside its total.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "../examples/client-address.h"

namespace {

struct GroupCase {
  const char *ip;
  const char *group;
};

std::string group_of (const char *ip)
{
  g_autofree gchar *group = client_address_group (ip);
  return group;
}

TEST (ClientAddressGroup, EachAddressCountsInItsGroup)
{
  static const GroupCase cases[] = {
    { "192.0.2.7", "192.0.2.7" },
    { "127.0.0.2", "127.0.0.2" },
    // An IPv4 client of a server listening on "::".
    { "::ffff:192.0.2.7", "192.0.2.7" },
    { "::ffff:127.0.0.3", "127.0.0.3" },
    // Every address of one /64 is one host's.
    { "2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64" },
    { "2001:db8:1:2::9", "2001:db8:1:2::/64" },
    { "2001:db8:1:3::9", "2001:db8:1:3::/64" },
    { "fd00:aa::1", "fd00:aa::/64" },
    // Every machine has these /64s: each address is its own.
    { "::1", "::1" },
    { "fe80::1", "fe80::1" },
    { "fe80::2", "fe80::2" },
    // Not an address: as it is.
    { "?", "?" },
    { "", "" },
  };

  for (const GroupCase &c : cases)
    EXPECT_EQ (group_of (c.ip), c.group) << "address " << c.ip;
}

// A share left at its default shrinks with a small total to half of it,
// never below 1; one given on the command line is kept.
TEST (ClientAddressShare, DefaultIsAtMostHalfOfItsTotal)
{
  static const struct {
    int given, fallback, total, share;
  } cases[] = {
    { ADDRESS_SHARE_NOT_GIVEN, 20, 200, 20 },
    { ADDRESS_SHARE_NOT_GIVEN, 20, 40, 20 },
    { ADDRESS_SHARE_NOT_GIVEN, 20, 11, 5 },
    { ADDRESS_SHARE_NOT_GIVEN, 16, 3, 1 },
    { ADDRESS_SHARE_NOT_GIVEN, 16, 1, 1 },
    { 200, 20, 11, 200 },
    { 3, 20, 200, 3 },
  };

  for (const auto &c : cases)
    EXPECT_EQ (client_address_share (c.given, c.fallback, c.total), c.share)
        << "given " << c.given << ", default " << c.fallback << ", total " << c.total;
}

}  // namespace
