// Child processes for the Linux layer: started from an argument vector (never through a shell),
// so no text a user typed can change which program runs or what it receives.
//
// Stateless and thread-safe.
#pragma once

#include <string>
#include <vector>

namespace hrp::platform {

// Starts argv[0] (looked up on PATH) detached from this process: its own session, standard
// streams on /dev/null, reaped without waiting for it. Returns false when it could not start.
bool LaunchDetached(const std::vector<std::string>& argv);

}  // namespace hrp::platform
