// A stand-in for quelvo_webview.so that the window host tests build and drop beside a fake
// executable. It writes what happens to it (load, calls with their arguments, close requests,
// unload) to the file named by HRP_FAKE_WEBVIEW_LOG, one line each, and answers as told by
// HRP_FAKE_WEBVIEW_RESULT and HRP_FAKE_CONTROLLER_RESULT: a number, or "block" to stay up until
// quelvo_request_close. HRP_FAKE_CONTROLLER_OPENS presses the open button that many times.
// Built once as is and once without quelvo_run_webview2 (HRP_FAKE_WITHOUT_ENTRY_POINT).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/webview/quelvo_webview.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::condition_variable g_closed;
bool g_close_requested = false;  // guarded by g_mutex

void Log(const std::string& line) {
  const char* path = std::getenv("HRP_FAKE_WEBVIEW_LOG");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// One line per event: a line break inside a text is written as "\\n".
std::string OneLine(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c)
    out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
  return out;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The configured answer; "block" waits (at most 20 s, so a broken test cannot hang) for a close.
int Answer(const char* variable) {
  std::string answer = Env(variable);
  if (answer != "block") return std::atoi(answer.c_str());
  std::unique_lock lock(g_mutex);
  if (!g_closed.wait_for(lock, std::chrono::seconds(20), [] { return g_close_requested; })) {
    Log("timeout");
    return QUELVO_NOT_SHOWN;
  }
  return QUELVO_CLOSED_ON_REQUEST;
}

__attribute__((constructor)) void OnLoad() { Log("load"); }
__attribute__((destructor)) void OnUnload() { Log("unload"); }

}  // namespace

#ifndef HRP_FAKE_WITHOUT_ENTRY_POINT
FAKE_EXPORT int quelvo_run_webview2(const char* title, const char* url, int width, int height,
                                    const char* app_folder, const char* icon) {
  Log(std::string("webview|") + title + "|" + url + "|" + std::to_string(width) + "|" +
      std::to_string(height) + "|" + app_folder + "|" + icon);
  return Answer("HRP_FAKE_WEBVIEW_RESULT");
}
#endif

FAKE_EXPORT int quelvo_run_controller(const char* window_title, const char* text, const char* icon,
                                      QuelvoOpenCallback open_url, void* context) {
  Log(std::string("controller|") + window_title + "|" + OneLine(text) + "|" + icon);
  int presses = std::atoi(Env("HRP_FAKE_CONTROLLER_OPENS").c_str());
  for (int i = 0; i < presses; ++i) open_url(context);
  return Answer("HRP_FAKE_CONTROLLER_RESULT");
}

FAKE_EXPORT void quelvo_request_close(void) {
  Log("close");
  std::lock_guard lock(g_mutex);
  g_close_requested = true;
  g_closed.notify_all();
}
