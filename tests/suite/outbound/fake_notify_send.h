// Test stand-ins for the desktop: a scoped environment variable, and a fake notify-send put on
// PATH that records the arguments of every run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace hrp::testing {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A notify-send stand-in: each run appends its arguments (one per line, then a "--end--" line)
// to a log, then sleeps and exits as told.
class FakeNotifySend {
 public:
  explicit FakeNotifySend(const TempDir& dir, int exit_code = 0, int sleep_seconds = 0)
      : bin_(dir / "bin"),
        log_(dir / "notify.log"),
        path_(bin_ + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
    std::filesystem::create_directories(bin_);
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log_ +
                         "'\necho --end-- >> '" + log_ + "'\n";
    if (sleep_seconds > 0) script += "sleep " + std::to_string(sleep_seconds) + "\n";
    script += "exit " + std::to_string(exit_code) + "\n";
    WriteFile(bin_ + "/notify-send", script);
    std::filesystem::permissions(bin_ + "/notify-send", std::filesystem::perms::owner_all);
  }

  const std::string& path_value() const { return path_; }
  // The arguments of every run, in order.
  std::vector<std::vector<std::string>> Runs() const {
    std::vector<std::vector<std::string>> runs(1);
    std::istringstream in(ReadFile(log_));
    for (std::string line; std::getline(in, line);) {
      if (line == "--end--")
        runs.emplace_back();
      else
        runs.back().push_back(line);
    }
    runs.pop_back();
    return runs;
  }

 private:
  std::string bin_;
  std::string log_;
  std::string path_;
};

}  // namespace hrp::testing
