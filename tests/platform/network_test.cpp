// The LAN address: the first private address of the accepted prefixes, else loopback.
#include "platform/network.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace hrp::platform {
namespace {

// Only a prefix at the very start of the address counts. 192.168, 10 and any 172 address are
// accepted; 100.64 and 192.169 are not. With no accepted candidate the result is loopback.
TEST(PickLanAddressTest, TakesTheFirstAddressOfAnAcceptedPrefix) {
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::string expected;
  };
  const Case cases[] = {
      {"none", {}, "127.0.0.1"},
      {"public only", {"8.8.8.8", "100.64.1.2"}, "127.0.0.1"},
      {"home network", {"8.8.8.8", "192.168.1.20"}, "192.168.1.20"},
      {"first accepted wins", {"10.0.0.5", "192.168.1.20"}, "10.0.0.5"},
      {"any 172 address counts", {"172.40.1.1"}, "172.40.1.1"},
      {"prefix must match at the start", {"110.1.1.1", "1.192.168.1"}, "127.0.0.1"},
      {"192.169 is not private", {"192.169.0.1"}, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PickLanAddress(c.candidates), c.expected);
  }
}

// This runs against the real machine, so it checks only membership: loopback is never among
// InterfaceAddresses, and LanAddress is either loopback or one of them.
TEST(LanAddressTest, IsOneOfThisMachinesAddressesOrLoopback) {
  std::vector<std::string> mine = InterfaceAddresses();
  for (const std::string& address : mine) EXPECT_NE(address, "127.0.0.1");
  std::string lan = LanAddress();
  EXPECT_TRUE(lan == "127.0.0.1" || std::find(mine.begin(), mine.end(), lan) != mine.end());
}

}  // namespace
}  // namespace hrp::platform
