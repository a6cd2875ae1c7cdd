/*
 * Lists the workstation's active IPv4 addresses through getifaddrs and picks the first one with a
 * private-looking prefix for LanAddress, falling back to the loopback address when none matches.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace hrp::platform {

std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  // A failed getifaddrs gives an empty list, which PickLanAddress turns into the loopback address.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* item = list; item; item = item->ifa_next) {
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
    if (!(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* addr = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
    if (inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

std::string PickLanAddress(const std::vector<std::string>& candidates) {
  for (const std::string& address : candidates) {
    for (const char* prefix : {"192.168.", "10.", "172."}) {
      if (address.rfind(prefix, 0) == 0) return address;
    }
  }
  return kLoopbackAddress;
}

std::string LanAddress() { return PickLanAddress(InterfaceAddresses()); }

}  // namespace hrp::platform
