#include "app/window_host.h"

#include <cstdio>
#include <iostream>

#include "app/startup.h"
#include "platform/child_process.h"
#include "platform/stop_signal.h"

namespace hrp {

void RunWindowHost(const std::string& title, const std::string& url, int /*width*/,
                   int /*height*/, bool headless) {
  const std::string probed = ProbeUrl(url, kProbeBudgetMs);
  if (headless) {
    std::cout << "[QuelvoCode] Local engine listening at " << probed << std::endl;
    platform::WaitForStopSignal();
    return;
  }
  platform::LaunchDetached({"xdg-open", probed});
  std::cout << title << " \xE2\x80\x94 Engine Running at " << probed << std::endl
            << "Press Ctrl+C to save and quit." << std::endl;
  platform::WaitForStopSignal();
}

}  // namespace hrp
