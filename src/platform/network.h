// The workstation's address on the local network, for the link a phone on the same network
// opens. Only private IPv4 addresses of the accepted prefixes count; anything else gives the
// loopback address.
//
// Stateless and thread-safe.
#pragma once

#include <string>
#include <vector>

namespace hrp::platform {

inline constexpr const char* kLoopbackAddress = "127.0.0.1";

// The IPv4 addresses of the interfaces that are up and not loopback, in the order the system
// lists them.
std::vector<std::string> InterfaceAddresses();

// The first candidate beginning "192.168.", "10." or "172." (any 172 address), or "127.0.0.1".
std::string PickLanAddress(const std::vector<std::string>& candidates);

// PickLanAddress of InterfaceAddresses().
std::string LanAddress();

}  // namespace hrp::platform
