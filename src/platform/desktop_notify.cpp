#include "platform/desktop_notify.h"

#include <vector>

#include "platform/child_process.h"

namespace hrp::platform {

bool ShowDesktopNotification(const std::string& app_name, const std::string& title,
                             const std::string& body, int timeout_ms) {
  // "--" ends the options: a title that begins with "-" is still shown as the title.
  std::vector<std::string> argv = {
      "notify-send", "--app-name=" + app_name, "--icon=dialog-information", "--", title, body};
  CapturedRun run = RunCaptured(argv, timeout_ms);
  return run.started && !run.timed_out && run.exit_code == 0;
}

}  // namespace hrp::platform
