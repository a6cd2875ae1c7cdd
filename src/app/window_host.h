// Shows the user interface once the server answers, and returns when the user is done with it;
// the shutdown in main follows. Headless: a console line, then wait for a stop signal. On the
// desktop: the web-view window of quelvo_webview.so (beside the executable) when it is there and
// shows; otherwise the default browser plus a controller, which is a small window from the same
// library where a display exists and the console where none does (or the library is absent).
// A stop signal (SIGTERM, SIGINT, the restart route) closes whichever of these is up.
//
// Runs on the main thread after BlockStopSignals. One window host per process at a time.
#pragma once

#include <iosfwd>
#include <string>

namespace hrp {

inline constexpr const char* kWebViewLibraryFile = "quelvo_webview.so";
inline constexpr const char* kWebViewEntryPoint = "quelvo_run_webview2";
inline constexpr const char* kControllerEntryPoint = "quelvo_run_controller";
inline constexpr const char* kCloseEntryPoint = "quelvo_request_close";
inline constexpr const char* kControllerTitleSuffix = " \xE2\x80\x94 Engine Running";
inline constexpr const char* kBrowserCommand = "xdg-open";

// Where the desktop host looks and talks.
struct DesktopSetup {
  std::string executable_folder;    // holds quelvo_webview.so; trailing '/'
  std::string root_folder;          // the library's app folder; holds ui/ (icon); trailing '/'
  bool display_available = false;   // a window can be shown at all
  int console_input = 0;            // the console controller waits for Enter here
  std::ostream* console = nullptr;  // and writes here; nullptr means standard output
};

enum class InterfaceShown {
  kNone,               // a stop signal came before anything was shown
  kWebView,            // the library's window was shown and closed
  kControllerWindow,   // browser opened, controller window shown and closed
  kConsoleController,  // browser opened, console controller ended
};

struct DesktopOutcome {
  InterfaceShown shown = InterfaceShown::kNone;
  bool stop_signal = false;  // ended by a stop signal rather than by the user
};

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool DisplayAvailable();

// The controller's text: "<title> local database engine is active at <url>", a line break, and
// what to install for the single-window mode.
std::string ControllerText(const std::string& title, const std::string& url);

// The web view, else the browser and a controller, for an already probed URL. Blocks until the
// user is done or a stop signal arrives.
DesktopOutcome ShowDesktop(const std::string& title, const std::string& url, int width, int height,
                           const DesktopSetup& setup);

// Probes the URL (6.5 s budget), then runs headless or shows the desktop. Blocks until the
// engine is asked to stop.
void RunWindowHost(const std::string& title, const std::string& url, int width, int height,
                   bool headless, const DesktopSetup& setup);

}  // namespace hrp
