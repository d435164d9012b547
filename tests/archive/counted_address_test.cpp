// The address a client's connections are counted under, for the caps: an IPv6 host holds a /64 and
// may take any address of it, so one /64 is one client; IPv4 addresses each their own.
#include <gtest/gtest.h>

#include <string>

#include "server.h"

namespace {

TEST(CountedAddress, OneIpv6SlashSixtyFourIsOneClientAndIpv4AddressesAreEachTheirOwn) {
  struct Case {
    const char* address;
    const char* counted;
  };
  const Case cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"192.0.2.8", "192.0.2.8"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // IPv4 through a dual-stack socket: the same client
      {"2001:db8:1:2::5", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::5", "2001:db8:1:3::/64"},  // the next /64: another client
      {"::1", "::/64"},
      {"no address", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rvarchive::CountedAddressOf(c.address), c.counted) << c.address;
}

}  // namespace
