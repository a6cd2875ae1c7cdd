/*
 * Runs outside programs through the platform child-process helpers. RunCaptured waits with a
 * timeout and captures trimmed output, and LaunchDetached starts a program without waiting. Both
 * build argv with the executable first, so no shell is involved. OpenBrowserUrl screens a URL and
 * hands it to xdg-open as a single argument.
 */
#include "suite/outbound/script_host.h"

#include "platform/child_process.h"

namespace hrp {
namespace {

std::string TrimControl(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string> Argv(const std::string& executable,
                              const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  argv.reserve(arguments.size() + 1);
  argv.push_back(executable);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// Only `text` is folded to lower case, so the prefix must already be lower case.
bool StartsWithIgnoringCase(const std::string& text, const std::string& lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool RunCaptured(const std::string& executable, const std::vector<std::string>& arguments,
                 int timeout_ms, std::string& output) {
  platform::CapturedRun run = platform::RunCaptured(Argv(executable, arguments), timeout_ms);
  // Output is kept even for a non-zero exit or a timeout, and is empty only when the program never
  // started.
  output = run.started ? TrimControl(run.output) : std::string();
  return run.started && !run.timed_out && run.exit_code == 0;
}

bool LaunchDetached(const std::string& executable, const std::vector<std::string>& arguments) {
  return platform::LaunchDetached(Argv(executable, arguments));
}

bool IsOpenableBrowserUrl(const std::string& url) {
  std::string trimmed = TrimControl(url);
  if (!StartsWithIgnoringCase(trimmed, "https://") && !StartsWithIgnoringCase(trimmed, "http://"))
    return false;
  for (char c : trimmed) {
    if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '$' || c == '\'' || c == '`')
      return false;
  }
  return true;
}

BrowserOpen OpenBrowserUrl(const std::string& url) {
  if (!IsOpenableBrowserUrl(url)) return BrowserOpen::kRefused;
  // The trimmed URL is passed to xdg-open as its only argument.
  return LaunchDetached("xdg-open", {TrimControl(url)}) ? BrowserOpen::kOpened
                                                        : BrowserOpen::kLaunchFailed;
}

}  // namespace hrp
