#include "app/window_host.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>

#include "app/icon_lookup.h"
#include "app/startup.h"
#include "app/webview/quelvo_webview.h"
#include "platform/child_process.h"
#include "platform/shared_library.h"
#include "platform/stop_signal.h"
#include "platform/stop_watcher.h"

namespace hrp {
namespace {

constexpr const char* kSingleWindowHint =
    "Keep this window open while working, or install WebKitGTK (libwebkit2gtk-4.1) for native "
    "single-window mode.";

// The library's close function while one of its windows may be up. The stop watcher calls it
// from its own thread, so it is swapped and called under one lock: the library is never unloaded
// while a close is on its way into it.
class WindowCloser {
 public:
  void Arm(QuelvoRequestCloseFunction close) {
    std::lock_guard lock(mutex_);
    close_ = close;
  }
  void Disarm() { Arm(nullptr); }
  void Close() {
    std::lock_guard lock(mutex_);
    if (close_ != nullptr) close_();
  }

 private:
  std::mutex mutex_;
  QuelvoRequestCloseFunction close_ = nullptr;  // guarded by mutex_
};

// What both desktop ways share for one run of the host.
struct HostRun {
  const DesktopSetup& setup;
  std::string icon;
  std::string library_path;
  platform::StopSignalWatcher& watcher;
  WindowCloser& closer;
};

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Loads the library, runs one of its window functions with the closer armed, unloads it. Gives
// the function's result, or QUELVO_NOT_SHOWN when the library or the entry point is missing.
template <typename Function, typename... Args>
int CallLibrary(HostRun& run, const char* entry_point, Args... args) {
  if (!IsFile(run.library_path)) return QUELVO_NOT_SHOWN;
  platform::SharedLibrary library;
  if (!library.Load(run.library_path)) return QUELVO_NOT_SHOWN;
  Function function = library.FunctionPointer<Function>(entry_point);
  if (function == nullptr) {
    library.Unload();
    return QUELVO_NOT_SHOWN;
  }
  // Armed before the check so a signal arriving in between still reaches the window.
  run.closer.Arm(library.FunctionPointer<QuelvoRequestCloseFunction>(kCloseEntryPoint));
  int result = run.watcher.stopped() ? QUELVO_NOT_SHOWN : function(args...);
  run.closer.Disarm();
  library.Unload();
  return result;
}

// Called by the controller window's "Open Application Window" button.
void OpenKeptUrl(void* kept_url) {
  platform::LaunchDetached({kBrowserCommand, *static_cast<std::string*>(kept_url)});
}

void RunConsoleController(HostRun& run, const std::string& title, const std::string& url) {
  std::ostream& out = run.setup.console != nullptr ? *run.setup.console : std::cout;
  out << title << kControllerTitleSuffix << "\n"
      << ControllerText(title, url) << "\n"
      << "Press Enter (or Ctrl+C) to save and quit." << std::endl;
  run.watcher.WaitForLineOrStop(run.setup.console_input);
}

}  // namespace

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

std::string ControllerText(const std::string& title, const std::string& url) {
  return title + " local database engine is active at " + url + "\n" + kSingleWindowHint;
}

DesktopOutcome ShowDesktop(const std::string& title, const std::string& url, int width, int height,
                           const DesktopSetup& setup) {
  WindowCloser closer;
  platform::StopSignalWatcher watcher([&closer] { closer.Close(); });
  HostRun run{setup, FindIcon(setup.executable_folder, setup.root_folder),
              setup.executable_folder + kWebViewLibraryFile, watcher, closer};
  DesktopOutcome outcome;

  int web_view = CallLibrary<QuelvoRunWebViewFunction>(run, kWebViewEntryPoint, title.c_str(),
                                                       url.c_str(), width, height,
                                                       setup.root_folder.c_str(), run.icon.c_str());
  if (web_view == QUELVO_CLOSED_BY_USER || watcher.stopped()) {
    outcome.shown = web_view == QUELVO_NOT_SHOWN ? InterfaceShown::kNone : InterfaceShown::kWebView;
    outcome.stop_signal = watcher.stopped();
    return outcome;
  }

  // The fall-back. A browser that cannot start is no reason to stop: the address is in the text.
  std::string kept_url = url;
  platform::LaunchDetached({kBrowserCommand, kept_url});
  if (setup.display_available) {
    const std::string window_title = title + kControllerTitleSuffix;
    const std::string text = ControllerText(title, url);
    int controller = CallLibrary<QuelvoRunControllerFunction>(
        run, kControllerEntryPoint, window_title.c_str(), text.c_str(), run.icon.c_str(),
        &OpenKeptUrl, static_cast<void*>(&kept_url));
    if (controller == QUELVO_CLOSED_BY_USER || controller == QUELVO_CLOSED_ON_REQUEST) {
      outcome.shown = InterfaceShown::kControllerWindow;
      outcome.stop_signal = watcher.stopped();
      return outcome;
    }
  }
  if (!watcher.stopped()) {
    RunConsoleController(run, title, url);
    outcome.shown = InterfaceShown::kConsoleController;
  }
  outcome.stop_signal = watcher.stopped();
  return outcome;
}

void RunWindowHost(const std::string& title, const std::string& url, int width, int height,
                   bool headless, const DesktopSetup& setup) {
  const std::string probed = ProbeUrl(url, kProbeBudgetMs);
  if (headless) {
    std::cout << "[QuelvoCode] Local engine listening at " << probed << std::endl;
    platform::WaitForStopSignal();
    return;
  }
  try {
    ShowDesktop(title, probed, width, height, setup);
  } catch (const std::exception& error) {
    // Without a watcher the window ways cannot be ended cleanly; serve until told to stop.
    std::cerr << error.what() << "\nThe engine is running at " << probed << "; stop it with Ctrl+C."
              << std::endl;
    platform::WaitForStopSignal();
  }
}

}  // namespace hrp
