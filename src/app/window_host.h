// Shows the user interface once the server answers: headless (a console line, then wait for a
// stop signal) or in the desktop. Returns when the user is done; shutdown follows in main.
#pragma once

#include <string>

namespace hrp {

// Probes the URL (6.5 s budget), then runs headless or opens the interface. Blocks until the
// engine is asked to stop.
void RunWindowHost(const std::string& title, const std::string& url, int width, int height,
                   bool headless);

}  // namespace hrp
