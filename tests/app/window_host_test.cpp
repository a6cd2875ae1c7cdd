// The desktop window host with stand-ins for everything outside it: fake host libraries built by
// these tests and dropped beside a fake executable folder, a fake `xdg-open` on PATH that writes
// down each address it is asked to open, and a pipe as the console.
#include "app/window_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "platform/stop_signal.h"
#include "test_support.h"

namespace hrp {
namespace {

// As in the engine: the stop signals stay blocked in every thread, so the SIGTERM these tests
// send waits for the host's watcher instead of ending the test program.
const bool kStopSignalsBlocked = [] {
  // The initializer runs during static initialization, before any test creates a thread, so every
  // thread started later by std::async or std::thread inherits the blocked mask.
  platform::BlockStopSignals();
  return true;
}();

// The tests pass this address through unchanged and compare it with what the fake browser and the
// fake library write back.
constexpr const char* kUrl = "http://127.0.0.1:19999/";
// The hint is the second line of both the console text and the controller text, so it is kept as
// one constant for the expected strings.
constexpr const char* kHint =
    "Keep this window open while working, or install WebKitGTK (libwebkit2gtk-4.1) for native "
    "single-window mode.";

// Splits a file into its lines without their newlines; the cases that expect an empty library log
// after the file was removed rely on a missing file giving no lines.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(testing::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Consumes stop signals a test left pending so they cannot reach the next test's watcher.
void DrainStopSignals() {
  // Because these signals are blocked, a pending one stays queued until it is taken; with a zero
  // timeout sigtimedwait returns at once, giving a signal number while one is pending and -1 when
  // none is, so the loop empties the queue.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  timespec none{0, 0};
  while (sigtimedwait(&set, nullptr, &none) > 0) {
  }
}

// Returns true only if something on this machine is listening on the port; the socket is closed
// either way.
bool PortAccepts(int port) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool accepted = connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(sock);
  return accepted;
}

// A socket listening on 127.0.0.1 at a port the system picks.
class Listener {
 public:
  // The address is zeroed, so the port is 0 and the system chooses a free one; getsockname then
  // reads back the port it chose.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port when the listener goes out of scope.
  ~Listener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class DesktopHostTest : public ::testing::Test {
 protected:
  // Gives each test an executable folder with no library in it, a root folder holding the icon, a
  // fake xdg-open that appends its arguments as one line to the file named by HRP_FAKE_OPEN_LOG,
  // and a pipe whose read end the host uses as console input while its output goes to
  // console_out_.
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "exe");
    testing::WriteFile(dir_ / "root/ui/app-icon.png", "png");
    testing::WriteFile(dir_ / "bin/xdg-open",
                       "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HRP_FAKE_OPEN_LOG\"\n");
    // owner_all sets the execute bit, which the host needs to be able to run the script.
    std::filesystem::permissions(dir_ / "bin/xdg-open", std::filesystem::perms::owner_all);
    old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    // The fake's folder goes before the saved PATH, so a lookup of xdg-open finds the fake before
    // any real one.
    setenv("PATH", (dir_ / "bin:" + old_path_).c_str(), 1);
    setenv("HRP_FAKE_OPEN_LOG", (dir_ / "opened.log").c_str(), 1);
    setenv("HRP_FAKE_WEBVIEW_LOG", (dir_ / "library.log").c_str(), 1);
    // If the pipe cannot be created, the assertion ends SetUp and the test is not run.
    ASSERT_EQ(pipe(console_), 0);
    setup_.executable_folder = dir_ / "exe/";
    setup_.root_folder = dir_ / "root/";
    // With no display by default, the host does not try the controller window; cases that need one
    // set this value themselves.
    setup_.display_available = false;
    setup_.console_input = console_[0];
    setup_.console = &console_out_;
  }

  // Restores PATH and clears every fake's environment variable, so results one test sets cannot
  // reach the next test; then closes both pipe ends and takes any stop signal still pending.
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    for (const char* name : {"HRP_FAKE_OPEN_LOG", "HRP_FAKE_WEBVIEW_LOG", "HRP_FAKE_WEBVIEW_RESULT",
                             "HRP_FAKE_CONTROLLER_RESULT", "HRP_FAKE_CONTROLLER_OPENS"}) {
      unsetenv(name);
    }
    close(console_[0]);
    // A test may already have closed the write end; the -1 check keeps the descriptor from being
    // closed twice.
    CloseConsoleInput();
    DrainStopSignals();
  }

  // HRP_FAKE_WEBVIEW_DIR joins the literal that follows it, and the chosen prebuilt variant is
  // copied into the executable folder under the one name the host loads; overwriting lets one test
  // swap variants between cases.
  void InstallLibrary(const std::string& variant) {
    std::filesystem::copy_file(HRP_FAKE_WEBVIEW_DIR "/fake_webview_" + variant + ".so",
                               dir_ / "exe/quelvo_webview.so",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The newline waits in the pipe until the host reads it, so pressing Enter before a blocking
  // Show lets the console controller return on the same thread.
  void PressEnter() { ASSERT_EQ(write(console_[1], "\n", 1), 1); }
  void CloseConsoleInput() {
    // Closing the write end makes the host's console read see end of input.
    if (console_[1] >= 0) close(console_[1]);
    console_[1] = -1;
  }

  // The 1360 by 850 size is the one WebViewLine expects in the fake library's log.
  DesktopOutcome Show() { return ShowDesktop(kWindowTitle, kUrl, 1360, 850, setup_); }

  std::vector<std::string> LibraryLog() { return Lines(dir_ / "library.log"); }

  // The addresses the fake browser was asked to open, once there are `count` of them (the
  // browser is started detached, so it writes a moment after the host moved on).
  std::vector<std::string> BrowserOpened(size_t count) {
    // Polls every 20 ms for up to 10 s until `count` lines appear; when no open is expected there
    // is nothing to wait for, so it waits 300 ms more and reads again to catch a late, unwanted
    // open before the caller compares.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines = Lines(dir_ / "opened.log");
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      lines = Lines(dir_ / "opened.log");
    }
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      lines = Lines(dir_ / "opened.log");
    }
    return lines;
  }

  // Sends SIGTERM once the library log shows `line_prefix`.
  std::thread SignalWhenLogged(const std::string& line_prefix) {
    // The thread copies the prefix and polls the log every 10 ms; rfind with position 0 is a
    // starts-with test. The signal goes to the process, stays pending because every thread blocks
    // it, and waits for the host's watcher. If the prefix does not show within 10 s, the thread
    // returns without signalling.
    return std::thread([this, line_prefix] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& line : LibraryLog()) {
          if (line.rfind(line_prefix, 0) == 0) {
            kill(getpid(), SIGTERM);
            return;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }

  // The three console lines: a running-title line, the address and hint, and the quit prompt;
  // `url` varies because the probe test expects a moved port.
  static std::string ConsoleText(const std::string& url) {
    return std::string(kWindowTitle) + " \xE2\x80\x94 Engine Running\n" + kWindowTitle +
           " local database engine is active at " + url + "\n" + kHint + "\n" +
           "Press Enter (or Ctrl+C) to save and quit.\n";
  }

  // Expected fake log line for the web-view call, with fields split by `|`: title, URL, the size
  // Show passes, the root folder and the icon under root/ui.
  std::string WebViewLine() const {
    return std::string("webview|") + kWindowTitle + "|" + kUrl + "|1360|850|" + (dir_ / "root/") +
           "|" + (dir_ / "root/ui/app-icon.png");
  }
  // In the log, the controller text's newline is a backslash followed by n, so the whole call
  // stays on one log line; the title line carries the same suffix as the console text.
  std::string ControllerLine() const {
    return std::string("controller|") + kWindowTitle + " \xE2\x80\x94 Engine Running|" +
           kWindowTitle + " local database engine is active at " + kUrl + "\\n" + kHint + "|" +
           (dir_ / "root/ui/app-icon.png");
  }

  testing::TempDir dir_;
  std::string old_path_;
  // -1 marks a closed end; see CloseConsoleInput.
  int console_[2] = {-1, -1};
  std::ostringstream console_out_;
  DesktopSetup setup_;
};

// Show runs on another thread because the console controller blocks. The 300 ms timeout shows that
// opening the browser did not end it. With no library installed, no library log is created.
TEST_F(DesktopHostTest, WithoutTheLibraryTheBrowserOpensAndTheConsoleWaitsForEnter) {
  auto shown = std::async(std::launch::async, [this] { return Show(); });
  EXPECT_EQ(BrowserOpened(1), std::vector<std::string>{kUrl});
  // Still up: only Enter (or a stop signal) ends the console controller.
  ASSERT_EQ(shown.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  PressEnter();
  DesktopOutcome outcome = shown.get();
  EXPECT_EQ(outcome.shown, InterfaceShown::kConsoleController);
  EXPECT_FALSE(outcome.stop_signal);
  EXPECT_EQ(console_out_.str(), ConsoleText(kUrl));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "library.log"));
}

TEST_F(DesktopHostTest, TheBrowserGetsTheProbedUrl) {
  // A listener two ports above the URL's port, with nothing on the two below it: the probe moves
  // the address up to the port that answers.
  std::unique_ptr<Listener> listener;
  // Keeps a system-chosen listening port whose two lower neighbours are both unanswered, so a URL
  // two ports below can only be moved to the listener; up to 20 ports are tried.
  for (int attempt = 0; attempt < 20 && !listener; ++attempt) {
    auto candidate = std::make_unique<Listener>();
    if (!PortAccepts(candidate->port() - 1) && !PortAccepts(candidate->port() - 2)) {
      listener = std::move(candidate);
    }
  }
  ASSERT_TRUE(listener);
  // RunWindowHost runs on this thread with no display and ends at the console, so Enter must
  // already be waiting.
  PressEnter();
  RunWindowHost(kWindowTitle, FrontEndUrl(listener->port() - 2), 1360, 850, false, setup_);
  std::string probed = FrontEndUrl(listener->port());
  EXPECT_EQ(BrowserOpened(1), std::vector<std::string>{probed});
  EXPECT_EQ(console_out_.str(), ConsoleText(probed));
}

struct LibraryCase {
  const char* name;
  // The fake reads the three result strings from the environment.
  const char* library;  // fake variant beside the executable, or nullptr for none
  const char* web_view_result;
  bool display;
  const char* controller_result;
  const char* controller_opens;
  InterfaceShown shown;
  size_t browser_opens;          // each one with the URL
  bool console;                  // the console controller was used
  std::vector<std::string> log;  // "WEBVIEW" and "CONTROLLER" stand for the full call lines
};

// The browser opens once when the host falls back, then once for each controller button press. For
// example, controller_opens "2" gives 3 opens in the display case and "1" gives 2 in the no_entry
// case. When the controller window cannot show, only the one open is left and the console follows.
TEST_F(DesktopHostTest, LibraryResultsDecideBetweenWindowAndFallBack) {
  const std::vector<LibraryCase> cases = {
      {"window shown and closed by the user",
       "full",
       "1",
       true,
       "1",
       "0",
       InterfaceShown::kWebView,
       0,
       false,
       {"load", "WEBVIEW", "unload"}},
      {"no web view, no display: browser and console",
       "full",
       "0",
       false,
       "1",
       "0",
       InterfaceShown::kConsoleController,
       1,
       true,
       {"load", "WEBVIEW", "unload"}},
      {"any result but 1 is a failure",
       "full",
       "7",
       false,
       "1",
       "0",
       InterfaceShown::kConsoleController,
       1,
       true,
       {"load", "WEBVIEW", "unload"}},
      {"closed on request without a stop signal is no success either",
       "full",
       "2",
       false,
       "1",
       "0",
       InterfaceShown::kConsoleController,
       1,
       true,
       {"load", "WEBVIEW", "unload"}},
      {"no entry point: unloaded, then the fall-back",
       "no_entry",
       "1",
       false,
       "1",
       "0",
       InterfaceShown::kConsoleController,
       1,
       true,
       {"load", "unload"}},
      {"a display: the library's controller window, its button opens the URL each time",
       "full",
       "0",
       true,
       "1",
       "2",
       InterfaceShown::kControllerWindow,
       3,
       false,
       {"load", "WEBVIEW", "unload", "load", "CONTROLLER", "unload"}},
      {"a controller window that cannot show leads to the console",
       "full",
       "0",
       true,
       "0",
       "0",
       InterfaceShown::kConsoleController,
       1,
       true,
       {"load", "WEBVIEW", "unload", "load", "CONTROLLER", "unload"}},
      {"the controller without the web view entry point",
       "no_entry",
       "0",
       true,
       "1",
       "1",
       InterfaceShown::kControllerWindow,
       2,
       false,
       {"load", "unload", "load", "CONTROLLER", "unload"}},
      {"a display but no library: the console",
       nullptr,
       "0",
       true,
       "1",
       "0",
       InterfaceShown::kConsoleController,
       1,
       true,
       {}},
  };
  for (const LibraryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no library and no logs and with empty console text, so one case's
    // files cannot satisfy the next case's checks.
    std::filesystem::remove(dir_ / "exe/quelvo_webview.so");
    std::filesystem::remove(dir_ / "library.log");
    std::filesystem::remove(dir_ / "opened.log");
    console_out_.str("");
    if (c.library != nullptr) InstallLibrary(c.library);
    setenv("HRP_FAKE_WEBVIEW_RESULT", c.web_view_result, 1);
    setenv("HRP_FAKE_CONTROLLER_RESULT", c.controller_result, 1);
    setenv("HRP_FAKE_CONTROLLER_OPENS", c.controller_opens, 1);
    setup_.display_available = c.display;
    // Enter is queued first so that a case ending at the console returns; cases that do not use
    // the console leave it unread.
    PressEnter();

    DesktopOutcome outcome = Show();

    EXPECT_EQ(outcome.shown, c.shown);
    EXPECT_FALSE(outcome.stop_signal);
    std::vector<std::string> expected_log;
    for (const std::string& line : c.log) {
      // Replaces the placeholders with the full expected call lines built from the fixture's
      // paths.
      expected_log.push_back(line == "WEBVIEW"      ? WebViewLine()
                             : line == "CONTROLLER" ? ControllerLine()
                                                    : line);
    }
    EXPECT_EQ(LibraryLog(), expected_log);
    EXPECT_EQ(BrowserOpened(c.browser_opens), std::vector<std::string>(c.browser_opens, kUrl));
    EXPECT_EQ(console_out_.str(), c.console ? ConsoleText(kUrl) : "");
    if (!c.console) {
      char unused;
      // Reading the one byte proves the host never touched the console and also empties the pipe
      // for the next case.
      ASSERT_EQ(read(console_[0], &unused, 1), 1);  // Enter was left unread
    }
  }
}

struct StopCase {
  const char* name;
  const char* web_view_result;
  bool display;
  // For the window cases, the "block" results keep the fake's window call running until the host
  // closes it, so only the signal ends them.
  const char* signal_after;  // library log line that shows the window is up; "" for the console
  InterfaceShown shown;
  size_t browser_opens;
  std::vector<std::string> log_tail;  // the last lines of the library log
};

TEST_F(DesktopHostTest, AStopSignalClosesWhateverIsUp) {
  const std::vector<StopCase> cases = {
      {"the web-view window: closed, unloaded, no fall-back",
       "block",
       true,
       "webview|",
       InterfaceShown::kWebView,
       0,
       {"close", "unload"}},
      {"the controller window",
       "0",
       true,
       "controller|",
       InterfaceShown::kControllerWindow,
       1,
       {"close", "unload"}},
      {"the console controller", "0", false, "", InterfaceShown::kConsoleController, 1, {"unload"}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "library.log");
    std::filesystem::remove(dir_ / "opened.log");
    InstallLibrary("full");
    setenv("HRP_FAKE_WEBVIEW_RESULT", c.web_view_result, 1);
    setenv("HRP_FAKE_CONTROLLER_RESULT", "block", 1);
    setup_.display_available = c.display;

    std::thread signaller;
    // An empty prefix marks the console case, which has no library line to wait for.
    if (c.signal_after[0] != '\0') {
      signaller = SignalWhenLogged(c.signal_after);
    } else {
      // The console ran out of input: that alone does not stop the engine, the signal does.
      CloseConsoleInput();
      // The console has no window to watch for, so the signal is sent after a fixed 300 ms while
      // Show is waiting.
      signaller = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGTERM);
      });
    }
    DesktopOutcome outcome = Show();
    // The signaller is joined before the checks, so its signal has been sent by the time the
    // outcome is read.
    signaller.join();

    EXPECT_EQ(outcome.shown, c.shown);
    EXPECT_TRUE(outcome.stop_signal);
    std::vector<std::string> log = LibraryLog();
    ASSERT_GE(log.size(), c.log_tail.size());
    // Only the last lines are compared, because the earlier web-view attempt lines differ between
    // the cases.
    EXPECT_EQ(std::vector<std::string>(log.end() - c.log_tail.size(), log.end()), c.log_tail);
    EXPECT_EQ(BrowserOpened(c.browser_opens), std::vector<std::string>(c.browser_opens, kUrl));
    // Takes any signal the host did not consume, so it cannot stop the next case's host early.
    DrainStopSignals();
  }
}

TEST(DisplayAvailableTest, NeedsAnX11OrWaylandDisplayName) {
  struct Case {
    const char* name;
    const char* display;  // nullptr: unset
    const char* wayland;
    bool expected;
  };
  const Case cases[] = {
      {"neither", nullptr, nullptr, false},
      {"empty names", "", "", false},
      {"X11", ":0", nullptr, true},
      {"Wayland", nullptr, "wayland-0", true},
  };
  // Saves both variables, with whether each was set at all, so the test can restore the
  // environment exactly as it found it.
  std::string saved[2];
  bool had[2];
  const char* names[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
  for (int i = 0; i < 2; ++i) {
    had[i] = std::getenv(names[i]) != nullptr;
    if (had[i]) saved[i] = std::getenv(names[i]);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* values[2] = {c.display, c.wayland};
    for (int i = 0; i < 2; ++i) {
      if (values[i] != nullptr) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    // An empty name counts as no display, the same as an unset one.
    EXPECT_EQ(DisplayAvailable(), c.expected);
  }
  for (int i = 0; i < 2; ++i) {
    if (had[i]) {
      setenv(names[i], saved[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

// Unlike ConsoleText, the controller text has no title line and no quit prompt: just the address
// line, a newline and the hint.
TEST(ControllerTextTest, NamesTheAddressAndWhatToInstall) {
  EXPECT_EQ(
      ControllerText("Payroll", "http://127.0.0.1:19020/"),
      std::string("Payroll local database engine is active at http://127.0.0.1:19020/\n") + kHint);
}

}  // namespace
}  // namespace hrp
