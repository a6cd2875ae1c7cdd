// Script host: the two ways the suite starts outside programs (the desktop notifier, the folder
// picker, printer tools, the browser, the update script). Every program gets an argument vector,
// never a shell command line, so no value the user typed is ever parsed as a command.
//
// Stateless and thread-safe. Never call these while holding the manager lock: a captured run
// can take as long as its time limit.
#pragma once

#include <string>
#include <vector>

namespace hrp {

// Runs `executable` (looked up on PATH) with `arguments`, standard output and standard error
// joined, and waits for it. `output` receives the text with leading and trailing characters of
// code 32 or below cut. Gives true only when the program ran and ended with exit code 0; a
// program killed at the time limit (when timeout_ms is above 0) gives false with what it printed
// so far, and one that could not start gives false with empty output.
bool RunCaptured(const std::string& executable, const std::vector<std::string>& arguments,
                 int timeout_ms, std::string& output);

// Starts `executable` with `arguments` on its own, without pipes, and does not wait. False when
// it could not be started.
bool LaunchDetached(const std::string& executable, const std::vector<std::string>& arguments);

enum class BrowserOpen {
  kOpened,
  kRefused,       // not an http(s) URL, or it holds a character that is never accepted
  kLaunchFailed,  // acceptable, but no browser launcher could be started
};

// True when `url`, trimmed, begins with "http://" or "https://" (any case) and holds no control
// character, double quote, dollar sign, single quote or back-tick.
bool IsOpenableBrowserUrl(const std::string& url);

// Opens the trimmed URL in the desktop's browser with `xdg-open`, the URL as its one argument.
BrowserOpen OpenBrowserUrl(const std::string& url);

}  // namespace hrp
