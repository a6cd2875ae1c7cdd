// Desktop notifications: shows one message through the desktop's notification service with the
// `notify-send` tool. Title and body go to it as separate arguments (never through a shell), so
// quotes, apostrophes and leading dashes in them are shown as typed.
//
// Stateless and thread-safe; the call holds its thread until the tool ends or its time limit
// passes.
#pragma once

#include <string>

namespace hrp::platform {

// Shows `title` and `body` under the application name `app_name`. True only when the tool ran
// and ended with exit code 0 within `timeout_ms`; a missing tool, no desktop session, an error
// exit or a run past the time limit (the tool is then killed) give false.
bool ShowDesktopNotification(const std::string& app_name, const std::string& title,
                             const std::string& body, int timeout_ms);

}  // namespace hrp::platform
