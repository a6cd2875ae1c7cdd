// The real desktop window on a virtual X display: the engine started as a user starts it, with
// the real quelvo_webview.so beside it, shows its page in a window; closing that window (or a
// SIGTERM) shuts the engine down in order. Also the library's controller window on its own.
//
// Runs only where the library was built (webkit2gtk-4.1 installed) and Xvfb and ImageMagick's
// `import` are on PATH; skipped elsewhere. Screenshots go to <build>/screenshots/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "app/webview/quelvo_webview.h"
#include "app/window_host.h"
#include "platform/child_process.h"
#include "platform/shared_library.h"
#include "test_support.h"

#ifdef HRP_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace hrp {
namespace {

#ifdef HRP_HAVE_X11

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPageColour = 0x1e6b52;  // the test page's background
const std::string kScreenshotFolder = std::string(HRP_BINARY_DIR) + "/screenshots/";

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Waits for a child's exit status; -1 after the timeout.
int WaitForExit(pid_t pid, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

void ExecOrDie(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// An Xvfb server on the first free display number; stopped at scope end.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& xvfb) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      ExecOrDie({xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0", "1600x1000x24",
                 "-nolisten", "tcp"});
    }
    close(ready[1]);
    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
      pollfd p{ready[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(ready[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (WaitForExit(pid_, 5000) < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  const std::string& name() const { return name_; }  // ":N", empty when it did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A client connection to the virtual display, to find, look at and close windows as a window
// manager would.
class XClient {
 public:
  explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // Windows come and go while they are looked at; the default handler would end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool connected() const { return display_ != nullptr; }

  // The mapped top-level window with exactly this title, waiting up to timeout_ms.
  std::optional<Window> WaitForWindow(const std::string& title, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
      if (std::optional<Window> found = FindWindow(title)) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

  std::optional<Window> FindWindow(const std::string& title) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children,
                   &count) == 0) {
      return found;
    }
    for (unsigned int i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0) continue;
      if (attributes.map_state == IsViewable && Title(children[i]) == title) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  std::string Title(Window window) {
    std::string title = Utf8Property(window, "_NET_WM_NAME");
    return title;
  }

  bool HasIcon(Window window) {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, 4, False,
                       XA_CARDINAL, &type, &format, &items, &after, &data);
    if (data != nullptr) XFree(data);
    return items > 0;
  }

  // Position on the screen and size.
  struct Geometry {
    int x, y, width, height;
  };
  Geometry GeometryOf(Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
  }

  uint32_t PixelAt(int x, int y) {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  }

  // What the close button of a window manager sends.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  std::string Utf8Property(Window window, const char* name) {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 4096, False,
                           XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items,
                           &after, &data) == 0 &&
        data != nullptr) {
      value.assign(reinterpret_cast<char*>(data), items);
    }
    if (data != nullptr) XFree(data);
    return value;
  }

  Display* display_;
};

// The engine as a user starts it on the desktop, output to files in `folder`.
class DesktopEngine {
 public:
  DesktopEngine(const std::string& display, const std::string& folder, int port) {
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
      int out = open((folder + "/engine.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("QUELVO_HEADLESS");
      // The leak checker itself fails at exit ("LeakSanitizer has encountered a fatal error")
      // in a process that has WebKit's script engine loaded; the engine's own code is
      // leak-checked by every other test.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      ExecOrDie({HRP_ENGINE_PATH, "--root", folder, "--port", std::to_string(port)});
    }
  }
  ~DesktopEngine() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int WaitForExit(int timeout_ms) {
    int code = hrp::WaitForExit(pid_, timeout_ms);
    exited_ = code >= 0;
    return code;
  }
  void Signal(int signal_number) { kill(pid_, signal_number); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

void ExpectStoreClosedCleanly(const std::string& root) {
  std::string db_path = root + "/data/hr_payroll.sqlite3";
  ASSERT_TRUE(std::filesystem::exists(db_path));
  std::error_code ec;
  auto wal_size = std::filesystem::file_size(db_path + "-wal", ec);
  EXPECT_TRUE(ec || wal_size == 0) << "the write-ahead log was not checkpointed";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

class DesktopWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = FindProgram("Xvfb");
    import_ = FindProgram("import");
    xdotool_ = FindProgram("xdotool");
    if (xvfb_.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (import_.empty()) GTEST_SKIP() << "ImageMagick (import) is not installed";
    if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed";
    display_.emplace(xvfb_);
    ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    std::filesystem::create_directories(kScreenshotFolder);
    // The page writes the address it was loaded from, so the screenshot shows it.
    testing::WriteFile(root_ / "ui/index.html",
                       "<html><body style=\"margin:0;background:#1e6b52;color:#fff;"
                       "font-family:sans-serif;padding:40px\"><h1>Payroll window test</h1>"
                       "<h2 id=\"at\"></h2><script>document.getElementById('at').textContent="
                       "'Loaded from ' + location.href;</script></body></html>");
    std::filesystem::copy_file(HRP_SOURCE_DIR "/ui/app-icon.png", root_ / "ui/app-icon.png");
  }

  bool Screenshot(const std::string& file) {
    platform::CapturedRun run = platform::RunCaptured(
        {import_, "-display", display_->name(), "-window", "root", kScreenshotFolder + file},
        30000);
    std::error_code ec;
    auto size = std::filesystem::file_size(kScreenshotFolder + file, ec);
    return run.exit_code == 0 && !ec && size > 0;
  }

  std::string xvfb_;
  std::string import_;
  std::string xdotool_;
  std::optional<VirtualDisplay> display_;
  testing::TempDir root_;
};

TEST_F(DesktopWindowTest, TheWindowShowsTheEnginePageAndClosingItShutsDownInOrder) {
  int port = testing::FreePort();
  DesktopEngine engine(display_->name(), root_.path(), port);
  XClient x(display_->name());
  ASSERT_TRUE(x.connected());

  std::optional<Window> window = x.WaitForWindow(kWindowTitle, 60000);
  ASSERT_TRUE(window) << testing::ReadFile(root_ / "engine.out");
  XClient::Geometry geometry = x.GeometryOf(*window);
  EXPECT_EQ(geometry.width, kWindowWidth);
  EXPECT_EQ(geometry.height, kWindowHeight);
  EXPECT_TRUE(x.HasIcon(*window));

  // The page the engine serves fills the window once it has loaded.
  int centre_x = geometry.x + geometry.width / 2;
  int centre_y = geometry.y + geometry.height / 2;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (x.PixelAt(centre_x, centre_y) != kPageColour && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(x.PixelAt(centre_x, centre_y), kPageColour);
  EXPECT_TRUE(Screenshot("window.png"));

  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  x.Close(*window);
  EXPECT_EQ(engine.WaitForExit(30000), 0) << testing::ReadFile(root_ / "engine.out");
  EXPECT_FALSE(x.FindWindow(kWindowTitle));
  EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/")) << "still serving after the close";
  ExpectStoreClosedCleanly(root_.path());
}

TEST_F(DesktopWindowTest, SigtermWhileTheWindowIsUpClosesItAndShutsDownInOrder) {
  int port = testing::FreePort();
  DesktopEngine engine(display_->name(), root_.path(), port);
  XClient x(display_->name());
  ASSERT_TRUE(x.connected());
  ASSERT_TRUE(x.WaitForWindow(kWindowTitle, 60000)) << testing::ReadFile(root_ / "engine.out");

  engine.Signal(SIGTERM);
  EXPECT_EQ(engine.WaitForExit(30000), 0) << testing::ReadFile(root_ / "engine.out");
  EXPECT_FALSE(x.FindWindow(kWindowTitle));
  ExpectStoreClosedCleanly(root_.path());
}

// The library's controller window, in a child process of its own (the toolkit keeps state for
// the life of a process): its button reopens the address each time, closing it returns 1.
TEST_F(DesktopWindowTest, ControllerWindowReopensTheAddressAndClosesLikeAWindow) {
  const std::string title = std::string("Payroll") + kControllerTitleSuffix;
  int presses[2];
  ASSERT_EQ(pipe(presses), 0);
  pid_t child = fork();
  if (child == 0) {
    close(presses[0]);
    setenv("DISPLAY", display_->name().c_str(), 1);
    platform::SharedLibrary library;
    if (!library.Load(HRP_WEBVIEW_LIBRARY)) _exit(90);
    auto run = library.FunctionPointer<QuelvoRunControllerFunction>(kControllerEntryPoint);
    if (run == nullptr) _exit(91);
    std::string text = ControllerText("Payroll", "http://127.0.0.1:19019/");
    std::string icon = root_ / "ui/app-icon.png";
    auto pressed = [](void* fd) { (void)!write(*static_cast<int*>(fd), "o", 1); };
    _exit(run(title.c_str(), text.c_str(), icon.c_str(), pressed, &presses[1]));
  }
  close(presses[1]);

  XClient x(display_->name());
  ASSERT_TRUE(x.connected());
  std::optional<Window> window = x.WaitForWindow(title, 30000);
  ASSERT_TRUE(window);
  EXPECT_TRUE(x.HasIcon(*window));
  XClient::Geometry geometry = x.GeometryOf(*window);
  EXPECT_EQ(geometry.x, 180);
  EXPECT_EQ(geometry.y, 180);
  EXPECT_EQ(geometry.width, 480);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it draw for the picture
  EXPECT_TRUE(Screenshot("controller.png"));

  // The open button has the focus: Enter presses it, twice.
  std::string id = std::to_string(*window);
  std::string display = "DISPLAY=" + display_->name();
  platform::RunCaptured({"/usr/bin/env", display, xdotool_, "windowfocus", "--sync", id}, 10000);
  platform::RunCaptured(
      {"/usr/bin/env", display, xdotool_, "key", "--delay", "100", "Return", "Return"}, 10000);
  std::string got;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (got.size() < 2 && Clock::now() < deadline) {
    pollfd p{presses[0], POLLIN, 0};
    char c;
    if (poll(&p, 1, 100) > 0 && read(presses[0], &c, 1) == 1) got += c;
  }
  EXPECT_EQ(got, "oo");
  close(presses[0]);

  x.Close(*window);
  EXPECT_EQ(WaitForExit(child, 20000), QUELVO_CLOSED_BY_USER);
}

// The library is built into the program's own folder, where the engine looks for it.
TEST_F(DesktopWindowTest, TheLibraryLiesBesideTheProgram) {
  std::string beside =
      std::filesystem::path(HRP_ENGINE_PATH).parent_path().string() + "/" + kWebViewLibraryFile;
  EXPECT_TRUE(std::filesystem::equivalent(beside, HRP_WEBVIEW_LIBRARY));
}

#else  // no window library in this build

TEST(DesktopWindowTest, NeedsTheWindowLibrary) {
  GTEST_SKIP() << "quelvo_webview.so is not built here (libwebkit2gtk-4.1-dev is not installed)";
}

#endif  // HRP_HAVE_X11

}  // namespace
}  // namespace hrp
